/*
 * Checks the way from raw pointer, touch and text input to the UI: which object is hit, which
 * handler gets the event, and what buttons, input fields and scroll views do with it. Tests queue
 * input through input(), and Step() then applies it, finds the topmost hit and passes events up to
 * the nearest object that handles them. UiProbe components write the events they receive into one
 * shared list, and Take() empties it, so each check sees only what happened since the last.
 * Positions are in pixels from the lower-left corner.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Reflect.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerHandler.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/UiFixture.h"

namespace cs::test {

namespace {
// Shared by all probes and kept between tests, so the fixture clears it before each one.
std::vector<std::string> gEvents;
}

// Notes every pointer event it takes as "<object>.<event>".
class UiProbe : public Component, public PointerHandler {
    CS_OBJECT(UiProbe)
    uint32_t mask = ~0u;
    // An event whose bit is missing is not taken here and goes on to an ancestor. The default mask
    // has every bit set.
    uint32_t HandledEvents() const override { return mask; }
    void OnPointerEnter(const PointerEventData&) override { Note("enter"); }
    void OnPointerExit(const PointerEventData&) override { Note("exit"); }
    void OnPointerDown(const PointerEventData&) override { Note("down"); }
    void OnPointerUp(const PointerEventData&) override { Note("up"); }
    void OnPointerClick(const PointerEventData&) override { Note("click"); }
    void OnBeginDrag(const PointerEventData&) override { Note("beginDrag"); }
    void OnDrag(const PointerEventData&) override { Note("drag"); }
    void OnEndDrag(const PointerEventData&) override { Note("endDrag"); }
    void OnSelect(const PointerEventData&) override { Note("select"); }
    void OnDeselect(const PointerEventData&) override { Note("deselect"); }
    void OnUpdateSelected(const PointerEventData&) override { Note("updateSelected"); }
    void OnSubmit(const PointerEventData&) override { Note("submit"); }

private:
    // Entries carry the name of the object the probe sits on, so objects that share a test need
    // different names.
    void Note(const char* what) { gEvents.push_back(GetSceneObject().GetName() + "." + what); }
};
CS_REFLECT(UiProbe, "Test.UiProbe") {
    t.Base<Component>();
}

using ::testing::ElementsAre;
using E = PointerEventType;

class PointerInputTest : public UiTest {
protected:
    PointerInputTest() { gEvents.clear(); }
    // Returns the collected events and leaves the list empty in one step.
    std::vector<std::string> Take() { return std::exchange(gEvents, {}); }

    // The listener refers to the caller's variable, not to a copy, so the counter must outlive the
    // button's last click.
    Button& AddCountingButton(SceneObject& o, int& clicks) {
        Button& b = o.AddComponent<Button>();
        b.OnClick().AddListener([&clicks] { ++clicks; });
        return b;
    }
};

TEST_F(PointerInputTest, OnlyTheTopMostHitTakesTheClick) {
    // `upper` (inside `holder`) covers `lower`; each case changes one thing and
    // says which of the two buttons the click at (150,150) reaches.
    struct Objects {
        SceneObject& lower;
        SceneObject& holder;
        SceneObject& upper;
    };
    struct Case {
        const char* what;
        std::function<void(Objects&)> setup;
        int lowerClicks, upperClicks;
    };
    // The two counts tell three outcomes apart. 0 and 1 means the upper button was hit and
    // clicked. 1 and 0 means the upper one could not be hit, so the click fell through to the
    // lower. 0 and 0 means the upper one took the hit without acting on it, and still kept it from
    // the lower.
    const Case cases[] = {
        {"the later sibling is on top", [](Objects&) {}, 0, 1},
        {"a group that blocks raycasts", [](Objects& o) { o.holder.AddComponent<CanvasGroup>(); }, 0, 1},
        {"a group that does not block raycasts lets the click through",
         [](Objects& o) { o.holder.AddComponent<CanvasGroup>().SetBlocksRaycasts(false); }, 1, 0},
        {"an inactive object is never hit", [](Objects& o) { o.upper.SetActive(false); }, 1, 0},
        {"an object under an inactive parent is never hit", [](Objects& o) { o.holder.SetActive(false); }, 1,
         0},
        {"a non-interactable button takes the hit and does nothing",
         [](Objects& o) { o.upper.GetComponent<Button>()->SetInteractable(false); }, 0, 0},
        {"a group that is not interactable",
         [](Objects& o) { o.holder.AddComponent<CanvasGroup>().SetInteractable(false); }, 0, 0},
        {"a disabled button takes the hit and does nothing",
         [](Objects& o) { o.upper.GetComponent<Button>()->SetEnabled(false); }, 0, 0},
        {"not a raycast target", [](Objects& o) { o.upper.GetComponent<Image>()->SetRaycastTarget(false); },
         1, 0},
        {"a disabled image is not hit", [](Objects& o) { o.upper.GetComponent<Image>()->SetEnabled(false); },
         1, 0},
        {"an object scaled to nothing is not hit",
         [](Objects& o) {
             o.upper.GetTransform().SetLocalScale({0, 1, 1});
         },
         1, 0},
        {"a rect mask clips what lies outside it",
         [](Objects& o) {
             o.holder.AddComponent<RectMask>();
             // The upper panel keeps its 200 x 200 size and would still cover the click point;
             // only the shrunken mask of its parent takes that point away.
             o.holder.GetTransform().SetSizeDelta({20, 20});
         },
         1, 0},
        {"a canvas sorting later wins over hierarchy order",
         [](Objects& o) {
             // The hierarchy still puts `upper` last; the nested canvas with order 5 lifts `lower`
             // above it.
             Canvas& c = o.lower.AddComponent<Canvas>();
             c.SetOverrideSorting(true);
             c.SetSortingOrder(5);
         },
         1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int lowerClicks = 0, upperClicks = 0;
        // Created before the holder, so it is the earlier sibling and lies underneath.
        SceneObject& lower = Panel("lower", 100, 100, 200, 200);
        AddCountingButton(lower, lowerClicks);
        SceneObject& holder = Box("holder", 100, 100, 200, 200);
        // At (0, 0) inside the holder it covers the same pixels as `lower`, 100 to 300 on both
        // axes, so (150, 150) is over both.
        SceneObject& upper = Panel("upper", 0, 0, 200, 200, &holder);
        AddCountingButton(upper, upperClicks);
        Objects objects{lower, holder, upper};
        c.setup(objects);
        Click(150, 150);
        EXPECT_EQ(lowerClicks, c.lowerClicks);
        EXPECT_EQ(upperClicks, c.upperClicks);
        // The upper button goes with its holder. Both trees must be gone before the next row,
        // which builds its own, and before the counters their listeners refer to go out of scope.
        engine->DestroyImmediate(&lower);
        engine->DestroyImmediate(&holder);
    }
}

TEST_F(PointerInputTest, ClickNeedsDownAndUpOnTheSameObject) {
    int aClicks = 0, bClicks = 0;
    AddCountingButton(Panel("a", 100, 100, 100, 100), aClicks);
    AddCountingButton(Panel("b", 400, 100, 100, 100), bClicks);
    input().Press(150, 150);
    // The release lands on the other button, so the one that was pressed gets no click and the one
    // released over was never pressed.
    input().Release(450, 150);
    Step();
    EXPECT_EQ(aClicks + bClicks, 0);
    // A normal click afterwards shows that the broken one left no press behind.
    Click(450, 150);
    EXPECT_EQ(bClicks, 1);
}

TEST_F(PointerInputTest, EnterAndExitFollowThePointerAndPressesBubbleToTheNearestHandler) {
    SceneObject& a = Panel("A", 100, 100, 200, 200);
    SceneObject& inner = Panel("A1", 0, 0, 50, 50, &a);
    SceneObject& b = Panel("B", 500, 100, 100, 100);
    a.AddComponent<UiProbe>();
    // The inner probe asks only for hover events, so presses on it are left to its parent.
    inner.AddComponent<UiProbe>().mask = EventBit(E::Enter) | EventBit(E::Exit);
    b.AddComponent<UiProbe>();

    // A covers 100 to 300 and A1 its lower-left corner, 100 to 150. This point is in A alone;
    // (110, 110) is in both.
    input().Move(250, 250);
    Step();
    EXPECT_THAT(Take(), ElementsAre("A.enter"));
    input().Move(110, 110);
    Step();
    EXPECT_THAT(Take(), ElementsAre("A1.enter")) << "the parent stays hovered";
    Click(110, 110);
    EXPECT_THAT(Take(), ElementsAre("A.down", "A.up", "A.click"))
        << "A1 takes only hover events: the rest goes up to A";
    input().Move(550, 150);
    Step();
    // Leaving goes from the innermost object outwards, and both exits come before the new object
    // is entered.
    EXPECT_THAT(Take(), ElementsAre("A1.exit", "A.exit", "B.enter"));
    input().Move(900, 600);
    Step();
    EXPECT_THAT(Take(), ElementsAre("B.exit"));
}

TEST_F(PointerInputTest, HoverFollowsTheUiMovingUnderAStillPointer) {
    SceneObject& a = Panel("A", 100, 100, 100, 100);
    a.AddComponent<UiProbe>().mask = EventBit(E::Enter) | EventBit(E::Exit);
    input().Move(150, 150);
    Step();
    EXPECT_THAT(Take(), ElementsAre("A.enter"));
    // The pointer stays put from here on: hover is worked out anew each frame, so a change in the
    // UI is enough to cause events.
    a.SetActive(false);
    Step();
    EXPECT_TRUE(Take().empty()) << "an inactive object hears nothing, not even its exit";
    a.SetActive(true);
    Step();
    EXPECT_THAT(Take(), ElementsAre("A.enter"));
    a.GetTransform().SetAnchoredPosition({600, 100});
    Step();
    EXPECT_THAT(Take(), ElementsAre("A.exit"));

    // A Box is not hit itself, so P is hovered only through its child C. Once the child is
    // destroyed nothing is hit there, and P has to be left.
    SceneObject& holder = Box("P", 100, 100, 100, 100);
    holder.AddComponent<UiProbe>().mask = EventBit(E::Enter) | EventBit(E::Exit);
    SceneObject& child = Panel("C", 0, 0, 100, 100, &holder);
    Step();
    EXPECT_THAT(Take(), ElementsAre("P.enter"));
    engine->DestroyImmediate(&child);
    Step();
    EXPECT_THAT(Take(), ElementsAre("P.exit")) << "the parent of a destroyed hovered object is left too";
}

TEST_F(PointerInputTest, ASelectedInputFieldTakesTextUpdatesAndSubmit) {
    SceneObject& o = Panel("Input", 100, 100, 300, 50);
    auto& field = o.AddComponent<InputField>();
    // The probe sits beside the field on the same object, so it sees the selection events while
    // the field acts on them. Leaving out the pointer events keeps the expected lists short.
    o.AddComponent<UiProbe>().mask =
        EventBit(E::Select) | EventBit(E::Deselect) | EventBit(E::UpdateSelected) | EventBit(E::Submit);
    std::vector<std::string> changes, ends;
    field.OnValueChanged().AddListener([&](const std::string& s) { changes.push_back(s); });
    field.OnEndEdit().AddListener([&](const std::string& s) { ends.push_back(s); });

    // Nothing is selected yet, so this text is dropped; the check of the field's text further down
    // would show it otherwise.
    input().TypeText("ignored");
    Click(150, 120);
    // The newly selected object gets its first update in the same frame as the selection.
    EXPECT_THAT(Take(), ElementsAre("Input.select", "Input.updateSelected"));
    EXPECT_EQ(input().GetSelected(), &o);
    EXPECT_TRUE(field.IsFocused());
    Step(2);
    EXPECT_THAT(Take(), ElementsAre("Input.updateSelected", "Input.updateSelected")) << "one per frame";

    input().TypeText("ab\b");
    input().TypeText("c\n\xE4\xBD\xA0");
    Step();
    EXPECT_EQ(field.GetText(), "ac\xE4\xBD\xA0") << "backspace deletes, control characters are dropped";
    // Each TypeText() call is announced once, with its end result: "ab\b" gives "a", and the
    // second text adds c and 你 but not the line break. The intermediate "ab" is never announced.
    EXPECT_THAT(changes, ElementsAre("a", "ac\xE4\xBD\xA0"));
    // Drops the update of this frame, so that the next check starts from an empty list.
    Take();

    input().Submit();
    Step();
    // Submitting ends the edit and the focus but not the selection, which is why the object still
    // gets its update.
    EXPECT_THAT(Take(), ElementsAre("Input.submit", "Input.updateSelected"));
    EXPECT_THAT(ends, ElementsAre("ac\xE4\xBD\xA0"));
    EXPECT_FALSE(field.IsFocused());
    input().TypeText("x");
    Step();
    EXPECT_EQ(field.GetText(), "ac\xE4\xBD\xA0") << "an unfocused field takes no text";

    // The object is still selected at this point, so the press alone has to bring the focus back.
    Click(150, 120);
    EXPECT_TRUE(field.IsFocused()) << "a press on the selected field refocuses it";
    Take();
    Click(900, 600);
    EXPECT_THAT(Take(), ElementsAre("Input.deselect"));
    EXPECT_EQ(input().GetSelected(), nullptr);
    // The same text appears twice because two edits ended, one by submitting and one by
    // deselecting.
    EXPECT_THAT(ends, ElementsAre("ac\xE4\xBD\xA0", "ac\xE4\xBD\xA0"))
        << "deselecting a focused field ends its edit";
}

TEST_F(PointerInputTest, AReadOnlyFieldTakesNoTypedText) {
    SceneObject& o = Panel("Input", 100, 100, 300, 50);
    auto& field = o.AddComponent<InputField>();
    field.SetText("fixed");
    field.SetReadOnly(true);
    // The field is selected first, so the text is refused because of the read-only flag and not
    // for want of a target.
    Click(150, 120);
    input().TypeText("more");
    Step();
    EXPECT_EQ(field.GetText(), "fixed");
}

TEST_F(PointerInputTest, DraggingAScrollViewMovesItsContentClampedAndCancelsTheClick) {
    SceneObject& view = Panel("View", 100, 100, 200, 200);
    view.AddComponent<RectMask>();
    auto& scroll = view.AddComponent<ScrollRect>();
    // The content spans -400 to 200 in a view 200 high, so its top 200 units are visible.
    SceneObject& content = Box("Content", 0, -400, 200, 600, &view);  // top-aligned, 400 hidden below
    scroll.SetContent(&content.GetTransform());
    scroll.SetHorizontal(false);
    int clicks = 0;
    // At 500 in the content the item is at 100 to 200 in the view, which is 200 to 300 on the
    // screen, so the press at y = 250 hits it.
    AddCountingButton(Panel("Item", 0, 500, 200, 100, &content), clicks);
    SceneObject& bar = Panel("Bar", 300, 100, 20, 200);
    auto& scrollbar = bar.AddComponent<Scrollbar>();
    // With this direction the bar's value 0 is at the bottom, matching the scroll position, where
    // 1 is the top.
    scrollbar.SetDirection(SlideDirection::BottomToTop);
    scroll.SetVerticalScrollbar(&scrollbar);
    std::vector<Vector2> positions;
    scroll.OnValueChanged().AddListener([&](Vector2 p) { positions.push_back(p); });
    Step();
    EXPECT_FLOAT_EQ(scroll.GetVerticalNormalizedPosition(), 1) << "the top is 1";

    Click(200, 250);
    EXPECT_EQ(clicks, 1) << "a press without a drag clicks";

    input().Press(200, 250);
    // The pointer rises by 30, so the content goes from -400 to -370. The 5 pixels sideways are
    // ignored.
    input().Move(205, 280);
    Step();
    EXPECT_FLOAT_EQ(scroll.GetContentBounds().y, -370) << "the content follows the pointer from the press";
    EXPECT_FLOAT_EQ(scroll.GetContentBounds().x, 0) << "the horizontal axis is off";
    input().Move(200, 5000);
    input().Release(200, 5000);
    Step();
    EXPECT_EQ(clicks, 1) << "the drag took the press over";
    EXPECT_FLOAT_EQ(scroll.GetContentBounds().y, 0) << "clamped: the content's bottom at the viewport's";
    EXPECT_FLOAT_EQ(scroll.GetVerticalNormalizedPosition(), 0);
    EXPECT_FLOAT_EQ(scrollbar.GetValue(), 0);
    // The handle is as large as the visible share of the content: 200 of 600 units.
    EXPECT_FLOAT_EQ(scrollbar.GetSize(), 200.0f / 600.0f);
    ASSERT_FALSE(positions.empty());
    EXPECT_FLOAT_EQ(positions.back().y, 0);

    // Fully scrolled, the item is at 600 to 700 on the screen. The click is over it but outside
    // the view's mask, which ends at 300.
    Click(200, 650);
    EXPECT_EQ(clicks, 1) << "the item scrolled out of the viewport is clipped";

    // No Step() follows: the bar moves the content as soon as its value is set.
    scrollbar.SetValue(0.5f);
    EXPECT_FLOAT_EQ(scroll.GetVerticalNormalizedPosition(), 0.5f) << "the scrollbar scrolls the content";
}

TEST_F(PointerInputTest, TouchesHavePhasesPerFrameAndTapLikeTheMouse) {
    int clicks = 0;
    AddCountingButton(Panel("Button", 100, 100, 100, 100), clicks);

    input().FeedTouch(3, TouchPhase::Began, 150, 150);
    EXPECT_EQ(input().TouchCount(), 0) << "fed input applies at the next frame";
    Step();
    ASSERT_EQ(input().TouchCount(), 1);
    // GetTouch() takes an index among the current touches, not a finger id, so finger 3 is at
    // index 0.
    EXPECT_EQ(input().GetTouch(0)->fingerId, 3);
    EXPECT_EQ(input().GetTouch(0)->phase, TouchPhase::Began);
    EXPECT_TRUE(input().IsPointerOverUIObject());
    Step();
    // A finger that is down without new input turns stationary in the next frame.
    EXPECT_EQ(input().GetTouch(0)->phase, TouchPhase::Stationary);
    input().FeedTouch(3, TouchPhase::Moved, 152, 150);
    Step();
    EXPECT_EQ(input().GetTouch(0)->phase, TouchPhase::Moved);
    // The change is taken from the last known position: 152 - 150 = 2.
    EXPECT_EQ(input().GetTouch(0)->deltaPosition, (Vector2{2, 0}));
    input().FeedTouch(3, TouchPhase::Ended, 152, 150);
    Step();
    // An ended touch can still be read in the frame in which it ends and is gone in the one after.
    EXPECT_EQ(input().GetTouch(0)->phase, TouchPhase::Ended);
    EXPECT_EQ(clicks, 1);
    Step();
    EXPECT_EQ(input().TouchCount(), 0);
    EXPECT_FALSE(input().GetTouch(0).has_value());

    // All three are applied in a single frame, so begin and cancel are handled in order even when
    // no frame lies between them.
    input().FeedTouch(4, TouchPhase::Began, 150, 150);
    input().FeedTouch(4, TouchPhase::Canceled, 150, 150);
    input().FeedTouch(5, TouchPhase::Moved, 150, 150);
    Step();
    EXPECT_EQ(clicks, 1) << "a canceled touch does not click";
    EXPECT_EQ(input().TouchCount(), 1)
        << "the canceled touch, for this frame; the finger that never began is ignored";

    input().FeedTouch(6, TouchPhase::Began, 150, 150);
    input().FeedTouch(6, TouchPhase::Ended, 150, 150);
    Step();
    EXPECT_EQ(clicks, 2) << "a tap within one frame clicks";
}

TEST_F(PointerInputTest, PointerOverUiFollowsTheMouse) {
    Panel("Button", 100, 100, 100, 100);
    EXPECT_FALSE(input().IsPointerOverUIObject());
    input().Move(150, 150);
    Step();
    EXPECT_TRUE(input().IsPointerOverUIObject());
    // The panel covers x from 100 to 200, so this point is over no UI.
    input().Move(600, 150);
    Step();
    EXPECT_FALSE(input().IsPointerOverUIObject());
}

TEST_F(PointerInputTest, AListenerThatThrowsIsLoggedAndTheOthersStillRun) {
    SceneObject& o = Panel("A", 100, 100, 100, 100);
    int clicks = 0;
    Button& button = AddCountingButton(o, clicks);
    // Added after one counting listener and before another, so a final count of 2 shows that the
    // exception stopped neither.
    button.OnClick().AddListener([] { throw std::runtime_error("boom"); });
    // A script's listener, added through the registry as scripts do.
    const TypeInfo& type = *TypeRegistry::Instance().Find("Button");
    const Outcome onClick = type.Get(&button, "onClick");
    ASSERT_TRUE(onClick.Ok()) << onClick.error;
    // Stands in for a script function: it ignores its arguments, counts the call and returns an
    // empty value.
    const Value script = Value::FromFunction([&](std::span<const Value>) {
        ++clicks;
        return Value();
    });
    const Value args[] = {script};
    ASSERT_TRUE(
        onClick.value.AsObject()->GetType().Invoke(onClick.value.AsObject(), "AddListener", args).Ok());
    std::vector<std::string> exceptions;
    const int listener = Log::AddListener([&](const std::string& message, const std::string&, LogType type) {
        if (type == LogType::Exception) exceptions.push_back(message);
    });
    Click(150, 150);
    // The log listener refers to the local list, so it must be gone before the test returns.
    Log::RemoveListener(listener);
    EXPECT_EQ(clicks, 2);
    EXPECT_THAT(exceptions, ElementsAre(::testing::HasSubstr("boom")));
}

}  // namespace cs::test
