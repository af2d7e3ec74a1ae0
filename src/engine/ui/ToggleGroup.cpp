/*
 * Tracks the joined toggles and turns the others off when one turns on. The work goes back and
 * forth with Toggle::Set, which calls NotifyOn and is in turn called by it for each toggle to
 * switch off. Loops that switch toggles run over a copy of the list, since listeners may make
 * toggles join or leave meanwhile.
 */
#include "engine/ui/ToggleGroup.h"

#include <algorithm>

#include "engine/Reflect.h"
#include "engine/ui/Toggle.h"

namespace cs {

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(_toggles.begin(), _toggles.end(),
                       [](const Handle<Toggle>& t) { return t && t->IsOn(); });
}

void ToggleGroup::SetAllTogglesOff() {
    const bool allow = _allowSwitchOff;
    // Without this the last toggle would find no other one on and put itself back on.
    _allowSwitchOff = true;
    const std::vector<Handle<Toggle>> toggles = _toggles;
    for (const Handle<Toggle>& t : toggles)
        if (t) t->SetIsOn(false);
    _allowSwitchOff = allow;
}

void ToggleGroup::Join(Toggle& toggle) {
    if (std::find(_toggles.begin(), _toggles.end(), &toggle) == _toggles.end())
        _toggles.emplace_back(&toggle);
}

void ToggleGroup::Leave(const Toggle& toggle) {
    // Also drops handles that no longer point to a toggle.
    std::erase_if(_toggles, [&](const Handle<Toggle>& t) { return !t || t.Get() == &toggle; });
}

// The toggle must already be on and joined; otherwise, with switching off not allowed, the last of
// the others would stay on.
void ToggleGroup::NotifyOn(const Toggle& toggle, bool notify) {
    const std::vector<Handle<Toggle>> toggles = _toggles;
    for (const Handle<Toggle>& t : toggles) {
        if (!t || t.Get() == &toggle || !t->IsOn()) continue;
        if (notify) {
            t->SetIsOn(false);
        } else {
            t->SetIsOnWithoutNotify(false);
        }
    }
}

CS_REFLECT(ToggleGroup, "ToggleGroup", "Keeps at most one of its toggles on") {
    t.Base<Component>();
    t.Field("_allowSwitchOff", &ToggleGroup::_allowSwitchOff);
    t.Property("allowSwitchOff", &ToggleGroup::AllowsSwitchOff, &ToggleGroup::SetAllowSwitchOff);
    t.Property("anyTogglesOn", &ToggleGroup::AnyTogglesOn);
    t.Method("SetAllTogglesOff", &ToggleGroup::SetAllTogglesOff)
        .Doc("Turns every toggle off (with notification), even when switching off is not allowed");
}

}  // namespace cs
