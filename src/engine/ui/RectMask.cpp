/*
 * Tests a screen point against the enabled masks on an object and its ancestors; lying outside one
 * of them is enough to be clipped.
 */
#include "engine/ui/RectMask.h"

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/RectGeometry.h"

namespace cs {

bool RectMask::IsClipped(const SceneObject& object, Vector2 screen) {
    for (const SceneObject* o = &object; o; o = o->GetParent()) {
        const auto* mask = o->GetComponent<RectMask>();
        // A disabled mask is skipped, and the walk goes on to the parent.
        if (mask && mask->IsEnabled() && !RectGeometry::Contains(o->GetTransform(), screen)) return true;
    }
    return false;
}

CS_REFLECT(RectMask, "RectMask", "Clips everything under its object to its rectangle") {
    t.Base<Component>();
}

}  // namespace cs
