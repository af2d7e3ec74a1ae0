#pragma once

#include <vector>

#include "engine/Math.h"

namespace cs {

class Graphic;

// Finds the graphics of the current engine's scenes in drawing order and the
// ones under a screen point. Draw order: by canvas sortingOrder, then by
// hierarchy order (scenes, roots, then depth-first: a later sibling, or a
// child, draws over what comes before it). Only enabled graphics on active
// objects under an enabled canvas draw; a disabled canvas hides its tree.
class UiRaycaster {
public:
    // Back to front. Refits root canvases to the screen on the way.
    static std::vector<Graphic*> DrawList();
    // Front to back: the raycast targets whose rectangle holds the point,
    // leaving out those under a canvas group that does not block raycasts and
    // those clipped by a rect mask.
    static std::vector<Graphic*> Raycast(Vector2 screen);
};

}  // namespace cs
