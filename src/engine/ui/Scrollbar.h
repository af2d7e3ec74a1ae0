#pragma once

#include "engine/Transform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/SlideDirection.h"
#include "engine/ui/TypedEvent.h"

namespace cs {

// A scroll position (value, 0..1) and the visible share of the content
// (size, 0..1), shown by the handle rectangle's anchors. Dragging moves the
// value from where the drag began by the dragged share of the track's free
// length. With numberOfSteps
// above 1 the value snaps to that many evenly spaced steps.
class Scrollbar final : public Selectable {
    CS_OBJECT(Scrollbar)

    Scrollbar();
    float GetValue() const;
    // Clamped (a NaN is ignored); runs the change listeners when it changes.
    void SetValue(float value) { Set(value, true); }
    void SetValueWithoutNotify(float value) { Set(value, false); }
    float GetSize() const { return _size; }
    void SetSize(float size);
    int GetNumberOfSteps() const { return _numberOfSteps; }
    void SetNumberOfSteps(int steps);
    SlideDirection GetDirection() const { return _direction; }
    void SetDirection(SlideDirection d);
    Transform* GetHandleRect() const { return _handleRect.Get(); }
    void SetHandleRect(Transform* t);
    TypedEvent<float>& OnValueChanged() { return _onValueChanged; }
    const TypedEvent<float>& OnValueChanged() const { return _onValueChanged; }

    uint32_t HandledEvents() const override;
    void OnBeginDrag(const PointerEventData&) override { _dragStartValue = GetValue(); }
    void OnDrag(const PointerEventData& data) override;
    void OnEnable() override { UpdateVisuals(); }

private:
    float Snap(float v) const;
    void Set(float value, bool notify);
    void UpdateVisuals();

    float _value = 0;
    float _size = 0.2f;
    int _numberOfSteps = 0;
    SlideDirection _direction = SlideDirection::LeftToRight;
    Handle<Transform> _handleRect;
    TypedEvent<float> _onValueChanged;
    float _dragStartValue = 0;
};

}  // namespace cs
