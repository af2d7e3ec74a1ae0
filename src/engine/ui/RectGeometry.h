#pragma once

#include "engine/Math.h"

namespace cs {

class Transform;

// Rectangle geometry of the UI. World space of the UI is screen space: pixels
// with the origin at the lower-left corner of the screen (root canvases are
// sized to the screen and placed there).
class RectGeometry {
public:
    // A screen point in the transform's local space.
    static Vector2 ToLocal(const Transform& t, Vector2 screen);
    // Whether the transform's rectangle holds the screen point. A rectangle
    // scaled to nothing on either axis holds no point.
    static bool Contains(const Transform& t, Vector2 screen);
    // The bounding box of the transform's rectangle in the local space of
    // `space` (nullptr: world space).
    static Rect BoundsIn(const Transform& t, const Transform* space);
    // A movement expressed in `from`'s local space, expressed in `to`'s (nullptr: world).
    static Vector2 ConvertDelta(const Transform& from, const Transform* to, Vector2 delta);
};

}  // namespace cs
