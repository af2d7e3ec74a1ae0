#pragma once

#include <string>
#include <string_view>

#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

// Base of the components that show a localised value of `_key` on a
// sibling component: refreshed when enabled, when the language changes
// (listening only while enabled) and on Refresh().
class LocalizedComponent : public Component {
    CS_OBJECT(LocalizedComponent)

    const std::string& GetKey() const { return _key; }
    // Refreshes at once while active and enabled.
    void SetKey(std::string key);
    virtual void Refresh() = 0;

    void OnEnable() override;
    void OnDisable() override;

protected:
    // Sets `member` (a field or property, by registry name) on the first
    // other component of the object that has one. False when none has it
    // (warned once per component) or the value does not fit (warned).
    bool SetOnSibling(std::string_view member, const Value& value);

private:
    std::string _key;
    int _listener = 0;
    bool _warnedNoTarget = false;
};

}  // namespace cs
