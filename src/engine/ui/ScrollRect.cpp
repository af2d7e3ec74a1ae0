/*
 * Scrolls a content transform inside a viewport by shifting its anchored position. Drags,
 * scrollbar changes and normalized positions are each turned into a movement in the viewport's
 * space, which MoveContent converts and applies. The position is not stored but measured from the
 * current rectangles, so content moved by other code is noticed too. LateUpdate then passes the
 * result on, first to the scrollbars without notification and then to the change listeners.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/Reflect.h"
#include "engine/ui/RectGeometry.h"

namespace cs {

namespace {
constexpr float kEpsilon = 0.001f;

// The share of the hidden length that lies before the view. With a view at 0 of size 100 and
// content at -50 of size 300, 200 is hidden and the result is 50 / 200 = 0.25. Content that fits
// has no range to divide by, so the result is just 0 or 1. The result is not clamped.
float NormalizedAlong(float viewMin, float viewSize, float contentMin, float contentSize) {
    const float hidden = contentSize - viewSize;
    if (hidden < kEpsilon) return viewMin > contentMin + kEpsilon ? 1 : 0;
    return (viewMin - contentMin) / hidden;
}

// Where the content's lower edge belongs: covering the view when larger, placed by its pivot when smaller.
float ClampedMin(float viewMin, float viewSize, float contentMin, float contentSize, float pivot) {
    const float hidden = contentSize - viewSize;
    // With a view at 0 of size 100 and content of size 300, the lower edge may lie from -200 to 0.
    if (hidden >= 0) return std::clamp(contentMin, viewMin - hidden, viewMin);
    // Here hidden is negative: content of size 60 in a view of 100 gives -40, so a pivot of 0.5
    // puts the lower edge at 20, which centres it.
    return viewMin - hidden * pivot;
}
}  // namespace

ScrollRect::ScrollRect() {
    _onValueChanged.SetName("ScrollRect.onValueChanged");
}

Transform& ScrollRect::GetViewport() const {
    Transform* viewport = _viewport.Get();
    return viewport ? *viewport : GetTransform();
}

void ScrollRect::SetHorizontalScrollbar(Scrollbar* s) {
    // Must run before the handle is replaced, because the listener id belongs to the old bar. It
    // drops the listeners of both bars, and OnEnable then adds both again.
    StopListening();
    _horizontalScrollbar = Handle<Scrollbar>(s);
    if (IsActiveAndEnabled()) OnEnable();
}

void ScrollRect::SetVerticalScrollbar(Scrollbar* s) {
    StopListening();
    _verticalScrollbar = Handle<Scrollbar>(s);
    if (IsActiveAndEnabled()) OnEnable();
}

Rect ScrollRect::GetViewRect() const {
    return GetViewport().GetRect();
}

Rect ScrollRect::GetContentBounds() const {
    const Transform* content = _content.Get();
    return content ? RectGeometry::BoundsIn(*content, &GetViewport()) : Rect{};
}

Vector2 ScrollRect::GetNormalizedPosition() const {
    if (!_content) return {};
    const Rect v = GetViewRect(), c = GetContentBounds();
    return {NormalizedAlong(v.x, v.width, c.x, c.width), NormalizedAlong(v.y, v.height, c.y, c.height)};
}

void ScrollRect::SetNormalizedPosition(Vector2 position) {
    // std::clamp passes a NaN through, and it would end up in the anchored position. A NaN on one
    // axis leaves both axes unmoved.
    if (std::isnan(position.x) || std::isnan(position.y)) return;
    SetAxis(kX, std::clamp(position.x, 0.0f, 1.0f));
    SetAxis(kY, std::clamp(position.y, 0.0f, 1.0f));
}

uint32_t ScrollRect::HandledEvents() const {
    return EventBit(PointerEventType::BeginDrag) | EventBit(PointerEventType::Drag);
}

// Records the pointer and the content's lower-left corner in the viewport's space; OnDrag measures
// from this pair.
void ScrollRect::OnBeginDrag(const PointerEventData& data) {
    const Rect c = GetContentBounds();
    // From where the press began, so the content keeps under the pointer.
    _dragStartPointer = RectGeometry::ToLocal(GetViewport(), data.pressPosition);
    _dragStartContent = {c.x, c.y};
}

void ScrollRect::OnDrag(const PointerEventData& data) {
    if (!_content) return;
    const Vector2 moved = RectGeometry::ToLocal(GetViewport(), data.position) - _dragStartPointer;
    const Rect c = GetContentBounds();
    // The target comes from the start of the drag, not from the last event, so movement beyond the
    // limits does not add up. If the content began at -50 and the pointer moved 20, the target is
    // -30; content now at -40 is moved by 10.
    const Vector2 target = _dragStartContent + moved;
    MoveContent({_horizontal ? target.x - c.x : 0, _vertical ? target.y - c.y : 0});
    // MoveContent knows no limits, so the new bounds are measured and any overshoot is taken back.
    Clamp();
}

void ScrollRect::OnEnable() {
    Listen(_horizontalScrollbar.Get(), kX, _horizontalListener);
    Listen(_verticalScrollbar.Get(), kY, _verticalListener);
    // Takes the current position as already reported, so enabling alone does not run the change
    // listeners.
    _lastPosition = GetNormalizedPosition();
}

void ScrollRect::OnDisable() {
    StopListening();
}

void ScrollRect::LateUpdate() {
    // The bars are set first, so change listeners find them matching the content.
    UpdateScrollbars();
    const Vector2 position = GetNormalizedPosition();
    if (position == _lastPosition) return;
    // If a listener moves the content again, the next frame's comparison picks that up and reports
    // it.
    _lastPosition = position;
    _onValueChanged.Invoke(position);
}

void ScrollRect::MoveContent(Vector2 viewDelta) {
    Transform* content = _content.Get();
    if (!content || (viewDelta.x == 0 && viewDelta.y == 0)) return;
    // The anchored position is changed in the space of the content's parent, which may be scaled
    // or rotated differently from the viewport. Without a parent that space is the world.
    const Vector2 delta = RectGeometry::ConvertDelta(GetViewport(), content->GetParent(), viewDelta);
    content->SetAnchoredPosition(content->GetAnchoredPosition() + delta);
}

void ScrollRect::Clamp() {
    const Transform* content = _content.Get();
    if (!content) return;
    const Rect v = GetViewRect(), c = GetContentBounds();
    const Vector2 pivot = content->GetPivot();
    Vector2 delta{};
    // A disabled axis keeps a delta of 0, so content placed there by other means is not pulled
    // back.
    if (_horizontal) delta.x = ClampedMin(v.x, v.width, c.x, c.width, pivot.x) - c.x;
    if (_vertical) delta.y = ClampedMin(v.y, v.height, c.y, c.height, pivot.y) - c.y;
    MoveContent(delta);
}

// The inverse of NormalizedAlong: with a view at 0 and 200 hidden, a value of 0.25 puts the
// content's lower edge at -50. The horizontal and vertical flags are not consulted, so scrollbars
// and SetNormalizedPosition can move an axis that dragging cannot.
void ScrollRect::SetAxis(Axis axis, float value) {
    if (!_content) return;
    const Rect v = GetViewRect(), c = GetContentBounds();
    const float viewMin = axis == kX ? v.x : v.y, contentMin = axis == kX ? c.x : c.y;
    const float hidden = axis == kX ? c.width - v.width : c.height - v.height;
    if (hidden <= 0) return;
    const float delta = viewMin - value * hidden - contentMin;
    MoveContent(axis == kX ? Vector2{delta, 0} : Vector2{0, delta});
}

void ScrollRect::Listen(Scrollbar* bar, Axis axis, int& id) {
    // An id of 0 means not listening; any other value keeps a repeated OnEnable from adding a
    // second listener.
    if (!bar || id) return;
    // The bar can outlive this object, so the listener holds a handle and checks it before use.
    id = bar->OnValueChanged().AddListener(
        std::function<void(float)>([self = Handle<ScrollRect>(this), axis](float v) {
            if (self) self->SetAxis(axis, v);
        }));
}

void ScrollRect::StopListening() {
    if (Scrollbar* bar = _horizontalScrollbar.Get())
        bar->OnValueChanged().RemoveListener(_horizontalListener);
    if (Scrollbar* bar = _verticalScrollbar.Get()) bar->OnValueChanged().RemoveListener(_verticalListener);
    // Cleared even when a bar is gone, since Listen would otherwise refuse to attach to a new one.
    _horizontalListener = _verticalListener = 0;
}

void ScrollRect::UpdateScrollbars() {
    if (!_content) return;
    const Rect v = GetViewRect(), c = GetContentBounds();
    const Vector2 position = GetNormalizedPosition();
    auto follow = [](Scrollbar* bar, float view, float content, float value) {
        if (!bar) return;
        // The handle shows the visible share: a view of 100 over content of 300 gives about 0.33.
        // Content without length counts as fully visible, which also avoids dividing by zero.
        bar->SetSize(content > 0 ? std::clamp(view / content, 0.0f, 1.0f) : 1.0f);
        // Notifying here would feed the value back into SetAxis. A bar with 5 steps snaps 0.3 to
        // 0.25 and would drag the content there.
        bar->SetValueWithoutNotify(value);
    };
    follow(_horizontalScrollbar.Get(), v.width, c.width, position.x);
    follow(_verticalScrollbar.Get(), v.height, c.height, position.y);
}

CS_REFLECT(ScrollRect, "ScrollRect", "A scroll view: dragging moves the content inside the viewport") {
    t.Base<Component>();
    t.Field("_content", &ScrollRect::_content);
    t.Field("_viewport", &ScrollRect::_viewport);
    t.Field("_horizontal", &ScrollRect::_horizontal);
    t.Field("_vertical", &ScrollRect::_vertical);
    t.Field("_horizontalScrollbar", &ScrollRect::_horizontalScrollbar);
    t.Field("_verticalScrollbar", &ScrollRect::_verticalScrollbar);
    t.Property("content", &ScrollRect::GetContent, &ScrollRect::SetContent);
    // The property yields the viewport in effect, falling back to the object's own transform,
    // while the _viewport field keeps the handle as set.
    t.Property(
        "viewport", [](const ScrollRect& s) { return &s.GetViewport(); }, &ScrollRect::SetViewport);
    t.Property("horizontal", &ScrollRect::IsHorizontal, &ScrollRect::SetHorizontal);
    t.Property("vertical", &ScrollRect::IsVertical, &ScrollRect::SetVertical);
    t.Property("horizontalScrollbar", &ScrollRect::GetHorizontalScrollbar,
               &ScrollRect::SetHorizontalScrollbar);
    t.Property("verticalScrollbar", &ScrollRect::GetVerticalScrollbar, &ScrollRect::SetVerticalScrollbar);
    t.Property("viewRect", &ScrollRect::GetViewRect)
        .Doc("The viewport's rectangle and the content's bounds, both in the viewport's space");
    t.Property("contentBounds", &ScrollRect::GetContentBounds);
    t.Property("normalizedPosition", &ScrollRect::GetNormalizedPosition, &ScrollRect::SetNormalizedPosition);
    t.Property("horizontalNormalizedPosition", &ScrollRect::GetHorizontalNormalizedPosition,
               &ScrollRect::SetHorizontalNormalizedPosition);
    t.Property("verticalNormalizedPosition", &ScrollRect::GetVerticalNormalizedPosition,
               &ScrollRect::SetVerticalNormalizedPosition);
    t.Property("onValueChanged", [](const ScrollRect& s) -> const UiEvent* { return &s.OnValueChanged(); });
}

}  // namespace cs
