#pragma once

#include <vector>

#include "engine/Component.h"

namespace cs {

class Toggle;

// Keeps at most one of its toggles on. Toggles join while they are enabled
// on an active object.
class ToggleGroup final : public Component {
    CS_OBJECT(ToggleGroup)

    bool AllowsSwitchOff() const { return _allowSwitchOff; }
    void SetAllowSwitchOff(bool v) { _allowSwitchOff = v; }
    bool AnyTogglesOn() const;
    // Turns every toggle off (with notification), even when switching off is not allowed.
    void SetAllTogglesOff();

private:
    friend class Toggle;
    void Join(Toggle& toggle);
    void Leave(const Toggle& toggle);
    // Turns the others off after `toggle` turned on.
    void NotifyOn(const Toggle& toggle, bool notify);

    bool _allowSwitchOff = false;
    std::vector<Handle<Toggle>> _toggles;
};

}  // namespace cs
