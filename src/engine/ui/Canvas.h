#pragma once

#include "engine/Component.h"

namespace cs {

// The root of a UI tree: graphics draw and take pointer input only under an
// enabled canvas. A canvas on a root object is a screen-space overlay: its
// rectangle is the screen (lower-left corner at the origin), refitted when it
// is enabled, after every frame's updates and before every ray cast. Canvases
// draw in order of sortingOrder; a nested canvas shares its parent's order
// unless it overrides sorting.
class Canvas final : public Component {
    CS_OBJECT(Canvas)

    int GetSortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }
    bool OverridesSorting() const { return _overrideSorting; }
    void SetOverrideSorting(bool v) { _overrideSorting = v; }
    bool IsRootCanvas() const;

    // Sizes a root canvas to the screen; does nothing for a nested one.
    void FitToScreen();

    void OnEnable() override { FitToScreen(); }
    void LateUpdate() override { FitToScreen(); }

private:
    int _sortingOrder = 0;
    bool _overrideSorting = false;
};

}  // namespace cs
