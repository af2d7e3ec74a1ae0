#pragma once

#include "engine/Component.h"
#include "engine/Transform.h"
#include "engine/ui/PointerHandler.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/TypedEvent.h"

namespace cs {

// A scroll view: dragging moves the content inside the viewport (its own
// rectangle unless set) along the enabled axes, clamped so the content
// covers the viewport where it is larger and stays put (placed by its pivot)
// where it is smaller. The normalized position is (0,0) with the content's
// lower-left corner at the viewport's, (1,1) with its upper-right corner at
// the viewport's; vertical 1 is the top. Scrollbars follow the position
// after each frame's updates and scroll the content when dragged.
class ScrollRect final : public Component, public PointerHandler {
    CS_OBJECT(ScrollRect)

    ScrollRect();
    Transform* GetContent() const { return _content.Get(); }
    void SetContent(Transform* t) { _content = Handle<Transform>(t); }
    // The viewport, or this object's transform when none is set.
    Transform& GetViewport() const;
    void SetViewport(Transform* t) { _viewport = Handle<Transform>(t); }
    bool IsHorizontal() const { return _horizontal; }
    void SetHorizontal(bool v) { _horizontal = v; }
    bool IsVertical() const { return _vertical; }
    void SetVertical(bool v) { _vertical = v; }
    Scrollbar* GetHorizontalScrollbar() const { return _horizontalScrollbar.Get(); }
    void SetHorizontalScrollbar(Scrollbar* s);
    Scrollbar* GetVerticalScrollbar() const { return _verticalScrollbar.Get(); }
    void SetVerticalScrollbar(Scrollbar* s);

    // The viewport's rectangle and the content's bounds, both in the viewport's space.
    Rect GetViewRect() const;
    Rect GetContentBounds() const;
    Vector2 GetNormalizedPosition() const;
    // Moves the content (values clamped to 0..1; a NaN is ignored). An axis whose
    // content fits in the viewport does not move.
    void SetNormalizedPosition(Vector2 position);
    float GetHorizontalNormalizedPosition() const { return GetNormalizedPosition().x; }
    void SetHorizontalNormalizedPosition(float x) { SetNormalizedPosition({x, GetNormalizedPosition().y}); }
    float GetVerticalNormalizedPosition() const { return GetNormalizedPosition().y; }
    void SetVerticalNormalizedPosition(float y) { SetNormalizedPosition({GetNormalizedPosition().x, y}); }
    // Runs after a frame in which the normalized position changed.
    TypedEvent<Vector2>& OnValueChanged() { return _onValueChanged; }
    const TypedEvent<Vector2>& OnValueChanged() const { return _onValueChanged; }

    uint32_t HandledEvents() const override;
    void OnBeginDrag(const PointerEventData& data) override;
    void OnDrag(const PointerEventData& data) override;
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

private:
    enum Axis { kX, kY };
    void MoveContent(Vector2 viewDelta);
    void Clamp();
    void SetAxis(Axis axis, float value);
    void Listen(Scrollbar* bar, Axis axis, int& id);
    void StopListening();
    void UpdateScrollbars();

    Handle<Transform> _content;
    Handle<Transform> _viewport;
    bool _horizontal = true;
    bool _vertical = true;
    Handle<Scrollbar> _horizontalScrollbar;
    Handle<Scrollbar> _verticalScrollbar;
    TypedEvent<Vector2> _onValueChanged;
    Vector2 _dragStartPointer;  // in the viewport's space
    Vector2 _dragStartContent;  // the content's bounds origin then
    Vector2 _lastPosition;
    int _horizontalListener = 0;
    int _verticalListener = 0;
};

}  // namespace cs
