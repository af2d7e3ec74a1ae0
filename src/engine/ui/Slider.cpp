/*
 * Turns presses and drags into a value and moves the fill and handle anchors to match. A pointer
 * position becomes a fraction of the rectangle's length, goes through SetNormalizedValue and ends
 * in Set, which clamps, stores, redraws and then tells the listeners. Setters for the bounds and
 * rounding pass the stored value through Set again, while those for the direction and the two
 * rectangles only redraw.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/Reflect.h"
#include "engine/ui/RectGeometry.h"

namespace cs {

namespace {
float& Along(Vector2& v, bool vertical) {
    return vertical ? v.y : v.x;
}
}  // namespace

Slider::Slider() {
    _onValueChanged.SetName("Slider.onValueChanged");
}

void Slider::SetMinValue(float v) {
    if (std::isnan(v)) return;
    _minValue = v;
    Set(_value, true);
    UpdateVisuals();
}

void Slider::SetMaxValue(float v) {
    if (std::isnan(v)) return;
    _maxValue = v;
    Set(_value, true);
    UpdateVisuals();
}

void Slider::SetWholeNumbers(bool v) {
    _wholeNumbers = v;
    Set(_value, true);
    UpdateVisuals();
}

// The bounds may come in either order: a minimum of 10 and a maximum of 0 act as 0 to 10, so a
// value of 2.5 gives 0.25. An empty range returns 0 instead of dividing by zero.
float Slider::GetNormalizedValue() const {
    const float lo = std::min(_minValue, _maxValue), hi = std::max(_minValue, _maxValue);
    return hi == lo ? 0 : (GetValue() - lo) / (hi - lo);
}

void Slider::SetNormalizedValue(float n) {
    if (std::isnan(n)) return;
    const float lo = std::min(_minValue, _maxValue), hi = std::max(_minValue, _maxValue);
    SetValue(Lerp(lo, hi, std::clamp(n, 0.0f, 1.0f)));
}

void Slider::SetDirection(SlideDirection d) {
    _direction = d;
    UpdateVisuals();
}

void Slider::SetFillRect(Transform* t) {
    _fillRect = Handle<Transform>(t);
    UpdateVisuals();
}

void Slider::SetHandleRect(Transform* t) {
    _handleRect = Handle<Transform>(t);
    UpdateVisuals();
}

uint32_t Slider::HandledEvents() const {
    return Selectable::HandledEvents() | EventBit(PointerEventType::Drag);
}

void Slider::OnPointerDown(const PointerEventData& data) {
    Selectable::OnPointerDown(data);
    SetFromPointer(data.position);
}

void Slider::OnDrag(const PointerEventData& data) {
    SetFromPointer(data.position);
}

float Slider::Clamp(float v) const {
    const float lo = std::min(_minValue, _maxValue), hi = std::max(_minValue, _maxValue);
    v = std::clamp(v, lo, hi);
    return _wholeNumbers ? std::round(v) : v;
}

void Slider::Set(float value, bool notify) {
    if (std::isnan(value)) return;
    // Compares with the clamped value, not the raw field: a stored 5 in a range of 0 to 1 already
    // reads as 1, so setting 1 stores it without an event. Anchors move before the listeners run.
    const float before = GetValue();
    _value = Clamp(value);
    UpdateVisuals();
    if (notify && _value != before) _onValueChanged.Invoke(_value);
}

void Slider::SetFromPointer(Vector2 screen) {
    if (!IsInteractable()) return;
    const Rect r = GetTransform().GetRect();
    const bool vertical = IsVertical(_direction);
    const float length = vertical ? r.height : r.width;
    // The negated test turns away a NaN length as well as zero, before the division.
    if (!(length > 0)) return;
    // Measured from the lower-left corner, a point 50 along a width of 200 gives 0.25, or 0.75
    // when reversed. In a range of 0 to 10 the latter is 7.5, stored as 8 with whole numbers.
    Vector2 local = RectGeometry::ToLocal(GetTransform(), screen) - Vector2{r.x, r.y};
    const float t = std::clamp(Along(local, vertical) / length, 0.0f, 1.0f);
    SetNormalizedValue(IsReversed(_direction) ? 1 - t : t);
}

// Only the anchor component along the slider changes; the other axis is written back as read. At
// 0.25 the fill spans 0 to 0.25 with the handle at 0.25; reversed, it spans 0.75 to 1 with the
// handle at 0.75.
void Slider::UpdateVisuals() {
    const bool vertical = IsVertical(_direction), reversed = IsReversed(_direction);
    const float n = GetNormalizedValue();
    if (Transform* fill = _fillRect.Get()) {
        Vector2 lo = fill->GetAnchorMin(), hi = fill->GetAnchorMax();
        Along(lo, vertical) = reversed ? 1 - n : 0;
        Along(hi, vertical) = reversed ? 1 : n;
        fill->SetAnchorMin(lo);
        fill->SetAnchorMax(hi);
    }
    if (Transform* handle = _handleRect.Get()) {
        Vector2 lo = handle->GetAnchorMin(), hi = handle->GetAnchorMax();
        Along(lo, vertical) = Along(hi, vertical) = reversed ? 1 - n : n;
        handle->SetAnchorMin(lo);
        handle->SetAnchorMax(hi);
    }
}

CS_REFLECT(Slider, "Slider", "A value between a minimum and a maximum, picked by dragging") {
    t.Base<Selectable>();
    t.Field("_minValue", &Slider::_minValue);
    t.Field("_maxValue", &Slider::_maxValue);
    t.Field("_wholeNumbers", &Slider::_wholeNumbers);
    t.Field("_value", &Slider::_value);
    t.Field("_direction", &Slider::_direction);
    t.Field("_fillRect", &Slider::_fillRect);
    t.Field("_handleRect", &Slider::_handleRect);
    t.Property("value", &Slider::GetValue, &Slider::SetValue);
    t.Property("minValue", &Slider::GetMinValue, &Slider::SetMinValue);
    t.Property("maxValue", &Slider::GetMaxValue, &Slider::SetMaxValue);
    t.Property("wholeNumbers", &Slider::GetWholeNumbers, &Slider::SetWholeNumbers);
    t.Property("normalizedValue", &Slider::GetNormalizedValue, &Slider::SetNormalizedValue)
        .Doc("The value as 0..1 of the range (0 for an empty range)");
    t.Property("direction", &Slider::GetDirection, &Slider::SetDirection);
    t.Property("fillRect", &Slider::GetFillRect, &Slider::SetFillRect);
    t.Property("handleRect", &Slider::GetHandleRect, &Slider::SetHandleRect);
    t.Property("onValueChanged", [](const Slider& s) -> const UiEvent* { return &s.OnValueChanged(); });
    t.Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify).Args({"value"});
}

}  // namespace cs
