/*
 * Holds an on/off state, shows it through a graphic's alpha and keeps it in step with an optional
 * group. Clicks and submits go through Flip, which checks that the control is interactable;
 * SetIsOn skips that check, and both end in Set. The toggle is listed in its group only between
 * enabling and disabling, but keeps its handle to the group so that it can join again.
 */
#include "engine/ui/Toggle.h"

#include "engine/Reflect.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ToggleGroup.h"

namespace cs {

Toggle::Toggle() {
    _onValueChanged.SetName("Toggle.onValueChanged");
}

void Toggle::SetGroup(ToggleGroup* group) {
    if (ToggleGroup* old = _group.Get()) old->Leave(*this);
    _group = Handle<ToggleGroup>(group);
    if (group && IsActiveAndEnabled()) {
        // Joining comes before NotifyOn because the others may switch off only if the group finds
        // another toggle on, and it looks only at those that joined.
        group->Join(*this);
        if (_isOn) group->NotifyOn(*this, true);
    }
}

void Toggle::SetGraphic(Graphic* graphic) {
    _graphic = Handle<Graphic>(graphic);
    ShowGraphic();
}

uint32_t Toggle::HandledEvents() const {
    return Selectable::HandledEvents() | EventBit(PointerEventType::Click) |
           EventBit(PointerEventType::Submit);
}

void Toggle::OnEnable() {
    if (ToggleGroup* group = _group.Get()) group->Join(*this);
    ShowGraphic();
}

void Toggle::OnDisable() {
    Selectable::OnDisable();
    if (ToggleGroup* group = _group.Get()) group->Leave(*this);
}

void Toggle::Flip() {
    if (IsInteractable()) SetIsOn(!_isOn);
}

void Toggle::Set(bool on, bool notify) {
    if (on == _isOn) return;
    ToggleGroup* group = _group.Get();
    const bool grouped = group && group->IsActiveAndEnabled() && IsActiveAndEnabled();
    // The state changes before the group is told. When B turns on while A is on, A's own Set then
    // finds B on and may go off, and A's listeners run before B's.
    _isOn = on;
    if (grouped && on) group->NotifyOn(*this, notify);
    if (grouped && !on && !group->AllowsSwitchOff() && !group->AnyTogglesOn()) {
        _isOn = true;  // the group keeps its last toggle on
        return;
    }
    ShowGraphic();
    if (notify) _onValueChanged.Invoke(_isOn);
}

void Toggle::ShowGraphic() {
    if (Graphic* g = _graphic.Get()) g->CrossFadeAlpha(_isOn ? 1.0f : 0.0f, 0, true);
}

CS_REFLECT(Toggle, "Toggle", "An on/off control") {
    t.Base<Selectable>();
    t.Field("_isOn", &Toggle::_isOn);
    t.Field("_group", &Toggle::_group);
    t.Field("_graphic", &Toggle::_graphic);
    t.Property("isOn", &Toggle::IsOn, &Toggle::SetIsOn);
    t.Property("group", &Toggle::GetGroup, &Toggle::SetGroup);
    t.Property("graphic", &Toggle::GetGraphic, &Toggle::SetGraphic);
    t.Property("onValueChanged", [](const Toggle& x) -> const UiEvent* { return &x.OnValueChanged(); });
    t.Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify).Args({"on"});
}

}  // namespace cs
