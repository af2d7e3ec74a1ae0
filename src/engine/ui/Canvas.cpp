#include "engine/ui/Canvas.h"

#include "engine/Device.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace cs {

bool Canvas::IsRootCanvas() const {
    return GetSceneObject().GetParent() == nullptr;
}

void Canvas::FitToScreen() {
    if (!IsRootCanvas()) return;
    Transform& t = GetTransform();
    const Vector2 size{static_cast<float>(Device::ScreenWidth()), static_cast<float>(Device::ScreenHeight())};
    t.SetSizeDelta(size);
    t.SetAnchoredPosition(size * t.GetPivot());
    t.SetLocalScale({1, 1, 1});
    t.SetLocalEulerAngles({});
}

CS_REFLECT(Canvas, "Canvas") {
    t.Base<Component>();
    t.Field("_sortingOrder", &Canvas::_sortingOrder);
    t.Field("_overrideSorting", &Canvas::_overrideSorting);
    t.Property("sortingOrder", &Canvas::GetSortingOrder, &Canvas::SetSortingOrder);
    t.Property("overrideSorting", &Canvas::OverridesSorting, &Canvas::SetOverrideSorting);
    t.Property("isRootCanvas", &Canvas::IsRootCanvas);
    t.Method("FitToScreen", &Canvas::FitToScreen);
}

}  // namespace cs
