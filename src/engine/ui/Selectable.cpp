#include "engine/ui/Selectable.h"

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/PointerInput.h"

namespace cs {

bool Selectable::IsInteractable() const {
    return _interactable && IsActiveAndEnabled() && CanvasGroup::InteractableOf(GetSceneObject());
}

Selectable::State Selectable::GetState() const {
    if (!IsInteractable()) return State::Disabled;
    if (_pressed) return State::Pressed;
    if (_selected) return State::Selected;
    if (_hovered) return State::Highlighted;
    return State::Normal;
}

void Selectable::Select() {
    if (IsActiveAndEnabled()) PointerInput::Instance().SetSelected(&GetSceneObject());
}

uint32_t Selectable::HandledEvents() const {
    using E = PointerEventType;
    return EventBit(E::Enter) | EventBit(E::Exit) | EventBit(E::Down) | EventBit(E::Up) |
           EventBit(E::Select) | EventBit(E::Deselect);
}

void Selectable::OnPointerDown(const PointerEventData&) {
    if (!IsInteractable()) return;
    _pressed = true;
    Select();
}

void Selectable::OnDisable() {
    _hovered = false;
    _pressed = false;
}

CS_REFLECT(Selectable, "Selectable") {
    t.Base<Component>();
    t.Field("_interactable", &Selectable::_interactable);
    t.Property("interactable", &Selectable::GetInteractable, &Selectable::SetInteractable);
    t.Property("state", &Selectable::GetState);
    t.Method("Select", &Selectable::Select);
    t.Method("IsInteractable", &Selectable::IsInteractable);
}

}  // namespace cs
