#pragma once

#include "engine/Component.h"

namespace cs {

// The root of a UI tree: graphics draw and take pointer input only under an
// enabled canvas. A canvas on a root object is a screen-space overlay: its
// rectangle is the screen (lower-left corner at the origin), refitted when it
// is enabled, after every frame's updates and before every ray cast; an
// enabled CanvasScaler on its object sets its scale (screen pixels per UI
// unit), and its size in UI units is the screen's over that scale. Canvases
// draw in order of sortingOrder; a nested canvas shares its parent's order
// unless it overrides sorting.
class Canvas final : public Component {
    CS_OBJECT(Canvas)

    int GetSortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }
    bool OverridesSorting() const { return _overrideSorting; }
    void SetOverrideSorting(bool v) { _overrideSorting = v; }
    bool IsRootCanvas() const;

    // Screen pixels per UI unit: the scaler's for a root canvas (1 without an enabled one), the
    // root's scale for a nested one.
    float GetScaleFactor() const;
    // Sizes a root canvas to the screen at its scale; does nothing for a nested one.
    void FitToScreen();

    void OnEnable() override { FitToScreen(); }
    void LateUpdate() override { FitToScreen(); }

private:
    int _sortingOrder = 0;
    bool _overrideSorting = false;
};

}  // namespace cs
