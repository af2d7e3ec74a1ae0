#pragma once

#include "engine/Component.h"
#include "engine/ui/PointerHandler.h"

namespace cs {

// Base of the controls that take input (button, toggle, input field, ...):
// the interactable flag, selection on press, and the visual state a renderer
// tints by. A control is interactable when its own flag is set, every canvas
// group above allows interaction, and it is enabled on an active object. A
// control that is not interactable still takes the hits it gets (so they
// do not reach what is below it) but does nothing with them.
class Selectable : public Component, public PointerHandler {
    CS_OBJECT(Selectable)

    enum class State : int32_t { Normal, Highlighted, Pressed, Selected, Disabled };

    // The own flag.
    bool GetInteractable() const { return _interactable; }
    void SetInteractable(bool v) { _interactable = v; }
    bool IsInteractable() const;
    State GetState() const;
    // Makes this the selected object of the pointer input.
    void Select();

    uint32_t HandledEvents() const override;
    void OnPointerEnter(const PointerEventData&) override { _hovered = true; }
    void OnPointerExit(const PointerEventData&) override { _hovered = false; }
    void OnPointerDown(const PointerEventData& data) override;
    void OnPointerUp(const PointerEventData&) override { _pressed = false; }
    void OnSelect(const PointerEventData&) override { _selected = true; }
    void OnDeselect(const PointerEventData&) override { _selected = false; }
    void OnDisable() override;

protected:
    Selectable() = default;

private:
    bool _interactable = true;
    bool _hovered = false;
    bool _pressed = false;
    bool _selected = false;
};

}  // namespace cs
