#pragma once

#include "engine/Component.h"

namespace cs {

// Alpha and input settings for an object and everything under it. The
// effective values combine every enabled group from the object up to the
// root, stopping after a group that ignores its parent groups: alphas
// multiply, interactable and blocksRaycasts must hold in all of them.
class CanvasGroup final : public Component {
    CS_OBJECT(CanvasGroup)

    float GetAlpha() const { return _alpha; }
    void SetAlpha(float alpha);
    bool IsInteractable() const { return _interactable; }
    void SetInteractable(bool v) { _interactable = v; }
    bool BlocksRaycasts() const { return _blocksRaycasts; }
    void SetBlocksRaycasts(bool v) { _blocksRaycasts = v; }
    bool IgnoresParentGroups() const { return _ignoreParentGroups; }
    void SetIgnoreParentGroups(bool v) { _ignoreParentGroups = v; }

    // The combined values for an object (1 / true when no group applies).
    static float AlphaOf(const SceneObject& object);
    static bool InteractableOf(const SceneObject& object);
    static bool BlocksRaycastsOf(const SceneObject& object);

private:
    float _alpha = 1;
    bool _interactable = true;
    bool _blocksRaycasts = true;
    bool _ignoreParentGroups = false;
};

}  // namespace cs
