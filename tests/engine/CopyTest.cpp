/*
 * Builds small trees of scene objects, copies them with Instantiate and checks what arrives in the
 * copy. A pointer or handle to something within the copied tree must lead to its counterpart
 * there, while one to an object elsewhere must stay as it is. Linker also notes in Awake what it
 * could see at that moment, so a test can tell whether the fields were filled before the copy
 * woke.
 */
#include <gtest/gtest.h>

#include "engine/Component.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "support/EngineFixture.h"

namespace cs::test {

// A component whose fields point at other objects, inside and outside the copied tree.
class Linker : public Component {
    CS_OBJECT(Linker)
    SceneObject* target = nullptr;
    Handle<Component> buddy;
    std::vector<SceneObject*> many;
    std::string label;
    int woke = 0;
    // Stays -1 until Awake runs, so a Linker that woke with an empty label (0) differs from one
    // that never woke.
    int labelAtWake = -1;
    void Awake() override {
        ++woke;
        labelAtWake = static_cast<int>(label.size());
    }
};
// woke and labelAtWake are not registered: they are what an instance observes about itself, not
// data to carry over.
CS_REFLECT(Linker, "Test.Linker") {
    t.Base<Component>();
    t.Field("target", &Linker::target);
    t.Field("buddy", &Linker::buddy);
    t.Field("many", &Linker::many);
    t.Field("label", &Linker::label);
}

using CopyTest = EngineTest;

TEST_F(CopyTest, ReferencesInsideTheCopyAreRemappedAndOutsideOnesKept) {
    SceneObject& outside = engine->CreateObject("outside");
    SceneObject& tpl = engine->CreateObject("template");
    // Must come before the Linkers are added, because root.woke is expected to be 0 at the end.
    tpl.SetActive(false);
    SceneObject& child = engine->CreateObject("child", &tpl);
    SceneObject& hidden = engine->CreateObject("hidden", &child);
    hidden.SetActive(false);
    Linker& root = tpl.AddComponent<Linker>();
    Linker& inner = child.AddComponent<Linker>();
    root.target = &child;
    root.buddy = Handle<Component>(&inner);
    root.many = {&child, &outside, &tpl};
    root.label = "root";
    inner.target = &outside;
    // The two buddy handles form a cycle, so whichever Linker is copied first refers to one whose
    // copy may not exist yet.
    inner.buddy = Handle<Component>(&root);
    inner.SetEnabled(false);
    child.GetTransform().SetAnchoredPosition({3, 4});
    child.GetTransform().SetSizeDelta({30, 40});

    SceneObject& host = engine->CreateObject("host");
    SceneObject& copy = engine->Instantiate(tpl, &host);
    EXPECT_EQ(copy.GetParent(), &host);
    EXPECT_FALSE(copy.IsActiveSelf()) << "the copy keeps the source's active flag";
    // The copy starts inactive like its source, and this activation gives the one wake counted
    // below.
    copy.SetActive(true);

    auto* copyRoot = copy.GetComponent<Linker>();
    SceneObject* copyChild = copy.Find("child");
    ASSERT_TRUE(copyRoot && copyChild);
    auto* copyInner = copyChild->GetComponent<Linker>();
    ASSERT_NE(copyInner, nullptr);
    EXPECT_NE(copyRoot, &root);
    EXPECT_EQ(copyRoot->target, copyChild);
    EXPECT_EQ(copyRoot->buddy.Get(), copyInner);
    EXPECT_EQ(copyRoot->many, (std::vector<SceneObject*>{copyChild, &outside, &copy}));
    EXPECT_EQ(copyRoot->label, "root");
    EXPECT_EQ(copyRoot->labelAtWake, 4) << "fields are set before the copy wakes";
    EXPECT_EQ(copyInner->target, &outside) << "a reference outside the tree is kept";
    EXPECT_EQ(copyInner->buddy.Get(), copyRoot);
    EXPECT_FALSE(copyInner->IsEnabled());
    EXPECT_EQ(copyChild->GetTransform().GetAnchoredPosition(), (Vector2{3, 4}));
    EXPECT_EQ(copyChild->GetTransform().GetSizeDelta(), (Vector2{30, 40}));
    ASSERT_NE(copy.Find("child/hidden"), nullptr);
    EXPECT_FALSE(copy.Find("child/hidden")->IsActiveSelf());
    EXPECT_EQ(root.woke, 0) << "the inactive template never woke";
    EXPECT_EQ(copyRoot->woke, 1);
}

TEST_F(CopyTest, CopyingALiveObjectLeavesTheSourceAlone) {
    SceneObject& src = engine->CreateObject("src");
    Linker& l = src.AddComponent<Linker>();
    // The root of the copied tree counts as inside it, so this self-reference must become &copy.
    l.target = &src;
    SceneObject& copy = engine->Instantiate(src);
    Step();
    EXPECT_EQ(copy.GetScene(), engine->GetActiveScene());
    EXPECT_EQ(copy.GetComponent<Linker>()->target, &copy);
    EXPECT_EQ(l.target, &src);
    EXPECT_EQ(l.woke, 1);
}

}  // namespace cs::test
