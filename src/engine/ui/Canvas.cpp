/*
 * Fits a root canvas to the screen and reports its scale. FitToScreen takes the scale from
 * GetScaleFactor, which asks an enabled CanvasScaler on the same object, and writes it with the
 * size and position into the transform. A nested canvas is not fitted; it reads its scale back
 * from the root's transform, so the number it gives is the one last written there.
 */
#include "engine/ui/Canvas.h"

#include "engine/Device.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/CanvasScaler.h"

namespace cs {

bool Canvas::IsRootCanvas() const {
    return GetSceneObject().GetParent() == nullptr;
}

float Canvas::GetScaleFactor() const {
    if (!IsRootCanvas()) {
        const SceneObject* root = &GetSceneObject();
        while (root->GetParent()) root = root->GetParent();
        return root->GetTransform().GetLocalScale().x;
    }
    const auto* scaler = GetSceneObject().GetComponent<CanvasScaler>();
    if (!scaler || !scaler->IsEnabled()) return 1;
    return scaler->ScaleFor(
        {static_cast<float>(Device::ScreenWidth()), static_cast<float>(Device::ScreenHeight())});
}

void Canvas::FitToScreen() {
    if (!IsRootCanvas()) return;
    Transform& t = GetTransform();
    const Vector2 screen{static_cast<float>(Device::ScreenWidth()),
                         static_cast<float>(Device::ScreenHeight())};
    // ScaleFor returns a positive finite value, so the division below holds. At 1920 by 1080 and
    // scale 1.5 the size becomes 1280 by 720 units, and with a pivot of (0.5, 0.5) the position is
    // (960, 540) in pixels.
    const float scale = GetScaleFactor();
    // The rectangle in UI units covers the screen once scaled; its lower-left corner at the origin.
    t.SetSizeDelta(screen * (1 / scale));
    t.SetAnchoredPosition(screen * t.GetPivot());
    t.SetLocalScale({scale, scale, scale});
    t.SetLocalEulerAngles({});
}

CS_REFLECT(Canvas, "Canvas",
           "The root of a UI tree: graphics draw and take input only under an enabled canvas") {
    t.Base<Component>();
    t.Field("_sortingOrder", &Canvas::_sortingOrder);
    t.Field("_overrideSorting", &Canvas::_overrideSorting);
    t.Property("sortingOrder", &Canvas::GetSortingOrder, &Canvas::SetSortingOrder);
    t.Property("overrideSorting", &Canvas::OverridesSorting, &Canvas::SetOverrideSorting);
    t.Property("isRootCanvas", &Canvas::IsRootCanvas);
    t.Property("scaleFactor", &Canvas::GetScaleFactor)
        .Doc(
            "Screen pixels per UI unit: the scaler's for a root canvas (1 without an enabled one), the "
            "root's scale for a nested one");
    t.Method("FitToScreen", &Canvas::FitToScreen)
        .Doc("Sizes a root canvas to the screen at its scale; does nothing for a nested one");
}

}  // namespace cs
