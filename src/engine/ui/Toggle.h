#pragma once

#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/ToggleGroup.h"
#include "engine/ui/TypedEvent.h"

namespace cs {

// An on/off control: a click or submit flips it. Its graphic (a checkmark)
// shows while it is on. In a group, turning one on turns the others off.
class Toggle final : public Selectable {
    CS_OBJECT(Toggle)

    Toggle();
    bool IsOn() const { return _isOn; }
    // Runs the change listeners when the value changes. A group that does not
    // allow switching off keeps its last toggle on.
    void SetIsOn(bool on) { Set(on, true); }
    void SetIsOnWithoutNotify(bool on) { Set(on, false); }
    TypedEvent<bool>& OnValueChanged() { return _onValueChanged; }
    const TypedEvent<bool>& OnValueChanged() const { return _onValueChanged; }
    ToggleGroup* GetGroup() const { return _group.Get(); }
    void SetGroup(ToggleGroup* group);
    Graphic* GetGraphic() const { return _graphic.Get(); }
    void SetGraphic(Graphic* graphic);

    uint32_t HandledEvents() const override;
    void OnPointerClick(const PointerEventData&) override { Flip(); }
    void OnSubmit(const PointerEventData&) override { Flip(); }
    void OnEnable() override;
    void OnDisable() override;

private:
    void Flip();
    void Set(bool on, bool notify);
    void ShowGraphic();

    bool _isOn = false;
    Handle<ToggleGroup> _group;
    Handle<Graphic> _graphic;
    TypedEvent<bool> _onValueChanged;
};

}  // namespace cs
