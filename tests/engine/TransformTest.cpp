/*
 * Checks the geometry and the tree of scene objects: rectangles derived from anchors, pivot and
 * parent size, positions carried through parent scale and rotation, and sibling order, lookups and
 * reparenting. The tests build small hierarchies through the fixture's engine and compare with
 * values worked out by hand.
 */
#include <gtest/gtest.h>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "support/EngineFixture.h"

namespace cs::test {

class TransformTest : public EngineTest {
protected:
    // Allows for float rounding after trigonometry and chained transforms. Values compared with
    // EXPECT_EQ are expected to come out exact.
    static void Near(Vector3 a, Vector3 b) {
        EXPECT_NEAR(a.x, b.x, 1e-4);
        EXPECT_NEAR(a.y, b.y, 1e-4);
        EXPECT_NEAR(a.z, b.z, 1e-4);
    }
};

TEST_F(TransformTest, RectangleFollowsAnchorsPivotAndParentSize) {
    SceneObject& parent = engine->CreateObject("parent");
    parent.GetTransform().SetSizeDelta({200, 100});
    SceneObject& child = engine->CreateObject("child", &parent);
    Transform& t = child.GetTransform();

    // Stretched over the parent with 10-unit margins.
    t.SetAnchorMin({0, 0});
    t.SetAnchorMax({1, 1});
    t.SetOffsetMin({10, 10});
    t.SetOffsetMax({-10, -10});
    // The parent is 200 by 100 and 10 units go on each side: 200 - 20 = 180 and 100 - 20 = 80. The
    // size delta is the size minus the anchored area, hence -20 on both axes.
    EXPECT_EQ(t.GetSize(), (Vector2{180, 80}));
    EXPECT_EQ(t.GetSizeDelta(), (Vector2{-20, -20}));
    EXPECT_EQ(t.GetOffsetMin(), (Vector2{10, 10}));
    Near(t.GetLocalPosition(), {0, 0, 0});

    // Anchored to the top-left corner, pivot at its own top-left.
    t.SetAnchorMin({0, 1});
    t.SetAnchorMax({0, 1});
    t.SetPivot({0, 1});
    t.SetSizeDelta({50, 20});
    t.SetAnchoredPosition({5, -5});
    // Local positions count from the parent's centred pivot, so its top-left corner is (-100, 50).
    // Adding the anchored position (5, -5) gives (-95, 45).
    Near(t.GetLocalPosition(), {-95, 45, 0});
    // The rectangle is relative to the object's own pivot. With the pivot on the top edge, a
    // height of 20 reaches from y = -20 up to 0.
    EXPECT_EQ(t.GetRect(), (Rect{0, -20, 50, 20}));
}

TEST_F(TransformTest, WorldPositionThroughScaleRotationAndReparenting) {
    SceneObject& a = engine->CreateObject("a");
    a.GetTransform().SetLocalPosition({10, 0, 0});
    a.GetTransform().SetLocalScale({2, 2, 1});
    a.GetTransform().SetLocalEulerAngles({0, 0, 90});
    SceneObject& b = engine->CreateObject("b", &a);
    b.GetTransform().SetLocalPosition({1, 0, 0});
    // Scale applies first, then rotation, then translation: (1, 0) becomes (2, 0), turns by 90
    // degrees to (0, 2) and moves by (10, 0) to (10, 2).
    Near(b.GetTransform().GetPosition(), {10, 2, 0});
    EXPECT_EQ(b.GetTransform().GetLossyScale(), (Vector3{2, 2, 1}));

    b.SetParent(nullptr);  // keeps its world position
    Near(b.GetTransform().GetPosition(), {10, 2, 0});
    b.SetParent(&a, false);  // keeps its local position
    // While b had no parent its local position equalled its world position, so (10, 2) is what is
    // kept.
    Near(b.GetTransform().GetLocalPosition(), {10, 2, 0});
    Near(a.GetTransform().InverseTransformPoint(a.GetTransform().TransformPoint({3, 4, 0})), {3, 4, 0});
}

TEST_F(TransformTest, HierarchyOrderAndLookups) {
    SceneObject& root = engine->CreateObject("Canvas");
    SceneObject& panel = engine->CreateObject("Panel", &root);
    SceneObject& x = engine->CreateObject("x", &panel);
    SceneObject& y = engine->CreateObject("y", &panel);
    SceneObject& z = engine->CreateObject("z", &panel);
    // The order goes from x, y, z to z, x, y here, then to z, y, x when x moves last, and to y, z,
    // x when y takes index 0.
    z.SetAsFirstSibling();
    EXPECT_EQ(z.GetSiblingIndex(), 0);
    EXPECT_EQ(y.GetSiblingIndex(), 2);
    x.SetAsLastSibling();
    EXPECT_EQ(panel.GetChild(2), &x);
    y.SetSiblingIndex(0);
    EXPECT_EQ(panel.GetChild(0), &y);

    EXPECT_EQ(root.Find("Panel/x"), &x);
    EXPECT_EQ(root.Find("Panel/none"), nullptr);
    EXPECT_EQ(engine->Find("Canvas/Panel/y"), &y);
    // A bare name is found at any depth, whereas a path is followed from its first element down.
    EXPECT_EQ(engine->Find("z"), &z);
    EXPECT_EQ(x.GetPath(), "Canvas/Panel/x");
    panel.SetActive(false);
    EXPECT_EQ(engine->Find("z"), nullptr) << "lookups from the engine see active objects only";
    EXPECT_EQ(root.Find("Panel/z"), &z) << "paths below an object include inactive ones";

    x.SetParent(&x);  // refused: an object cannot be its own parent
    EXPECT_EQ(x.GetParent(), &panel);
    // Accepting this would close a loop, with panel and y each above the other. A refused call
    // leaves the old parent in place.
    panel.SetParent(&y);  // refused: nor a child of its descendant
    EXPECT_EQ(panel.GetParent(), &root);
}

}  // namespace cs::test
