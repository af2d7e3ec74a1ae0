/*
 * Checks how an InputField edits, selects and draws its caret, driven by typed text, keys and the
 * pointer. Positions count whole characters, not bytes; the anchor is the fixed end of a selection
 * and the caret its moving end. Input is queued through input() and takes effect in the next
 * Step(), while a listener collects each announced text in `changes`. Pixel expectations are
 * measured with the same font and size as the text component, so they hold no fixed glyph widths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/FontLibrary.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFixture.h"

namespace cs::test {

using ::testing::ElementsAre;

namespace {
constexpr float kFieldX = 100, kFieldY = 100;

float Width(const std::string& text, int size) {
    return FontLibrary::Instance().Measure(text, "default", size, false).value_or(TextSize{}).width;
}
}  // namespace

// A field at (100, 100), 400 x 50, showing its text left-aligned at size 20 in a text
// component over the whole field.
class InputFieldSelectionTest : public UiTest {
protected:
    // The text component is a child at (0, 0) with the field's own size, so an x inside the text
    // is also an x inside the field. ScreenX() relies on this when it adds only kFieldX.
    InputFieldSelectionTest() {
        SceneObject& o = Panel("Field", kFieldX, kFieldY, 400, 50);
        field = &o.AddComponent<InputField>();
        text = &Box("Text", 0, 0, 400, 50, &o).AddComponent<Text>();
        text->SetFontSize(20);
        text->SetAlignment(TextAnchor::MiddleLeft);
        field->SetTextComponent(text);
        // Records setter changes as well as typed ones, so a test that counts edits must clear the
        // list after its setup.
        field->OnValueChanged().AddListener([this](const std::string& s) { changes.push_back(s); });
    }

    // The screen x of a character position of the shown text.
    float ScreenX(int position) const {
        // Walks from character to byte offset, since XOf() takes bytes: position 1 of "你好" is
        // offset 3. Only the first placed line is used, and at() throws if there is none. The
        // position must not exceed the number of characters shown.
        const std::vector<Text::PlacedLine> lines = text->GetPlacedLines();
        size_t offset = 0;
        const std::string& shown = text->GetVisibleText();
        for (int i = 0; i < position; ++i) offset += TextLayout::CharLength(shown, offset);
        return kFieldX + text->XOf(lines.at(0), offset);
    }
    // Half of the field's height of 50, so the pointer is on the middle of the line.
    static constexpr float kLineY = kFieldY + 25;

    InputField* field = nullptr;
    Text* text = nullptr;
    std::vector<std::string> changes;
};

TEST_F(InputFieldSelectionTest, EditsReplaceOrDeleteTheSelectionWholeCharactersAtATime) {
    struct Input {
        std::string typed;  // fed as text when not empty
        EditKey key = EditKey::None;
        bool shift = false;
    };
    struct Case {
        const char* what;
        std::string text;
        // A limit of 0 means no limit. The anchor may lie after the caret, as in a selection made
        // leftwards.
        int limit, anchor, caret;
        std::vector<Input> inputs;
        std::string expected;
        int expectedAnchor, expectedCaret;
        bool readOnly = false;
    };
    // In the first row the selection 1..4 of "hello" is "ell", so typing "a" leaves "h" + "a" +
    // "o" with both ends at 2. In "ab\b\b\b" the first two backspaces take back b and a, and the
    // third removes 好. With a limit of 3, replacing the "a" of "abc" frees one place, so only the
    // x of "xyz" goes in. The four-byte literal is split before its "b" because a hex escape would
    // otherwise take that letter as another digit.
    const Case cases[] = {
        {"typing replaces the selection", "hello", 0, 1, 4, {{"a"}}, "hao", 2, 2},
        {"typing over all of it", "hello", 0, 0, 5, {{"你好"}}, "你好", 2, 2},
        {"typing at the caret", "你好", 0, 1, 1, {{"ab"}}, "你ab好", 3, 3},
        {"backspace deletes the selection", "你好世界", 0, 3, 1, {{"\b"}}, "你界", 1, 1},
        {"backspace deletes the character before", "你好世界", 0, 2, 2, {{"\b"}}, "你世界", 1, 1},
        {"backspace at the start", "你好", 0, 0, 0, {{"\b"}}, "你好", 0, 0},
        {"delete takes the character after", "你好世界", 0, 1, 1, {{"", EditKey::Delete}}, "你世界", 1, 1},
        {"delete takes the selection", "你好世界", 0, 0, 2, {{"", EditKey::Delete}}, "世界", 0, 0},
        {"delete at the end", "ab", 0, 2, 2, {{"", EditKey::Delete}}, "ab", 2, 2},
        {"four-byte characters",
         "a\xF0\x9F\x98\x80"
         "b",
         0,
         2,
         2,
         {{"\b"}},
         "ab",
         1,
         1},
        {"backspaces in one typed text reach past what it typed",
         "你好",
         0,
         2,
         2,
         {{"ab\b\b\b"}},
         "你",
         1,
         1},
        {"a typed four-byte character taken back", "", 0, 0, 0, {{"x\xF0\x9F\x98\x80\b"}}, "x", 1, 1},
        {"malformed bytes are not typed",
         "ab",
         0,
         1,
         1,
         {{"\x80\xBF"
           "z\xFF"}},
         "azb",
         2,
         2},
        {"control characters are dropped and keep the selection", "ab", 0, 0, 2, {{"\n\t"}}, "ab", 0, 2},
        {"the selection makes room under the limit", "abc", 3, 0, 1, {{"xyz"}}, "xbc", 1, 1},
        {"past the limit nothing goes in", "你好世", 3, 1, 1, {{"a"}}, "你好世", 1, 1},
        {"shift extends from the anchor",
         "你好世界",
         0,
         3,
         3,
         {{"", EditKey::Left, true}, {"", EditKey::Left, true}},
         "你好世界",
         3,
         1},
        {"an arrow collapses the selection to its side",
         "你好世界",
         0,
         3,
         1,
         {{"", EditKey::Right}},
         "你好世界",
         3,
         3},
        {"left collapses to the start", "你好世界", 0, 3, 1, {{"", EditKey::Left}}, "你好世界", 1, 1},
        {"arrows stop at the ends", "ab", 0, 0, 0, {{"", EditKey::Left}, {"", EditKey::Left}}, "ab", 0, 0},
        {"home and end", "abc", 0, 1, 1, {{"", EditKey::End, true}}, "abc", 1, 3},
        {"select all, then type", "abc", 0, 1, 1, {{"", EditKey::SelectAll}, {"z"}}, "z", 1, 1},
        {"read-only: no edits, but selecting",
         "abc",
         0,
         1,
         1,
         {{"x\b"}, {"", EditKey::Delete}, {"", EditKey::Home, true}},
         "abc",
         1,
         0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lifted before the setup so that a read-only row cannot affect the one after it; the
        // row's own flag is applied once text and selection are in place.
        field->SetReadOnly(false);
        field->SetCharacterLimit(c.limit);
        field->SetText(c.text);
        // Focusing can select the whole text, so the row's anchor and caret are set afterwards.
        field->ActivateInputField();
        field->SetSelectionAnchorPosition(c.anchor);
        field->SetSelectionFocusPosition(c.caret);
        field->SetReadOnly(c.readOnly);
        // Setting up the text may have announced a change; only what the inputs cause should
        // count.
        changes.clear();
        for (const Input& in : c.inputs) {
            if (!in.typed.empty()) {
                input().TypeText(in.typed);
            } else {
                input().PressKey(in.key, in.shift);
            }
            // Each input gets its own frame, so the next one acts on the finished result of the
            // last.
            Step();
        }
        EXPECT_EQ(field->GetText(), c.expected);
        EXPECT_EQ(field->GetSelectionAnchorPosition(), c.expectedAnchor);
        EXPECT_EQ(field->GetCaretPosition(), c.expectedCaret);
        EXPECT_EQ(text->GetText(), c.expected) << "the text component shows it";
        // Only whether something was announced is compared, not how often, because a row may make
        // several edits.
        EXPECT_EQ(changes.empty(), c.expected == c.text) << "a change is announced, no change is not";
    }
}

TEST_F(InputFieldSelectionTest, FocusSelectsAllAndThePointerPlacesTheCaretDragsAndDoubleClicks) {
    field->SetText("hello world");
    Click(ScreenX(3), kLineY);
    ASSERT_TRUE(field->IsFocused());
    EXPECT_EQ(field->GetSelectedText(), "hello world") << "focusing selects all";
    input().TypeText("new");
    Step();
    EXPECT_EQ(field->GetText(), "new") << "so typing replaces it";

    field->SetText("hello world");
    Step(5);  // no double click with the first press
    // One pixel right of the boundary is still nearest to position 3, so the press need not be
    // exact.
    Click(ScreenX(3) + 1, kLineY);
    EXPECT_EQ(field->GetCaretPosition(), 3) << "a press in the focused field puts the caret there";
    EXPECT_FALSE(field->HasSelection());

    // A drag from between "h|e" to between "wor|l" selects that stretch, whichever way.
    input().Press(ScreenX(1), kLineY);
    input().Move(ScreenX(9), kLineY);
    // Press, move and release are queued together and handled in order within one frame, and still
    // make a drag.
    input().Release(ScreenX(9), kLineY);
    Step();
    EXPECT_EQ(field->GetSelectionAnchorPosition(), 1);
    // The caret ends where the pointer was released and the anchor stays at the press: positions 1
    // to 9 of "hello world" are "ello wor". The leftward drag below swaps the two ends but selects
    // the same text.
    EXPECT_EQ(field->GetCaretPosition(), 9);
    EXPECT_EQ(field->GetSelectedText(), "ello wor");
    Step(5);
    input().Press(ScreenX(9), kLineY);
    input().Move(ScreenX(1), kLineY);
    input().Release(ScreenX(1), kLineY);
    Step();
    EXPECT_EQ(field->GetSelectedText(), "ello wor") << "dragged leftwards";
    EXPECT_EQ(field->GetCaretPosition(), 1);

    Step(5);
    // Two clicks in quick succession make a double click, which is why the Step(5) calls keep
    // unrelated presses apart. Position 7 is inside "world", which spans 6 to 11.
    Click(ScreenX(7), kLineY);
    Click(ScreenX(7), kLineY);
    EXPECT_EQ(field->GetSelectedText(), "world") << "a double click selects the word";
    Step(5);
    // The space parts the two runs, so only the one under the pointer is selected.
    field->SetText("你好 世界");
    Click(ScreenX(1), kLineY);
    Click(ScreenX(1), kLineY);
    EXPECT_EQ(field->GetSelectedText(), "你好") << "a run of CJK characters";

    // Focusing without selecting all puts the caret where the press was.
    Click(900, 600);
    // The click on empty space has to take the focus away first, since the setting below matters
    // at the moment of focusing.
    ASSERT_FALSE(field->IsFocused());
    field->SetOnFocusSelectAll(false);
    field->SetText("abcdef");
    Click(ScreenX(2), kLineY);
    EXPECT_TRUE(field->IsFocused());
    EXPECT_EQ(field->GetCaretPosition(), 2);
    EXPECT_FALSE(field->HasSelection());
}

TEST_F(InputFieldSelectionTest, SelectionAndCaretSitOnTheGlyphsShown) {
    field->SetText("你好世界");
    field->ActivateInputField();
    field->SetSelectionAnchorPosition(1);
    field->SetSelectionFocusPosition(3);
    const float cjk = Width("你", 20);
    // If measuring failed or gave no width, the comparisons below would prove nothing.
    ASSERT_GT(cjk, 0);
    const std::vector<Rect> rects = field->SelectionRects();
    ASSERT_EQ(rects.size(), 1u);
    // The selection 1..3 is "好世", so its rectangle starts after "你" and ends after "你好世". The text
    // is on one line, hence a single rectangle.
    EXPECT_FLOAT_EQ(rects[0].x, Width("你", 20));
    EXPECT_FLOAT_EQ(rects[0].x + rects[0].width, Width("你好世", 20));
    const std::optional<Rect> caret = field->CaretRect();
    ASSERT_TRUE(caret.has_value());
    EXPECT_FLOAT_EQ(caret->x, Width("你好世", 20)) << "the caret is the selection's moving end";
    EXPECT_FLOAT_EQ(caret->height, text->GetPreferredHeight());

    // A masked text: one '*' per character, so positions stay whole characters.
    field->SetContentType(ContentType::Password);
    // The four characters take three bytes each, so masking by bytes would show twelve stars. The
    // caret stays at position 3 through the change of type, which puts it after "***".
    EXPECT_EQ(text->GetText(), "****");
    EXPECT_FLOAT_EQ(field->CaretRect()->x, Width("***", 20));

    // A field shows its text as typed: markup is not applied.
    field->SetContentType(ContentType::Standard);
    field->SetText("<b>x</b>");
    // If the tags were applied, the shown text would be just "x" and the field's positions would
    // no longer match the glyphs.
    EXPECT_FALSE(text->IsRichText());
    EXPECT_EQ(text->GetVisibleText(), "<b>x</b>");
}

}  // namespace cs::test
