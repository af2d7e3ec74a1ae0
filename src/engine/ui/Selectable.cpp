/*
 * Keeps the interaction flags of a control and derives its visual state and tint from them on
 * demand. A press marks the control and asks PointerInput to select its object. TintOf works from
 * the other side: given a graphic, it looks for the control that targets it and returns the colour
 * of that control's current state, so no colour has to be pushed to the graphic when a flag
 * changes.
 */
#include "engine/ui/Selectable.h"

#include <algorithm>

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/PointerInput.h"

namespace cs {

bool Selectable::IsInteractable() const {
    // The control's own flag, its active state and the canvas groups must all allow input.
    return _interactable && IsActiveAndEnabled() && CanvasGroup::InteractableOf(GetSceneObject());
}

Selectable::State Selectable::GetState() const {
    // The order is the priority: a control that is pressed, selected and hovered at once reports
    // Pressed, and one that cannot interact reports Disabled whatever its other flags say.
    if (!IsInteractable()) return State::Disabled;
    if (_pressed) return State::Pressed;
    if (_selected) return State::Selected;
    if (_hovered) return State::Highlighted;
    return State::Normal;
}

void Selectable::Select() {
    // Only being active and enabled is required here, so a control whose interactable flag is off
    // can still be selected from code.
    if (IsActiveAndEnabled()) PointerInput::Instance().SetSelected(&GetSceneObject());
}

Graphic* Selectable::GetTargetGraphic() const {
    if (Graphic* g = _targetGraphic.Get()) return g;
    // Looked up on each call, so a graphic added to the object later is found without being set.
    return GetSceneObject().GetComponent<Graphic>();
}

void Selectable::SetTargetGraphic(Graphic* g) {
    _targetGraphic = Handle<Graphic>(g);
}

Color Selectable::GetStateColor(State state) const {
    switch (state) {
        case State::Highlighted:
            return _highlightedColor;
        case State::Pressed:
            return _pressedColor;
        case State::Selected:
            return _selectedColor;
        case State::Disabled:
            return _disabledColor;
        case State::Normal:
            // Normal leaves the switch to reach the final return. Naming every state without a
            // default lets compilers warn when a new one is not handled.
            break;
    }
    return _normalColor;
}

// Storing the colour is enough, since TintOf reads it afresh on each call.
void Selectable::SetStateColor(State state, Color c) {
    switch (state) {
        case State::Highlighted:
            _highlightedColor = c;
            return;
        case State::Pressed:
            _pressedColor = c;
            return;
        case State::Selected:
            _selectedColor = c;
            return;
        case State::Disabled:
            _disabledColor = c;
            return;
        case State::Normal:
            _normalColor = c;
            return;
    }
}

Color Selectable::TintOf(const Graphic& graphic) {
    // The search starts at the graphic's own object and goes up, so a control tints only graphics
    // on its own object or below it. The nearest match wins, and a graphic without one gets a
    // default Color.
    for (const SceneObject* o = &graphic.GetSceneObject(); o; o = o->GetParent()) {
        for (const auto& c : o->Components()) {
            const auto* control = dynamic_cast<const Selectable*>(c.get());
            // A disabled component gives no tint at all, while an enabled one that cannot interact
            // gives its disabled colour.
            if (!control || !control->IsEnabled() || control->GetTargetGraphic() != &graphic) continue;
            const Color s = control->GetStateColor(control->GetState());
            const float m = control->_colorMultiplier;
            // A multiplier above 1 brightens up to the limit: with 1.5, a channel of 0.5 becomes
            // 0.75 and one of 0.8 stops at 1. Alpha is scaled as well.
            return {std::min(s.r * m, 1.0f), std::min(s.g * m, 1.0f), std::min(s.b * m, 1.0f),
                    std::min(s.a * m, 1.0f)};
        }
    }
    return {};
}

uint32_t Selectable::HandledEvents() const {
    using E = PointerEventType;
    // Derived controls add their own bits to this set, as Scrollbar does for dragging.
    return EventBit(E::Enter) | EventBit(E::Exit) | EventBit(E::Down) | EventBit(E::Up) |
           EventBit(E::Select) | EventBit(E::Deselect);
}

void Selectable::OnPointerDown(const PointerEventData&) {
    if (!IsInteractable()) return;
    // Set before Select, so handlers run by the selection already see the pressed state.
    _pressed = true;
    Select();
}

// Without this, a control disabled under the pointer could come back highlighted or pressed. The
// selected flag stays, as PointerInput holds the selection and is not told here.
void Selectable::OnDisable() {
    _hovered = false;
    _pressed = false;
}

CS_REFLECT(Selectable, "Selectable",
           "Base of the controls that take input: interactable flag and visual state") {
    t.Base<Component>();
    // Fields bind the stored members directly, so a write through them runs no setter.
    t.Field("_interactable", &Selectable::_interactable);
    t.Field("_targetGraphic", &Selectable::_targetGraphic);
    t.Field("_normalColor", &Selectable::_normalColor);
    t.Field("_highlightedColor", &Selectable::_highlightedColor);
    t.Field("_pressedColor", &Selectable::_pressedColor);
    t.Field("_selectedColor", &Selectable::_selectedColor);
    t.Field("_disabledColor", &Selectable::_disabledColor);
    t.Field("_colorMultiplier", &Selectable::_colorMultiplier);
    t.Property("targetGraphic", &Selectable::GetTargetGraphic, &Selectable::SetTargetGraphic)
        .Doc(
            "The graphic the state colours tint: the target graphic when set, else the first graphic on the "
            "control's own object");
    t.Property("colorMultiplier", &Selectable::GetColorMultiplier, &Selectable::SetColorMultiplier);
    t.Property("interactable", &Selectable::GetInteractable, &Selectable::SetInteractable)
        .Doc("Its own interactable flag (canvas groups above may still block input)");
    t.Property("state", &Selectable::GetState);
    t.Method("Select", &Selectable::Select).Doc("Makes this the selected object of the pointer input");
    t.Method("IsInteractable", &Selectable::IsInteractable);
}

}  // namespace cs
