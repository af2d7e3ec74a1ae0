/*
 * Exercises the UI components one behaviour at a time on the shared fixture, which supplies the
 * engine, a canvas object, simulated input and frame stepping. Most tests build a few boxes or
 * panels, change them through setters or pointer input, and then read back values, anchors or
 * bounds. Changes that depend on time, input or layout are read after frames have been stepped,
 * while setters are expected to act at once. Listeners append to local vectors, so the tests can
 * check both the order of notifications and that unchanged values cause none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectGeometry.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/ToggleGroup.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/UiFixture.h"

namespace cs::test {

using ::testing::ElementsAre;

using UiComponentsTest = UiTest;

TEST_F(UiComponentsTest, TextPreferredSizeGrowsWithLengthAndFontSize) {
    // One text changed row by row: each row must measure wider than the one before.
    Text& text = Box("Label", 0, 0, 10, 10).AddComponent<Text>();
    struct Row {
        const char* text;
        int size;
    };
    const Row rows[] = {{"a", 20},        {"ab", 20},       {"abcd", 20},
                        {"abcd你好", 20}, {"abcd你好", 28}, {"abcd你好", 40}};
    // Starting from 0 makes the first row prove that a single letter has a positive width, which
    // also shows that the font was found.
    float last = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " at " + std::to_string(row.size));
        text.SetText(row.text);
        text.SetFontSize(row.size);
        EXPECT_GT(text.GetPreferredWidth(), last);
        EXPECT_GT(text.GetPreferredHeight(), 0);
        last = text.GetPreferredWidth();
    }
    const float plain = text.GetPreferredWidth();
    // The visible characters equal those of the last row, and the font size is still 40, so the
    // width must match. The bold tag must not widen them either.
    text.SetText("<color=#ff0000>abcd</color><b>你好</b>");
    EXPECT_FLOAT_EQ(text.GetPreferredWidth(), plain) << "markup is not measured";
    text.SetRichText(false);
    EXPECT_GT(text.GetPreferredWidth(), plain) << "without rich text the tags are text";
    // An unknown font gives width 0 rather than an error or the width of the previous font.
    text.SetFont("no-such-font");
    EXPECT_EQ(text.GetPreferredWidth(), 0);
}

TEST_F(UiComponentsTest, CrossFadeReachesItsTargetAfterItsDuration) {
    Image& image = *Panel("Image", 0, 0, 10, 10).GetComponent<Image>();
    image.CrossFadeAlpha(0, 1.0f, false);
    // Five frames of 0.1 s are half of the 1 s duration, so the alpha has gone half the way from 1
    // to 0.
    Step(5, 0.1);
    EXPECT_NEAR(image.GetFadeAlpha(), 0.5f, 1e-5);
    EXPECT_TRUE(image.IsFading());
    Step(5, 0.1);
    // Ten additions of 0.1 do not give exactly 1 in floating point, so the exact comparison holds
    // only if the fade snaps to its target at the end.
    EXPECT_EQ(image.GetFadeAlpha(), 0) << "exactly the target once the frames add up to the duration";
    EXPECT_FALSE(image.IsFading());
    Step(3, 0.1);
    EXPECT_EQ(image.GetFadeAlpha(), 0);

    image.CrossFadeAlpha(1, 0.25f, true);
    Step(1, 1.0);
    EXPECT_EQ(image.GetFadeAlpha(), 1) << "a long frame ends the fade";
    image.CrossFadeAlpha(0.25f, 0, true);
    EXPECT_EQ(image.GetFadeAlpha(), 0.25f) << "no duration: at once";

    canvasObject->AddComponent<CanvasGroup>().SetAlpha(0.5f);
    image.SetAlpha(0.8f);
    // The image's own alpha, its fade alpha and the alpha of the group on the canvas multiply: 0.8
    // * 0.25 * 0.5 = 0.1.
    EXPECT_FLOAT_EQ(image.GetDrawColor().a, 0.8f * 0.25f * 0.5f);
}

TEST_F(UiComponentsTest, UiEventListenersChangedDuringAnInvokeApplyFromTheNextOne) {
    UiEvent event;
    std::vector<std::string> calls;
    // Captured by reference because the first listener needs an id that is assigned only after
    // that listener has been registered.
    int second = 0;
    event.AddListener(Value::FromFunction([&](std::span<const Value>) {
                          calls.push_back("first");
                          event.RemoveListener(second);
                          event.AddListener(Value::FromFunction([&](std::span<const Value>) {
                                                calls.push_back("added");
                                                return Value();
                                            }).AsCallable());
                          return Value();
                      }).AsCallable());
    second = event.AddListener(Value::FromFunction([&](std::span<const Value>) {
                                   calls.push_back("second");
                                   return Value();
                               }).AsCallable());
    event.Invoke({});
    EXPECT_THAT(calls, ElementsAre("first")) << "a removed listener is not called; an added one waits";
    // This also drops the listener added during the first invoke, so the second invoke has nothing
    // to call and the count stays at 1.
    event.RemoveAllListeners();
    event.Invoke({});
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(UiComponentsTest, SliderValuesAreClampedAndNotifiedOnChange) {
    struct Case {
        float min, max;
        bool whole;
        float set, expected;
    };
    const Case cases[] = {
        {0, 1, false, 0.25f, 0.25f},
        {0, 1, false, 2, 1},
        {0, 1, false, -3, 0},
        {0, 10, true, 3.4f, 3},
        {0, 10, true, 3.6f, 4},
        {5, -5, false, 7, 5},                                          // reversed bounds still clamp
        {0, 1, false, std::numeric_limits<float>::quiet_NaN(), 0.5f},  // NaN ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        Slider& slider = Box("Slider", 0, 0, 100, 10).AddComponent<Slider>();
        slider.SetMinValue(c.min);
        slider.SetMaxValue(c.max);
        slider.SetWholeNumbers(c.whole);
        // The start value is set after the bounds and without a notification, so what the listener
        // sees comes from the one SetValue under test.
        slider.SetValueWithoutNotify(0.5f);
        std::vector<float> seen;
        slider.OnValueChanged().AddListener([&](float v) { seen.push_back(v); });
        slider.SetValue(c.set);
        EXPECT_FLOAT_EQ(slider.GetValue(), c.expected);
        // 0.5 is exact in binary, so the comparison is reliable. Only the NaN row keeps the start
        // value and expects no call; each other row expects exactly one, also when the value was
        // clamped or rounded.
        EXPECT_EQ(seen.size(), slider.GetValue() != 0.5f ? 1u : 0u);
        // The listener refers to the local vector, so the slider is destroyed before that vector
        // goes out of scope.
        engine->DestroyImmediate(&slider.GetSceneObject());
    }
}

TEST_F(UiComponentsTest, SliderFollowsThePointerAndMovesItsFill) {
    SceneObject& o = Panel("Slider", 100, 100, 200, 20);
    Slider& slider = o.AddComponent<Slider>();
    SceneObject& fill = Box("Fill", 0, 0, 0, 0, &o);
    slider.SetFillRect(&fill.GetTransform());
    slider.SetMaxValue(10);
    // The press lies 50 units into a slider 200 wide: a quarter of the range 0 to 10 is 2.5.
    input().Press(150, 110);
    Step();
    EXPECT_FLOAT_EQ(slider.GetValue(), 2.5f);
    // The pointer leaves the slider, whose right edge is at 300, but the drag goes on and the
    // value stops at the maximum.
    input().Move(400, 110);
    input().Release(400, 110);
    Step();
    EXPECT_FLOAT_EQ(slider.GetValue(), 10);
    EXPECT_EQ(fill.GetTransform().GetAnchorMax().x, 1);
    slider.SetDirection(SlideDirection::RightToLeft);
    slider.SetValue(2.5f);
    // From right to left the fill grows from the right edge, so a quarter filled starts at 1 -
    // 0.25 = 0.75.
    EXPECT_EQ(fill.GetTransform().GetAnchorMin().x, 0.75f);
}

TEST_F(UiComponentsTest, DropdownValueStaysWithinItsOptions) {
    SceneObject& o = Panel("Dropdown", 0, 0, 100, 30);
    Dropdown& dropdown = o.AddComponent<Dropdown>();
    Text& caption = Box("Caption", 0, 0, 100, 30, &o).AddComponent<Text>();
    dropdown.SetCaptionText(&caption);
    std::vector<int> seen;
    dropdown.OnValueChanged().AddListener([&](int v) { seen.push_back(v); });
    dropdown.SetValue(3);
    EXPECT_EQ(dropdown.GetValue(), 0) << "no options: 0";
    dropdown.AddOptions({"one", "two", "three"});
    // An index past the end becomes the last one, here 2, and this is the first change the
    // listener sees.
    dropdown.SetValue(7);
    EXPECT_EQ(dropdown.GetValue(), 2);
    EXPECT_EQ(caption.GetText(), "three");
    // -4 is clamped to 0 and notifies; setting 0 again does not. Replacing the options updates the
    // caption without a notification, as the index is still 0.
    dropdown.SetValue(-4);
    dropdown.SetValue(0);
    dropdown.SetOptions({"only"});
    EXPECT_EQ(caption.GetText(), "only");
    dropdown.SetValue(1);
    dropdown.ClearOptions();
    EXPECT_EQ(caption.GetText(), "");
    EXPECT_THAT(seen, ElementsAre(2, 0)) << "only real changes notify";

    SceneObject& list = Box("List", 0, 0, 100, 100, &o);
    // Assigning the template hides it at once; it becomes active only while the dropdown is
    // expanded.
    dropdown.SetTemplate(&list);
    EXPECT_FALSE(list.IsActiveSelf());
    Click(50, 15);
    EXPECT_TRUE(dropdown.IsExpanded());
    EXPECT_TRUE(list.IsActiveSelf());
    dropdown.SetOptions({"a", "b"});
    // Choosing sets the value, notifies and closes the list, even though the options were replaced
    // while it was open.
    dropdown.Choose(1);
    EXPECT_FALSE(list.IsActiveSelf());
    EXPECT_THAT(seen, ElementsAre(2, 0, 1));
}

TEST_F(UiComponentsTest, InputFieldLimitCountsCharactersNotBytes) {
    InputField& field = Box("Input", 0, 0, 100, 30).AddComponent<InputField>();
    Text& shown = Box("Shown", 0, 0, 100, 30).AddComponent<Text>();
    field.SetTextComponent(&shown);
    field.SetCharacterLimit(3);
    // Each of these characters takes three bytes in UTF-8, so a limit of 3 must keep nine bytes
    // and cut between characters.
    field.SetText("\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C");  // 你好世界
    EXPECT_EQ(field.GetText(), "\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96");
    // Lowering the limit shortens the text already in the field, without another SetText.
    field.SetCharacterLimit(1);
    EXPECT_EQ(field.GetText(), "\xE4\xBD\xA0");
    field.SetContentType(ContentType::Password);
    // One star stands for one character, not for each of its three bytes, and the shown text
    // follows the content type at once.
    EXPECT_EQ(shown.GetText(), "*");
    // A limit of 0 means no limit, so all six letters stay.
    field.SetCharacterLimit(0);
    field.SetText("secret");
    EXPECT_EQ(shown.GetText(), "******");
}

TEST_F(UiComponentsTest, ToggleGroupKeepsOneOn) {
    ToggleGroup& group = canvasObject->AddComponent<ToggleGroup>();
    std::vector<Toggle*> toggles;
    std::vector<std::string> changes;
    for (int i = 0; i < 3; ++i) {
        SceneObject& o = Panel("T" + std::to_string(i), 100.0f + 100.0f * i, 100, 50, 50);
        Toggle& t = o.AddComponent<Toggle>();
        t.SetGraphic(Panel("Check", 0, 0, 10, 10, &o).GetComponent<Image>());
        t.SetGroup(&group);
        // The log keeps index and new state, for example 1+ for the second toggle going on. The
        // index is copied because the loop variable is gone when the listener runs.
        t.OnValueChanged().AddListener(
            [&changes, i](bool on) { changes.push_back(std::to_string(i) + (on ? "+" : "-")); });
        toggles.push_back(&t);
    }
    toggles[0]->SetIsOn(true);
    Click(225, 125);  // T1
    // The group turns the old toggle off before the new one reports that it is on, so listeners
    // never see 1+ ahead of 0-.
    EXPECT_THAT(changes, ElementsAre("0+", "0-", "1+"));
    EXPECT_FALSE(toggles[0]->IsOn());
    EXPECT_EQ(toggles[0]->GetGraphic()->GetFadeAlpha(), 0);
    EXPECT_EQ(toggles[1]->GetGraphic()->GetFadeAlpha(), 1);
    Click(225, 125);
    EXPECT_TRUE(toggles[1]->IsOn()) << "the group keeps its last toggle on";
    // With this set, clicking the only toggle that is on may leave the group with none on.
    group.SetAllowSwitchOff(true);
    Click(225, 125);
    EXPECT_FALSE(toggles[1]->IsOn());
    EXPECT_FALSE(group.AnyTogglesOn());
    // Deactivated before it is turned on, the toggle does not take part in the group, so turning
    // on the first toggle later leaves it alone.
    toggles[2]->GetSceneObject().SetActive(false);
    toggles[2]->SetIsOn(true);
    toggles[0]->SetIsOn(true);
    EXPECT_TRUE(toggles[2]->IsOn()) << "an inactive toggle is out of the group";
}

TEST_F(UiComponentsTest, HorizontalLayoutPlacesActiveChildrenLeftToRight) {
    SceneObject& row = Box("Row", 100, 100, 400, 60);
    auto& layout = row.AddComponent<HorizontalLayoutGroup>();
    layout.SetSpacing(5);
    layout.SetPadding(10, 10, 4, 4);
    SceneObject& a = Box("A", 0, 0, 50, 20, &row);
    SceneObject& hidden = Box("Hidden", 0, 0, 70, 20, &row);
    hidden.SetActive(false);
    SceneObject& label = Box("Label", 0, 0, 1, 30, &row);
    label.GetTransform().SetPivot({0.5f, 0.5f});
    Text& text = label.AddComponent<Text>();
    text.SetText("hello");
    text.SetFontSize(20);

    // The result is the rectangle's lower left corner and size, so the checks below do not depend
    // on a child's pivot.
    auto world = [](SceneObject& o) { return RectGeometry::BoundsIn(o.GetTransform(), nullptr); };
    Step();
    // Row left 100 plus padding 10 gives 110. The y axis points up: row top 160, less padding 4
    // and height 20, gives 136.
    EXPECT_FLOAT_EQ(world(a).x, 110);
    EXPECT_FLOAT_EQ(world(a).y, 136) << "upper alignment: below the top padding";
    // 110 + 50 + spacing 5 = 165: the hidden child takes up neither its width nor a second gap.
    EXPECT_FLOAT_EQ(world(label).x, 165);
    EXPECT_FLOAT_EQ(world(label).width, 1) << "the child's own width unless the group controls it";

    layout.SetControlChildWidth(true);
    layout.SetChildAlignment(TextAnchor::MiddleRight);
    // Applies the new settings immediately, so no frame is stepped before the bounds are read.
    layout.LayoutNow();
    const float w = text.GetPreferredWidth();
    ASSERT_GT(w, 0);
    EXPECT_FLOAT_EQ(world(label).width, w);
    // The inner right edge is 100 + 400 - 10 = 490.
    EXPECT_NEAR(world(label).x + w, 490, 1e-3) << "right-aligned inside the padding";
    EXPECT_FLOAT_EQ(world(a).x, 490 - w - 5 - 50);
    // Padding leaves 104 to 156 for the children, with its middle at 130; half of the height 20
    // below that is 120.
    EXPECT_FLOAT_EQ(world(a).y, 120) << "middle: centred vertically";
    EXPECT_FLOAT_EQ(layout.GetPreferredWidth(), 10 + 50 + 5 + w + 10);
}

TEST_F(UiComponentsTest, RootCanvasCoversTheScreen) {
    Device::SetScreenSize(800, 600);
    Step();
    EXPECT_EQ(RectGeometry::BoundsIn(canvasObject->GetTransform(), nullptr), (Rect{0, 0, 800, 600}));
    // The second size shows that the canvas follows later changes too and is not fitted only once.
    Device::SetScreenSize(1280, 720);
    Step();
    EXPECT_EQ(RectGeometry::BoundsIn(canvasObject->GetTransform(), nullptr), (Rect{0, 0, 1280, 720}));
    SceneObject& nested = Box("Nested", 10, 10, 50, 50);
    nested.AddComponent<Canvas>();
    Step();
    EXPECT_EQ(RectGeometry::BoundsIn(nested.GetTransform(), nullptr), (Rect{10, 10, 50, 50}))
        << "only roots fit";
}

}  // namespace cs::test
