#pragma once

#include "engine/Component.h"
#include "engine/ui/TextAnchor.h"

namespace cs {

// Lays out the active children left to right inside the padded rectangle,
// `spacing` apart, after every frame's updates (or at once with LayoutNow).
// Each child keeps its height and its width, unless controlChildWidth is
// set: then a child with a Text takes the text's preferred width. The row
// and each child sit in the padded rectangle as the child alignment says.
// Children are given top-left anchors (their pivots are kept).
class HorizontalLayoutGroup final : public Component {
    CS_OBJECT(HorizontalLayoutGroup)

    float GetSpacing() const { return _spacing; }
    void SetSpacing(float v) { _spacing = v; }
    TextAnchor GetChildAlignment() const { return _childAlignment; }
    void SetChildAlignment(TextAnchor a) { _childAlignment = a; }
    bool ControlsChildWidth() const { return _controlChildWidth; }
    void SetControlChildWidth(bool v) { _controlChildWidth = v; }
    // Left, right, top and bottom padding.
    void SetPadding(float left, float right, float top, float bottom);

    // The row's width with padding: what the group would need to hold it.
    float GetPreferredWidth() const;
    void LayoutNow();
    void LateUpdate() override { LayoutNow(); }

private:
    float ChildWidth(const SceneObject& child) const;

    float _spacing = 0;
    float _paddingLeft = 0;
    float _paddingRight = 0;
    float _paddingTop = 0;
    float _paddingBottom = 0;
    TextAnchor _childAlignment = TextAnchor::UpperLeft;
    bool _controlChildWidth = false;
};

}  // namespace cs
