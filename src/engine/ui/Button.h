#pragma once

#include "engine/ui/Selectable.h"
#include "engine/ui/TypedEvent.h"

namespace cs {

// A control that runs its click listeners when clicked or submitted while
// interactable.
class Button final : public Selectable {
    CS_OBJECT(Button)

    Button();
    TypedEvent<>& OnClick() { return _onClick; }
    const TypedEvent<>& OnClick() const { return _onClick; }
    // Runs the click listeners if the button is interactable.
    void Press();

    uint32_t HandledEvents() const override;
    void OnPointerClick(const PointerEventData&) override { Press(); }
    void OnSubmit(const PointerEventData&) override { Press(); }

private:
    TypedEvent<> _onClick;
};

}  // namespace cs
