#pragma once

#include "engine/Transform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/SlideDirection.h"
#include "engine/ui/TypedEvent.h"

namespace cs {

// A value between a minimum and a maximum (0 and 1 unless set), picked by
// pressing or dragging along the slider's rectangle. The fill rectangle's
// anchors cover the part up to the value; the handle's anchors sit at it.
// Values are clamped (a NaN is ignored); with whole numbers they are rounded.
class Slider final : public Selectable {
    CS_OBJECT(Slider)

    Slider();
    float GetValue() const { return Clamp(_value); }
    // Runs the change listeners when the value changes.
    void SetValue(float value) { Set(value, true); }
    void SetValueWithoutNotify(float value) { Set(value, false); }
    float GetMinValue() const { return _minValue; }
    void SetMinValue(float v);
    float GetMaxValue() const { return _maxValue; }
    void SetMaxValue(float v);
    bool GetWholeNumbers() const { return _wholeNumbers; }
    void SetWholeNumbers(bool v);
    // The value as 0..1 of the range (0 for an empty range).
    float GetNormalizedValue() const;
    void SetNormalizedValue(float n);
    SlideDirection GetDirection() const { return _direction; }
    void SetDirection(SlideDirection d);
    Transform* GetFillRect() const { return _fillRect.Get(); }
    void SetFillRect(Transform* t);
    Transform* GetHandleRect() const { return _handleRect.Get(); }
    void SetHandleRect(Transform* t);
    TypedEvent<float>& OnValueChanged() { return _onValueChanged; }
    const TypedEvent<float>& OnValueChanged() const { return _onValueChanged; }

    uint32_t HandledEvents() const override;
    void OnPointerDown(const PointerEventData& data) override;
    void OnDrag(const PointerEventData& data) override;
    void OnEnable() override { UpdateVisuals(); }

private:
    float Clamp(float v) const;
    void Set(float value, bool notify);
    void SetFromPointer(Vector2 screen);
    void UpdateVisuals();

    float _minValue = 0;
    float _maxValue = 1;
    bool _wholeNumbers = false;
    float _value = 0;
    SlideDirection _direction = SlideDirection::LeftToRight;
    Handle<Transform> _fillRect;
    Handle<Transform> _handleRect;
    TypedEvent<float> _onValueChanged;
};

}  // namespace cs
