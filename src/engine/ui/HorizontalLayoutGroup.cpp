/*
 * Places a row of children by measuring it first and then walking it from left to right. LayoutNow
 * takes the row's width from GetPreferredWidth, uses the alignment to share out the free space,
 * and writes each child's anchors, size and position. Both methods pick their children with
 * ActiveChildren and size them with ChildWidth, so the measured row and the placed one agree.
 */
#include "engine/ui/HorizontalLayoutGroup.h"

#include <vector>

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Text.h"

namespace cs {

namespace {
std::vector<SceneObject*> ActiveChildren(const SceneObject& o) {
    std::vector<SceneObject*> children;
    // Children being destroyed are skipped too, so the row closes up while they are still listed
    // under the parent.
    for (const auto& c : o.Children())
        if (c->IsActiveSelf() && !c->IsDestroying()) children.push_back(c.get());
    return children;
}
}  // namespace

void HorizontalLayoutGroup::SetPadding(float left, float right, float top, float bottom) {
    _paddingLeft = left;
    _paddingRight = right;
    _paddingTop = top;
    _paddingBottom = bottom;
}

float HorizontalLayoutGroup::ChildWidth(const SceneObject& child) const {
    if (_controlChildWidth)
        if (const Text* text = child.GetComponent<Text>()) return text->GetPreferredWidth();
    return child.GetTransform().GetSize().x;
}

float HorizontalLayoutGroup::GetPreferredWidth() const {
    const std::vector<SceneObject*> children = ActiveChildren(GetSceneObject());
    float width = _paddingLeft + _paddingRight;
    // The spacing goes between children only: widths 50 and 70 with spacing 10 and padding 10 on
    // both sides give 20 + 50 + 10 + 70 = 150.
    for (size_t i = 0; i < children.size(); ++i) width += ChildWidth(*children[i]) + (i > 0 ? _spacing : 0);
    return width;
}

void HorizontalLayoutGroup::LayoutNow() {
    const Rect r = GetTransform().GetRect();
    const std::vector<SceneObject*> children = ActiveChildren(GetSceneObject());
    const float innerWidth = r.width - _paddingLeft - _paddingRight;
    const float innerHeight = r.height - _paddingTop - _paddingBottom;
    const float rowWidth = GetPreferredWidth() - _paddingLeft - _paddingRight;
    // In a group 200 wide, that row leaves 180 - 130 = 50 free; an AnchorX of 0.5 starts it at 10
    // + 25 = 35. A row too wide makes the difference negative, which moves the start left unless
    // AnchorX is 0.
    float x = _paddingLeft + (innerWidth - rowWidth) * AnchorX(_childAlignment);
    for (SceneObject* child : children) {
        Transform& t = child->GetTransform();
        // Read before the anchors below change, as a stretched child's size depends on them.
        const Vector2 size{ChildWidth(*child), t.GetSize().y};
        const Vector2 pivot = t.GetPivot();
        t.SetAnchorMin({0, 1});
        t.SetAnchorMax({0, 1});
        t.SetSizeDelta(size);
        // Measured down from the top edge: the free height above the child.
        const float above = _paddingTop + (innerHeight - size.y) * (1 - AnchorY(_childAlignment));
        // The position is that of the pivot, with y negative below the top edge: 5 above, height
        // 40 and pivot y 0.5 give -5 - 20 = -25.
        t.SetAnchoredPosition({x + size.x * pivot.x, -above - size.y * (1 - pivot.y)});
        x += size.x + _spacing;
    }
}

CS_REFLECT(HorizontalLayoutGroup, "HorizontalLayoutGroup", "Lays out the active children in a row") {
    t.Base<Component>();
    t.Field("_spacing", &HorizontalLayoutGroup::_spacing);
    t.Field("_paddingLeft", &HorizontalLayoutGroup::_paddingLeft);
    t.Field("_paddingRight", &HorizontalLayoutGroup::_paddingRight);
    t.Field("_paddingTop", &HorizontalLayoutGroup::_paddingTop);
    t.Field("_paddingBottom", &HorizontalLayoutGroup::_paddingBottom);
    t.Field("_childAlignment", &HorizontalLayoutGroup::_childAlignment);
    t.Field("_controlChildWidth", &HorizontalLayoutGroup::_controlChildWidth);
    t.Property("spacing", &HorizontalLayoutGroup::GetSpacing, &HorizontalLayoutGroup::SetSpacing);
    t.Property("childAlignment", &HorizontalLayoutGroup::GetChildAlignment,
               &HorizontalLayoutGroup::SetChildAlignment);
    t.Property("controlChildWidth", &HorizontalLayoutGroup::ControlsChildWidth,
               &HorizontalLayoutGroup::SetControlChildWidth);
    t.Property("preferredWidth", &HorizontalLayoutGroup::GetPreferredWidth)
        .Doc("The row's width with padding: what the group would need to hold it");
    t.Method("SetPadding", &HorizontalLayoutGroup::SetPadding).Doc("Left, right, top and bottom padding");
    t.Method("LayoutNow", &HorizontalLayoutGroup::LayoutNow);
}

}  // namespace cs
