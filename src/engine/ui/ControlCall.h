#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/ObjectRef.h"

namespace cs {

// Calls a method of a component by name, through the reflection registry, when the control on
// its own object fires: a button's click (no argument), a toggle's change (its state), a
// drop-down's change (its value), an input field's change of text, or with `_onEndEdit` the end
// of its edit (its text). Scenes wire their controls to shell operations with it. A call that
// fails (no such method, a target gone) is written as a warning naming the object and method.
class ControlCall final : public Component {
    CS_OBJECT(ControlCall)

    Handle<Component> _target;
    std::string _method;
    bool _onEndEdit = false;

    void Awake() override;
    // Makes the call with these arguments now.
    void Call(std::span<const Value> args) const;
};

}  // namespace cs
