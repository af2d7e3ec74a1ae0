#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace cs {

// Clips everything under its object to its rectangle: graphics outside it
// are not hit by pointer input (and a renderer does not draw them), as in
// the viewport of a scroll view.
class RectMask final : public Component {
    CS_OBJECT(RectMask)

    // Whether a screen point is outside some enabled mask above or on `object`.
    static bool IsClipped(const SceneObject& object, Vector2 screen);
};

}  // namespace cs
