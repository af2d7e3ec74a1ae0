/*
 * Computes a scene object's placement on demand from its stored anchors, pivot, offsets, rotation
 * and scale. Sizes and positions are derived by walking up the parent chain at each call, with
 * nothing cached, so a change to a parent shows in its children at once. World positions are
 * written by converting them into the parent's space and then into an anchored offset.
 */
#include "engine/Transform.h"

#include <cmath>
#include <numbers>

#include "engine/Reflect.h"
#include "engine/SceneObject.h"

namespace cs {

namespace {
// Counter-clockwise with y pointing up: (1, 0) turned by 90 degrees becomes (0, 1).
Vector2 Rotate(Vector2 p, float degrees) {
    const float r = degrees * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}
}  // namespace

Transform* Transform::GetParent() const {
    SceneObject* parent = GetSceneObject().GetParent();
    return parent ? &parent->GetTransform() : nullptr;
}

// The anchors take a share of the parent's size and the delta is added to it. With anchors at 0
// and 1, a parent 800 wide and a delta of -20, the width is 780. Without a parent the size is the
// delta alone.
Vector2 Transform::GetSize() const {
    const Transform* parent = GetParent();
    const Vector2 parentSize = parent ? parent->GetSize() : Vector2{};
    return parentSize * (_anchorMax - _anchorMin) + _sizeDelta;
}

Rect Transform::GetRect() const {
    const Vector2 size = GetSize();
    return {-_pivot.x * size.x, -_pivot.y * size.y, size.x, size.y};
}

// The point in the parent's rectangle from which the anchored position is measured. When the
// anchors are apart, the pivot picks the point between them. With both anchors at 0 in a parent
// 200 wide with a centred pivot, x is -100.
Vector2 Transform::AnchorReference() const {
    const Transform* parent = GetParent();
    if (!parent) return {};
    const Rect r = parent->GetRect();
    const Vector2 anchor = Lerp(_anchorMin, _anchorMax, _pivot);
    return {r.x + r.width * anchor.x, r.y + r.height * anchor.y};
}

Vector3 Transform::GetLocalPosition() const {
    const Vector2 p = AnchorReference() + _anchoredPosition;
    return {p.x, p.y, _localZ};
}

// Only the offset from the anchor reference is stored, so changing the anchors, or the parent's
// size, can move the object afterwards.
void Transform::SetLocalPosition(Vector3 p) {
    _anchoredPosition = Vector2{p.x, p.y} - AnchorReference();
    _localZ = p.z;
}

// Scales, rotates, then translates; another order would give other points. With scale 2, rotation
// 90 and local position (10, 0), the point (1, 0) goes to (2, 0), (0, 2) and then (10, 2). Only
// the z angle is used.
Vector3 Transform::LocalToWorld(Vector3 p, bool inParentSpace) const {
    if (!inParentSpace) {
        const Vector2 scaled = Rotate({p.x * _localScale.x, p.y * _localScale.y}, _localEulerAngles.z);
        const Vector3 local = GetLocalPosition();
        p = {local.x + scaled.x, local.y + scaled.y, local.z + p.z * _localScale.z};
    }
    const Transform* parent = GetParent();
    // The point is now in the parent's own space, so the parent has to apply its full transform.
    return parent ? parent->LocalToWorld(p, false) : p;
}

// Undoes LocalToWorld in reverse: the outermost parent first, then this object's translation,
// rotation and scale.
Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    const Transform* parent = GetParent();
    const Vector3 inParent = parent ? parent->InverseTransformPoint(world) : world;
    const Vector3 local = GetLocalPosition();
    const Vector2 unrotated = Rotate({inParent.x - local.x, inParent.y - local.y}, -_localEulerAngles.z);
    // An axis scaled to zero cannot be inverted; it gives 0 instead of infinity or NaN.
    auto div = [](float a, float b) { return b == 0 ? 0 : a / b; };
    return {div(unrotated.x, _localScale.x), div(unrotated.y, _localScale.y), div(inParent.z - local.z, _localScale.z)};
}

void Transform::SetPosition(Vector3 world) {
    const Transform* parent = GetParent();
    SetLocalPosition(parent ? parent->InverseTransformPoint(world) : world);
}

// A plain product per axis up the chain; rotations between the levels are not taken into account.
Vector3 Transform::GetLossyScale() const {
    Vector3 s = _localScale;
    for (const Transform* p = GetParent(); p; p = p->GetParent())
        s = {s.x * p->_localScale.x, s.y * p->_localScale.y, s.z * p->_localScale.z};
    return s;
}

Vector2 Transform::GetOffsetMin() const { return _anchoredPosition - _sizeDelta * _pivot; }

// Moves the lower-left corner and keeps the upper-right one in place. With size 100, pivot 0.5 and
// position 0, setting -30 gives an offset of 20, size 80 and position 10, so the corners are at
// -30 and 50.
void Transform::SetOffsetMin(Vector2 v) {
    const Vector2 offset = v - GetOffsetMin();
    _sizeDelta = _sizeDelta - offset;
    _anchoredPosition = _anchoredPosition + offset * (Vector2{1, 1} - _pivot);
}

Vector2 Transform::GetOffsetMax() const { return _anchoredPosition + _sizeDelta * (Vector2{1, 1} - _pivot); }

// The mirror case: the size grows by the offset, and the position moves by the pivot's share so
// that the lower-left corner stays.
void Transform::SetOffsetMax(Vector2 v) {
    const Vector2 offset = v - GetOffsetMax();
    _sizeDelta = _sizeDelta + offset;
    _anchoredPosition = _anchoredPosition + offset * _pivot;
}

CS_REFLECT(Transform, "Transform", "Position, rotation, scale and UI rectangle of a scene object") {
    t.Base<Component>();
    t.Field("anchorMin", &Transform::_anchorMin);
    t.Field("anchorMax", &Transform::_anchorMax);
    t.Field("pivot", &Transform::_pivot);
    t.Field("anchoredPosition", &Transform::_anchoredPosition);
    t.Field("sizeDelta", &Transform::_sizeDelta);
    t.Field("localZ", &Transform::_localZ);
    t.Field("localEulerAngles", &Transform::_localEulerAngles);
    t.Field("localScale", &Transform::_localScale);
    // The fields above are the stored state. These properties are computed from it, and those
    // given no setter are read-only.
    t.Property("anchoredPosition3D", &Transform::GetAnchoredPosition3D, &Transform::SetAnchoredPosition3D);
    t.Property("localPosition", &Transform::GetLocalPosition, &Transform::SetLocalPosition);
    t.Property("position", &Transform::GetPosition, &Transform::SetPosition);
    t.Property("lossyScale", &Transform::GetLossyScale);
    t.Property("offsetMin", &Transform::GetOffsetMin, &Transform::SetOffsetMin);
    t.Property("offsetMax", &Transform::GetOffsetMax, &Transform::SetOffsetMax);
    t.Property("rect", &Transform::GetRect)
        .Doc("The rectangle in local space (its lower-left corner relative to the pivot, and its size)");
    t.Property("parent", &Transform::GetParent);
    t.Method("TransformPoint", &Transform::TransformPoint)
        .Doc("A point of this object's local space in world space, and back");
    t.Method("InverseTransformPoint", &Transform::InverseTransformPoint).Args({"world"});
}

}  // namespace cs
