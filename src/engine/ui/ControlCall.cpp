/*
 * Connects a control's event to a method picked by name. Awake adds one listener to the control
 * found on the object; that listener packs the event's argument into Values and passes them to
 * Call, which invokes the method through the target's type. Target and method are read at each
 * firing, so changing them after Awake takes effect, while the choice of control and event is
 * fixed in Awake.
 */
#include "engine/ui/ControlCall.h"

#include <fmt/format.h>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/TypeInfo.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"

namespace cs {

void ControlCall::Awake() {
    // A listener may outlast this component; through the handle it then does nothing.
    const Handle<ControlCall> self(this);
    auto call = [self](auto... args) {
        // The empty first Value keeps the array from having zero length for a button; subspan
        // drops it again.
        const Value values[] = {Value(), Value(args)...};
        if (const ControlCall* c = self.Get()) c->Call(std::span<const Value>(values).subspan(1));
    };
    SceneObject& object = GetSceneObject();
    // The first match wins, so an object with both a button and a toggle is wired to the button
    // alone.
    if (auto* button = object.GetComponent<Button>()) {
        button->OnClick().AddListener([call] { call(); });
    } else if (auto* toggle = object.GetComponent<Toggle>()) {
        toggle->OnValueChanged().AddListener([call](bool on) { call(on); });
    } else if (auto* dropdown = object.GetComponent<Dropdown>()) {
        dropdown->OnValueChanged().AddListener([call](int value) { call(value); });
    } else if (auto* field = object.GetComponent<InputField>()) {
        auto& event = _onEndEdit ? field->OnEndEdit() : field->OnValueChanged();
        event.AddListener([call](const std::string& text) { call(text); });
    } else {
        Log::Warning(
            fmt::format("ControlCall on {}: no button, toggle, drop-down or input field", object.GetPath()));
    }
}

void ControlCall::Call(std::span<const Value> args) const {
    Component* target = _target.Get();
    if (!target) {
        Log::Warning(
            fmt::format("ControlCall on {}: the target of {} is gone", GetSceneObject().GetPath(), _method));
        return;
    }
    const Outcome outcome = target->GetType().Invoke(target, _method, args);
    if (!outcome.Ok())
        Log::Warning(fmt::format("ControlCall on {}: {}.{}: {}", GetSceneObject().GetPath(),
                                 target->GetType().Name(), _method, outcome.error));
}

CS_REFLECT(ControlCall, "ControlCall") {
    t.Base<Component>();
    t.Field("_target", &ControlCall::_target);
    t.Field("_method", &ControlCall::_method);
    t.Field("_onEndEdit", &ControlCall::_onEndEdit);
}

}  // namespace cs
