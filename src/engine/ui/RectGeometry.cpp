/*
 * Maps points, rectangles and movements between screen, world and local space, treating a screen
 * pixel as a world point at z 0 and dropping z from the results.
 */
#include "engine/ui/RectGeometry.h"

#include <algorithm>

#include "engine/Transform.h"

namespace cs {

namespace {
Vector2 WorldToSpace(const Transform* space, Vector3 world) {
    const Vector3 p = space ? space->InverseTransformPoint(world) : world;
    return {p.x, p.y};
}
}  // namespace

Vector2 RectGeometry::ToLocal(const Transform& t, Vector2 screen) {
    const Vector3 local = t.InverseTransformPoint({screen.x, screen.y, 0});
    return {local.x, local.y};
}

bool RectGeometry::Contains(const Transform& t, Vector2 screen) {
    const Vector3 scale = t.GetLossyScale();
    // A zero scale has no inverse, so this test must come before ToLocal.
    if (scale.x == 0 || scale.y == 0) return false;
    return t.GetRect().Contains(ToLocal(t, screen));
}

Rect RectGeometry::BoundsIn(const Transform& t, const Transform* space) {
    const Rect r = t.GetRect();
    const Vector2 corners[4] = {
        {r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}};
    Vector2 lo{}, hi{};
    for (int i = 0; i < 4; ++i) {
        const Vector2 p = WorldToSpace(space, t.TransformPoint({corners[i].x, corners[i].y, 0}));
        // The first corner seeds both extremes; starting from zero would pull the origin into the
        // box. All four corners are needed because rotation can make any of them the outermost.
        lo = i == 0 ? p : Vector2{std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = i == 0 ? p : Vector2{std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

Vector2 RectGeometry::ConvertDelta(const Transform& from, const Transform* to, Vector2 delta) {
    // Subtracting the mapped origin cancels translation, so only rotation and scale affect the
    // movement.
    const Vector3 a = from.TransformPoint({0, 0, 0});
    const Vector3 b = from.TransformPoint({delta.x, delta.y, 0});
    return WorldToSpace(to, b) - WorldToSpace(to, a);
}

}  // namespace cs
