#pragma once

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/ui/PointerHandler.h"

namespace cs {

class Graphic;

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

    // The graphic the state colours tint: the target graphic when set, else the first graphic
    // on the control's own object.
    Graphic* GetTargetGraphic() const;
    void SetTargetGraphic(Graphic* g);
    // The colour of a state (white: no tint), and the factor every state colour is multiplied by.
    Color GetStateColor(State state) const;
    void SetStateColor(State state, Color c);
    float GetColorMultiplier() const { return _colorMultiplier; }
    void SetColorMultiplier(float m) { _colorMultiplier = m; }
    // What a renderer multiplies a graphic's draw colour by: the current state's colour times
    // the multiplier (each channel at most 1) when the graphic is the target of a control on
    // its object or above; white otherwise.
    static Color TintOf(const Graphic& graphic);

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
    Handle<Graphic> _targetGraphic;
    Color _normalColor{1, 1, 1, 1};
    Color _highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color _pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color _selectedColor{0.96f, 0.96f, 0.96f, 1};
    Color _disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float _colorMultiplier = 1;
    bool _hovered = false;
    bool _pressed = false;
    bool _selected = false;
};

}  // namespace cs
