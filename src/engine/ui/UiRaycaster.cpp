/*
 * Walks the scene trees to list UI graphics from back to front, and tests that list from the top
 * down to find what lies under a screen point. DrawList has Collect gather graphics with the
 * sorting order they inherit, then sorts them; Raycast calls DrawList afresh each time, so nothing
 * is cached between calls.
 */
#include "engine/ui/UiRaycaster.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectGeometry.h"
#include "engine/ui/RectMask.h"

namespace cs {

namespace {
struct Drawn {
    Graphic* graphic;
    int sortingOrder;
};

// Recursive, with underCanvas and sortingOrder passed by value so that a canvas affects only its
// own subtree, not later siblings.
void Collect(SceneObject& o, bool underCanvas, int sortingOrder, std::vector<Drawn>& out) {
    if (!o.IsActiveInHierarchy() || o.IsDestroying()) return;
    if (auto* canvas = o.GetComponent<Canvas>()) {
        if (!canvas->IsEnabled()) return;
        if (canvas->IsRootCanvas()) canvas->FitToScreen();
        // A nested canvas without its own sorting keeps the inherited order: under a root canvas
        // of order 5 its graphics still get 5.
        if (canvas->IsRootCanvas() || canvas->OverridesSorting()) sortingOrder = canvas->GetSortingOrder();
        underCanvas = true;
    }
    if (underCanvas) {
        for (const auto& c : o.Components()) {
            auto* g = dynamic_cast<Graphic*>(c.get());
            if (g && g->IsActiveAndEnabled() && !g->IsDestroying()) out.push_back({g, sortingOrder});
        }
    }
    for (size_t i = 0; i < o.GetChildCount(); ++i) Collect(*o.GetChild(i), underCanvas, sortingOrder, out);
}
}  // namespace

std::vector<Graphic*> UiRaycaster::DrawList() {
    std::vector<Drawn> drawn;
    Engine& engine = Engine::Current();
    std::vector<Scene*> scenes{&engine.KeepAliveScene()};
    for (Scene* s : engine.GetScenes()) scenes.push_back(s);
    for (Scene* scene : scenes)
        for (const auto& root : scene->Roots()) Collect(*root, false, 0, drawn);
    // Must be stable: graphics of equal sortingOrder keep the hierarchy order in which Collect
    // found them.
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const Drawn& a, const Drawn& b) { return a.sortingOrder < b.sortingOrder; });
    std::vector<Graphic*> list;
    list.reserve(drawn.size());
    for (const Drawn& d : drawn) list.push_back(d.graphic);
    return list;
}

std::vector<Graphic*> UiRaycaster::Raycast(Vector2 screen) {
    std::vector<Graphic*> hits;
    const std::vector<Graphic*> drawn = DrawList();
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        Graphic* g = *it;
        const SceneObject& o = g->GetSceneObject();
        if (g->IsRaycastTarget() && RectGeometry::Contains(g->GetTransform(), screen) &&
            CanvasGroup::BlocksRaycastsOf(o) && !RectMask::IsClipped(o, screen))
            hits.push_back(g);
    }
    return hits;
}

}  // namespace cs
