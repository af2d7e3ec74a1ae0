/*
 * Builds one window tree that holds many kinds of UI component, instantiates a copy of it, and
 * compares the copy field by field with what was set. References are checked by address: those to
 * objects inside the tree must lead to the counterpart in the copy, while the picture asset
 * outside it must stay the same object. Event listeners are the exception, since they are not
 * copied. The order of the setters matters in places, because some components clamp their values
 * or write into others as soon as they are set.
 */
#include <gtest/gtest.h>

#include "engine/Assets.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/ToggleGroup.h"
#include "engine/ui/UiFixture.h"

namespace cs::test {

using UiCopyTest = UiTest;

// Every component kind with one non-default field, and references inside the
// tree: the copy must carry them all (the fields are registered) with the
// references pointing into the copy.
TEST_F(UiCopyTest, CopyingAUiTreeKeepsEveryComponentsFields) {
    PictureAsset& picture = engine->CreateAsset<PictureAsset>();
    SceneObject& tpl = Box("Window", 0, 0, 400, 300);
    tpl.AddComponent<Canvas>().SetSortingOrder(3);
    tpl.AddComponent<CanvasGroup>().SetBlocksRaycasts(false);
    tpl.AddComponent<ToggleGroup>().SetAllowSwitchOff(true);
    tpl.AddComponent<RectMask>();
    tpl.AddComponent<HorizontalLayoutGroup>().SetSpacing(7);

    SceneObject& icon = Box("Icon", 0, 0, 10, 10, &tpl);
    Image& image = icon.AddComponent<Image>();
    image.SetPicture(&picture);
    image.SetColor({1, 0, 0, 0.5f});
    // A duration of 0 applies the fade at once, so the alpha is already 0.2 when the tree is
    // copied and no frame has to be stepped.
    image.CrossFadeAlpha(0.2f, 0, true);
    SceneObject& label = Box("Label", 0, 0, 10, 10, &tpl);
    Text& text = label.AddComponent<Text>();
    text.SetText("hello");
    text.SetFontSize(31);
    text.SetAlignment(TextAnchor::LowerRight);
    Button& button = Box("Ok", 0, 0, 10, 10, &tpl).AddComponent<Button>();
    button.SetInteractable(false);
    // An empty listener is enough: the test only counts listeners, and the copy should have none.
    button.OnClick().AddListener([] {});
    Toggle& toggle = Box("Check", 0, 0, 10, 10, &tpl).AddComponent<Toggle>();
    // The group sits on the root of the tree, so this checks a reference from a child up to its
    // ancestor.
    toggle.SetGroup(tpl.GetComponent<ToggleGroup>());
    Image& mark = Box("Mark", 0, 0, 10, 10, &tpl).AddComponent<Image>();
    toggle.SetGraphic(&mark);
    toggle.SetIsOn(true);
    InputField& field = Box("Name", 0, 0, 10, 10, &tpl).AddComponent<InputField>();
    // From here on the field writes what it displays into the label's text, so the hello set above
    // is replaced.
    field.SetTextComponent(&text);
    field.SetContentType(ContentType::Pin);
    field.SetCharacterLimit(4);
    // Four digits just fit the limit of 4. The content type is already Pin, so the label receives
    // four stars while the field keeps the digits.
    field.SetText("1234");
    field.SetReadOnly(true);
    Dropdown& dropdown = Box("Pick", 0, 0, 10, 10, &tpl).AddComponent<Dropdown>();
    // The options have to come before the value, because an index is clamped to the options
    // present and would end up as 0 without them.
    dropdown.SetOptions({"a", "b", "c"});
    dropdown.SetValue(2);
    Slider& slider = Box("Volume", 0, 0, 10, 10, &tpl).AddComponent<Slider>();
    // The maximum is raised first because SetValue clamps to the range in force at that moment.
    slider.SetMaxValue(5);
    slider.SetValue(4);
    // The fill belongs to a sibling object, so the copy has to redirect a reference that goes
    // across the tree, not only up or down.
    slider.SetFillRect(&icon.GetTransform());
    Scrollbar& bar = Box("Bar", 0, 0, 10, 10, &tpl).AddComponent<Scrollbar>();
    bar.SetSize(0.4f);
    bar.SetNumberOfSteps(3);
    ScrollRect& scroll = Box("List", 0, 0, 10, 10, &tpl).AddComponent<ScrollRect>();
    scroll.SetContent(&label.GetTransform());
    scroll.SetHorizontal(false);
    // The scroll view adds its own listener to the bar here, which the listener counts at the end
    // rely on.
    scroll.SetVerticalScrollbar(&bar);

    SceneObject& copy = engine->Instantiate(tpl);
    ASSERT_NE(&copy, &tpl);
    auto* copyIcon = copy.Find("Icon");
    auto* copyLabel = copy.Find("Label");
    // A copy with a missing or renamed child should stop the test here, before the pointers are
    // used.
    ASSERT_TRUE(copyIcon && copyLabel);

    EXPECT_EQ(copy.GetComponent<Canvas>()->GetSortingOrder(), 3);
    EXPECT_FALSE(copy.GetComponent<CanvasGroup>()->BlocksRaycasts());
    EXPECT_TRUE(copy.GetComponent<ToggleGroup>()->AllowsSwitchOff());
    EXPECT_NE(copy.GetComponent<RectMask>(), nullptr);
    EXPECT_EQ(copy.GetComponent<HorizontalLayoutGroup>()->GetSpacing(), 7);

    const Image* i = copyIcon->GetComponent<Image>();
    EXPECT_EQ(i->GetPicture(), &picture) << "an asset outside the tree is kept";
    EXPECT_EQ(i->GetColor(), (Color{1, 0, 0, 0.5f}));
    // The running fade state is copied along with the color, not reset to full alpha.
    EXPECT_FLOAT_EQ(i->GetFadeAlpha(), 0.2f);
    const Text* t = copyLabel->GetComponent<Text>();
    EXPECT_EQ(t->GetFontSize(), 31);
    EXPECT_EQ(t->GetAlignment(), TextAnchor::LowerRight);
    EXPECT_EQ(t->GetText(), "****") << "the input field showed its masked text there";

    const Button* b = copy.Find("Ok")->GetComponent<Button>();
    EXPECT_FALSE(b->GetInteractable());
    EXPECT_EQ(b->OnClick().ListenerCount(), 0u) << "listeners stay with the original";

    const Toggle* tg = copy.Find("Check")->GetComponent<Toggle>();
    EXPECT_TRUE(tg->IsOn());
    // Comparing with the group of the copy, not of the original, shows that the reference was
    // redirected.
    EXPECT_EQ(tg->GetGroup(), copy.GetComponent<ToggleGroup>());
    EXPECT_EQ(tg->GetGraphic(), copy.Find("Mark")->GetComponent<Image>());

    const InputField* f = copy.Find("Name")->GetComponent<InputField>();
    EXPECT_EQ(f->GetText(), "1234");
    EXPECT_EQ(f->GetCharacterLimit(), 4);
    EXPECT_EQ(f->GetContentType(), ContentType::Pin);
    EXPECT_TRUE(f->IsReadOnly());
    // The pointer t is the text on the copied label, so typing into the copied field cannot change
    // the original label.
    EXPECT_EQ(f->GetTextComponent(), t);

    const Dropdown* d = copy.Find("Pick")->GetComponent<Dropdown>();
    EXPECT_EQ(d->GetOptions(), (std::vector<std::string>{"a", "b", "c"}));
    // Index 2 survives only if the copy has its three options when the value is applied or
    // checked, otherwise it would be clamped.
    EXPECT_EQ(d->GetValue(), 2);

    const Slider* s = copy.Find("Volume")->GetComponent<Slider>();
    EXPECT_EQ(s->GetMaxValue(), 5);
    EXPECT_EQ(s->GetValue(), 4);
    EXPECT_EQ(s->GetFillRect(), &copyIcon->GetTransform());

    Scrollbar* sb = copy.Find("Bar")->GetComponent<Scrollbar>();
    EXPECT_FLOAT_EQ(sb->GetSize(), 0.4f);
    EXPECT_EQ(sb->GetNumberOfSteps(), 3);

    const ScrollRect* sr = copy.Find("List")->GetComponent<ScrollRect>();
    EXPECT_EQ(sr->GetContent(), &copyLabel->GetTransform());
    EXPECT_FALSE(sr->IsHorizontal());
    EXPECT_EQ(sr->GetVerticalScrollbar(), sb);
    // Since copying drops listeners, as the button shows, this one must have been added by the
    // copied scroll view itself. A count of 0 would mean a dead scrollbar, and 2 a double
    // registration.
    EXPECT_EQ(sb->OnValueChanged().ListenerCount(), 1u) << "the copied scroll view listens to the copied bar";
    // The original bar still has just its own scroll view listening, so the copy did not attach
    // itself to the original.
    EXPECT_EQ(bar.OnValueChanged().ListenerCount(), 1u);
}

}  // namespace cs::test
