/*
 * Works out the alpha and input state an object gets from the groups on it and above it. The three
 * static queries share ForEachGroup, which walks from the object towards the root, and each folds
 * the visited groups into a start value of 1 or true. Nothing is cached, so a change to a group or
 * to the parent chain shows in the next query.
 */
#include "engine/ui/CanvasGroup.h"

#include <algorithm>
#include <cmath>

#include "engine/Reflect.h"
#include "engine/SceneObject.h"

namespace cs {

namespace {
// Calls `visit` for every enabled group that applies to `object`, nearest first.
template <class Fn>
void ForEachGroup(const SceneObject& object, Fn visit) {
    for (const SceneObject* o = &object; o; o = o->GetParent()) {
        bool stop = false;
        for (const auto& c : o->Components()) {
            auto* group = dynamic_cast<const CanvasGroup*>(c.get());
            if (!group || !group->IsEnabled()) continue;
            visit(*group);
            stop = stop || group->IgnoresParentGroups();
        }
        // Tested only after the whole object is seen, so a second group on the same object still
        // counts.
        if (stop) return;
    }
}
}  // namespace

void CanvasGroup::SetAlpha(float alpha) {
    // std::clamp would let NaN through, so it is dropped and the old alpha stays.
    if (std::isnan(alpha)) return;
    _alpha = std::clamp(alpha, 0.0f, 1.0f);
}

float CanvasGroup::AlphaOf(const SceneObject& object) {
    float alpha = 1;
    // Groups of 0.5 and 0.4 give 0.2.
    ForEachGroup(object, [&](const CanvasGroup& g) { alpha *= g._alpha; });
    return std::clamp(alpha, 0.0f, 1.0f);
}

bool CanvasGroup::InteractableOf(const SceneObject& object) {
    bool all = true;
    ForEachGroup(object, [&](const CanvasGroup& g) { all = all && g._interactable; });
    return all;
}

bool CanvasGroup::BlocksRaycastsOf(const SceneObject& object) {
    bool all = true;
    ForEachGroup(object, [&](const CanvasGroup& g) { all = all && g._blocksRaycasts; });
    return all;
}

CS_REFLECT(CanvasGroup, "CanvasGroup", "Alpha and input settings for an object and everything under it") {
    t.Base<Component>();
    t.Field("_alpha", &CanvasGroup::_alpha);
    t.Field("_interactable", &CanvasGroup::_interactable);
    t.Field("_blocksRaycasts", &CanvasGroup::_blocksRaycasts);
    t.Field("_ignoreParentGroups", &CanvasGroup::_ignoreParentGroups);
    t.Property("alpha", &CanvasGroup::GetAlpha, &CanvasGroup::SetAlpha);
    t.Property("interactable", &CanvasGroup::IsInteractable, &CanvasGroup::SetInteractable);
    t.Property("blocksRaycasts", &CanvasGroup::BlocksRaycasts, &CanvasGroup::SetBlocksRaycasts);
    t.Property("ignoreParentGroups", &CanvasGroup::IgnoresParentGroups, &CanvasGroup::SetIgnoreParentGroups);
}

}  // namespace cs
