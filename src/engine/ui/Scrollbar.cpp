/*
 * Turns drags along a track into a value from 0 to 1 and shows value and size through the handle's
 * anchors. Value changes go through Set, which snaps, moves the handle and then notifies if asked.
 * A drag works from the value saved when it began, so OnBeginDrag has to come before OnDrag.
 */
#include "engine/ui/Scrollbar.h"

#include <algorithm>
#include <cmath>

#include "engine/Reflect.h"
#include "engine/ui/RectGeometry.h"

namespace cs {

namespace {
// Returns a reference, so callers can both read and assign the chosen axis.
float& Along(Vector2& v, bool vertical) {
    return vertical ? v.y : v.x;
}
}  // namespace

Scrollbar::Scrollbar() {
    _onValueChanged.SetName("Scrollbar.onValueChanged");
}

float Scrollbar::GetValue() const {
    // Snapped again on reading, because reflection exposes _value directly and can store a number
    // that never passed through Set.
    return Snap(_value);
}

void Scrollbar::SetSize(float size) {
    if (std::isnan(size)) return;
    _size = std::clamp(size, 0.0f, 1.0f);
    UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int steps) {
    // Counts of 0 and 1 both leave the value unsnapped.
    _numberOfSteps = std::max(0, steps);
    Set(_value, true);
}

void Scrollbar::SetDirection(SlideDirection d) {
    _direction = d;
    UpdateVisuals();
}

void Scrollbar::SetHandleRect(Transform* t) {
    _handleRect = Handle<Transform>(t);
    UpdateVisuals();
}

uint32_t Scrollbar::HandledEvents() const {
    return Selectable::HandledEvents() | EventBit(PointerEventType::BeginDrag) |
           EventBit(PointerEventType::Drag);
}

void Scrollbar::OnDrag(const PointerEventData& data) {
    if (!IsInteractable()) return;
    const bool vertical = IsVertical(_direction);
    const Rect r = GetTransform().GetRect();
    const float freeLength = (vertical ? r.height : r.width) * (1 - _size);
    // A handle that fills the track has nowhere to go. The negated test also rejects a NaN length.
    if (!(freeLength > 0)) return;
    Vector2 moved = RectGeometry::ToLocal(GetTransform(), data.position) -
                    RectGeometry::ToLocal(GetTransform(), data.pressPosition);
    // On a track of 200 with size 0.2, 160 is free, so a drag of 40 is a share of 0.25: from 0.5
    // the value goes to 0.75, or to 0.25 when reversed.
    const float share = Along(moved, vertical) / freeLength;
    SetValue(_dragStartValue + (IsReversed(_direction) ? -share : share));
}

float Scrollbar::Snap(float v) const {
    v = std::clamp(v, 0.0f, 1.0f);
    if (_numberOfSteps > 1) {
        const float steps = static_cast<float>(_numberOfSteps - 1);
        // With 5 steps the values lie 0.25 apart: 0.6 * 4 = 2.4 rounds to 2, giving 0.5.
        v = std::round(v * steps) / steps;
    }
    return v;
}

void Scrollbar::Set(float value, bool notify) {
    if (std::isnan(value)) return;
    const float before = GetValue();
    _value = Snap(value);
    UpdateVisuals();
    // Both sides are snapped, so a drag within one step stays silent. Listeners run last and see
    // the handle in place.
    if (notify && _value != before) _onValueChanged.Invoke(_value);
}

void Scrollbar::UpdateVisuals() {
    Transform* handle = _handleRect.Get();
    if (!handle) return;
    const bool vertical = IsVertical(_direction);
    const float start = GetValue() * (1 - _size);
    Vector2 lo = handle->GetAnchorMin(), hi = handle->GetAnchorMax();
    // Value 0.25 and size 0.2 start at 0.2, giving anchors 0.2 to 0.4, or 0.6 to 0.8 when
    // reversed. Anchors on the other axis are kept.
    Along(lo, vertical) = IsReversed(_direction) ? 1 - start - _size : start;
    Along(hi, vertical) = Along(lo, vertical) + _size;
    handle->SetAnchorMin(lo);
    handle->SetAnchorMax(hi);
}

CS_REFLECT(Scrollbar, "Scrollbar", "A scroll position and the visible share of the content") {
    t.Base<Selectable>();
    t.Field("_value", &Scrollbar::_value);
    t.Field("_size", &Scrollbar::_size);
    t.Field("_numberOfSteps", &Scrollbar::_numberOfSteps);
    t.Field("_direction", &Scrollbar::_direction);
    t.Field("_handleRect", &Scrollbar::_handleRect);
    t.Property("value", &Scrollbar::GetValue, &Scrollbar::SetValue);
    t.Property("size", &Scrollbar::GetSize, &Scrollbar::SetSize);
    t.Property("numberOfSteps", &Scrollbar::GetNumberOfSteps, &Scrollbar::SetNumberOfSteps);
    t.Property("direction", &Scrollbar::GetDirection, &Scrollbar::SetDirection);
    t.Property("handleRect", &Scrollbar::GetHandleRect, &Scrollbar::SetHandleRect);
    t.Property("onValueChanged", [](const Scrollbar& s) -> const UiEvent* { return &s.OnValueChanged(); });
    t.Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify).Args({"value"});
}

}  // namespace cs
