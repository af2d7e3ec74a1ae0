/*
 * Runs a control's click listeners for a pointer click, a submit or a direct call to Press, each
 * checked against IsInteractable at that moment.
 */
#include "engine/ui/Button.h"

#include "engine/Reflect.h"

namespace cs {

Button::Button() {
    _onClick.SetName("Button.onClick");
}

void Button::Press() {
    if (IsInteractable()) _onClick.Invoke();
}

uint32_t Button::HandledEvents() const {
    // Both added bits are needed, as EventRouter passes over a handler whose mask lacks the event.
    return Selectable::HandledEvents() | EventBit(PointerEventType::Click) |
           EventBit(PointerEventType::Submit);
}

CS_REFLECT(Button, "Button", "A control that runs its click listeners when clicked while interactable") {
    t.Base<Selectable>();
    t.Property("onClick", [](const Button& b) -> const UiEvent* {
         return &b.OnClick();
     }).Doc("Its click listeners");
    t.Method("Press", &Button::Press).Doc("Clicks it as a pointer would, when interactable");
}

}  // namespace cs
