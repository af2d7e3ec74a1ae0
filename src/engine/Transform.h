#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace cs {

// Position, rotation and scale of a scene object, with the rectangle data
// of the UI layout. The anchored position is the pivot's offset from the
// anchor reference point inside the parent's rectangle; with the default
// centred anchors and pivots it equals the local position.
class Transform final : public Component {
    CS_OBJECT(Transform)

    Transform() = default;

    Transform* GetParent() const;

    Vector3 GetLocalPosition() const;
    void SetLocalPosition(Vector3 p);
    Vector3 GetPosition() const { return LocalToWorld(GetLocalPosition(), true); }
    void SetPosition(Vector3 world);
    Vector3 GetLocalEulerAngles() const { return _localEulerAngles; }
    void SetLocalEulerAngles(Vector3 e) { _localEulerAngles = e; }
    Vector3 GetLocalScale() const { return _localScale; }
    void SetLocalScale(Vector3 s) { _localScale = s; }
    Vector3 GetLossyScale() const;

    Vector2 GetAnchorMin() const { return _anchorMin; }
    void SetAnchorMin(Vector2 v) { _anchorMin = v; }
    Vector2 GetAnchorMax() const { return _anchorMax; }
    void SetAnchorMax(Vector2 v) { _anchorMax = v; }
    Vector2 GetPivot() const { return _pivot; }
    void SetPivot(Vector2 v) { _pivot = v; }
    Vector2 GetAnchoredPosition() const { return _anchoredPosition; }
    void SetAnchoredPosition(Vector2 v) { _anchoredPosition = v; }
    Vector3 GetAnchoredPosition3D() const { return {_anchoredPosition.x, _anchoredPosition.y, _localZ}; }
    void SetAnchoredPosition3D(Vector3 v) {
        _anchoredPosition = {v.x, v.y};
        _localZ = v.z;
    }
    Vector2 GetSizeDelta() const { return _sizeDelta; }
    void SetSizeDelta(Vector2 v) { _sizeDelta = v; }
    Vector2 GetOffsetMin() const;
    void SetOffsetMin(Vector2 v);
    Vector2 GetOffsetMax() const;
    void SetOffsetMax(Vector2 v);
    // The rectangle in local space (its lower-left corner relative to the pivot, and its size).
    Rect GetRect() const;
    Vector2 GetSize() const;

    // A point of this object's local space in world space, and back.
    Vector3 TransformPoint(Vector3 local) const { return LocalToWorld(local, false); }
    Vector3 InverseTransformPoint(Vector3 world) const;

private:
    // Applies this transform (and, recursively, the parents') to a point of
    // the parent's space (`inParentSpace`) or of this object's space.
    Vector3 LocalToWorld(Vector3 p, bool inParentSpace) const;
    Vector2 AnchorReference() const;

    Vector2 _anchorMin{0.5f, 0.5f};
    Vector2 _anchorMax{0.5f, 0.5f};
    Vector2 _pivot{0.5f, 0.5f};
    Vector2 _anchoredPosition{};
    Vector2 _sizeDelta{100, 100};
    float _localZ = 0;
    Vector3 _localEulerAngles{};
    Vector3 _localScale{1, 1, 1};
};

}  // namespace cs
