/*
 * Checks how laid-out text is split into lines, first through FontLibrary's Layout and then
 * through the Text component that sits on a rectangle. Lines come back as byte ranges into the
 * source string, so the tests cut the string with those ranges and compare the pieces or walk the
 * gaps between them. Expected widths are measured with the same font and size as the layout, which
 * keeps pixel numbers out of the tests. One test uses fixed cases, one uses seeded random texts,
 * and the last ties wrapping to preferred size and vertical truncation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/FontLibrary.h"
#include "engine/TextLayout.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFixture.h"

namespace cs::test {

using ::testing::ElementsAreArray;

namespace {
constexpr int kSize = 20;

// A failed measurement becomes width 0 instead of an error, so the layout tests first assert that
// a plain letter has a positive width. Without that check a missing font would turn the wrap
// widths into 0.
float Width(const std::string& text) {
    return FontLibrary::Instance().Measure(text, "default", kSize, false).value_or(TextSize{}).width;
}

// The ranges are half-open byte offsets, so they must be applied to the very string that was laid
// out. An empty line has begin equal to end and yields an empty string.
std::vector<std::string> LineTexts(const std::string& visible, const TextLines& laid) {
    std::vector<std::string> out;
    for (const TextLine& line : laid.lines) out.push_back(visible.substr(line.begin, line.end - line.begin));
    return out;
}
}  // namespace

TEST(TextLayoutTest, LinesBreakAtSpacesBetweenCjkCharactersAndInsideOverlongWords) {
    ASSERT_GT(Width("a"), 0) << "the CJK font is missing";
    struct Case {
        const char* what;
        std::string text;
        std::string fitting;  // the wrap width is the width of this text
        std::vector<std::string> lines;
    };
    // In the punctuation case four characters fit, but then the comma would start the second line,
    // so 四 moves down with it and the first line keeps three. An empty fitting text gives wrap
    // width 0, where each character still gets a line of its own.
    const Case cases[] = {
        {"spaces", "the quick brown fox jumps", "the quick brown", {"the quick brown", "fox jumps"}},
        {"the spaces at a break start no line", "one    two", "one  ", {"one", "two"}},
        {"CJK characters", "欢迎来到牌桌欢迎来到牌桌", "欢迎来到牌", {"欢迎来到牌", "桌欢迎来到", "牌桌"}},
        {"CJK next to Latin", "abc中文def", "abc中文d", {"abc中文", "def"}},
        {"no line starts with closing punctuation", "一二三四，五", "一二三四", {"一二三", "四，五"}},
        {"a word wider than the line", "aaaaaaaaaa", "aaaa", {"aaaa", "aaaa", "aa"}},
        {"a character wider than the line", "中文", "", {"中", "文"}},
        {"line breaks stay", "ab\r\ncd\n\nef", "abcdefgh", {"ab", "cd", "", "ef"}},
        {"a space before a CJK word", "金币 1000 金币 2000", "金币 1000 ", {"金币 1000", "金币 2000"}},
        {"CJK words break inside too", "金币 1000 金币 2000", "金币 1000 金", {"金币 1000 金", "币 2000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float wrap = Width(c.fitting);
        const std::optional<TextLines> laid = FontLibrary::Instance().Layout(c.text, "default", kSize, wrap);
        ASSERT_TRUE(laid.has_value());
        EXPECT_THAT(LineTexts(c.text, *laid), ElementsAreArray(c.lines));
        for (const TextLine& line : laid->lines) {
            const std::string text = c.text.substr(line.begin, line.end - line.begin);
            // The reported width must cover just the characters left on the line: a space dropped
            // at the break must not be counted in it.
            EXPECT_EQ(line.width, static_cast<int>(Width(text))) << "the width as measured: " << text;
            // UTF-8 continuation bytes have 10 as their top two bits, so counting the other bytes
            // counts characters: 中文 is six bytes but gives 2.
            const auto chars =
                std::count_if(text.begin(), text.end(), [](char b) { return (b & 0xC0) != 0x80; });
            if (chars > 1) {
                EXPECT_LE(static_cast<float>(line.width), wrap) << "only a lone character is wider: " << text;
            }
        }
    }
    const std::string text = "the quick brown fox";
    const std::optional<TextLines> unwrapped =
        FontLibrary::Instance().Layout(text, "default", kSize, std::nullopt);
    ASSERT_TRUE(unwrapped.has_value());
    EXPECT_THAT(LineTexts(text, *unwrapped), ElementsAreArray({text})) << "without a wrap width: one line";
}

// Texts of random pieces (words, CJK, punctuation, spaces, line breaks, malformed bytes) at
// random widths: every character that is not a break space lands on exactly one line, in order,
// lines start on characters, and only a lone character is wider than the width.
TEST(TextLayoutTest, RandomTextsLoseNoCharacterAndKeepTheirWidth) {
    ASSERT_GT(Width("a"), 0) << "the CJK font is missing";
    const char* pieces[] = {"a",  "word", " ",    "  ",   "中",       "文字", "，",
                            "（", "\n",   "\r\n", "\x80", "\xE4\xBD", "😀",    "1000"};
    // The fixed seed repeats the same texts and widths on every run of a build, so a failing round
    // can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // The count is drawn once and then counted down; a draw of 0 leaves the text empty, which
        // Layout must accept too.
        for (int i = std::uniform_int_distribution<int>(0, 40)(random); i > 0; --i)
            text += pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random)];
        const float wrap = static_cast<float>(std::uniform_int_distribution<int>(0, 200)(random));
        SCOPED_TRACE("wrap " + std::to_string(wrap) + ": " + text);
        const std::optional<TextLines> laid = FontLibrary::Instance().Layout(text, "default", kSize, wrap);
        ASSERT_TRUE(laid.has_value());
        // Holds the end of the previous line, so the bytes from here to the next line's begin are
        // exactly those the layout left out.
        size_t at = 0;
        for (const TextLine& line : laid->lines) {
            ASSERT_LE(at, line.begin);
            ASSERT_LE(line.begin, line.end);
            ASSERT_LE(line.end, text.size());
            // Between lines only break spaces and line breaks are left out.
            for (size_t i = at; i < line.begin; ++i)
                ASSERT_TRUE(std::string(" \r\n").find(text[i]) != std::string::npos) << i;
            // (Stray continuation bytes count as a character only at the start of a paragraph.)
            const bool paragraphStart = line.begin == 0 || text[line.begin - 1] == '\n';
            // An empty last line may begin at the very end of the text, where there is no
            // character to check.
            if (line.begin < text.size() && !paragraphStart) {
                ASSERT_NE(static_cast<unsigned char>(text[line.begin]) & 0xC0, 0x80)
                    << "a line starts inside a character";
            }
            const std::string shown = text.substr(line.begin, line.end - line.begin);
            size_t chars = 0;
            // Counts with the layout's own character steps, because the pieces include broken
            // UTF-8 that counting lead bytes would judge differently. The loop relies on
            // CharLength returning at least 1.
            for (size_t i = 0; i < shown.size(); i += TextLayout::CharLength(shown, i)) ++chars;
            if (chars > 1) {
                EXPECT_LE(static_cast<float>(line.width), wrap) << shown;
            }
            at = line.end;
        }
        // A line break left over here fails as well, so a text ending in one must have a further
        // line after it.
        for (size_t i = at; i < text.size(); ++i)
            ASSERT_EQ(text[i], ' ') << "only spaces may be left at the end";
    }
}

using TextWrapTest = UiTest;

TEST_F(TextWrapTest, PreferredWidthIsUnwrappedAndPreferredHeightCountsTheWrappedLines) {
    const std::string line = "<color=#ff0000>欢迎来到</color>牌桌欢迎来到牌桌";  // 12 characters
    // The box is five characters wide, so the twelve visible characters overflow it until wrapping
    // is turned on.
    Text& text = Box("Label", 0, 0, Width("欢迎来到牌"), 100).AddComponent<Text>();
    text.SetFontSize(kSize);
    text.SetText(line);
    const TextSize overflowing = text.GetPreferredSize();
    EXPECT_FLOAT_EQ(overflowing.width, Width("欢迎来到牌桌欢迎来到牌桌"));
    // The height of the single unwrapped line serves as the unit for the later heights.
    const float skip = overflowing.height;

    text.SetHorizontalOverflow(HorizontalWrapMode::Wrap);
    EXPECT_FLOAT_EQ(text.GetPreferredWidth(), overflowing.width) << "the width the text would like";
    EXPECT_FLOAT_EQ(text.GetPreferredHeight(), 3 * skip) << "5 + 5 + 2 characters";
    EXPECT_EQ(text.GetLines().lines.size(), 3u);

    // Six characters now fit, so twelve make two lines. No setter of the text is called: the
    // resize alone must make the old line result stale.
    text.GetTransform().SetSizeDelta({Width("欢迎来到牌桌"), 100});
    EXPECT_FLOAT_EQ(text.GetPreferredHeight(), 2 * skip) << "measured again at the new width";

    // Truncation leaves out the lines below the rectangle; the preferred height stays.
    text.SetVerticalOverflow(VerticalWrapMode::Truncate);
    struct Row {
        float height;
        size_t shown;
    };
    // A line counts as shown only if it fits whole: one pixel less than two lines shows one, and a
    // negative height shows none.
    for (const Row& r : {Row{2 * skip, 2}, Row{2 * skip - 1, 1}, Row{skip - 1, 0}, Row{-5, 0}}) {
        text.GetTransform().SetSizeDelta({Width("欢迎来到牌桌"), r.height});
        EXPECT_EQ(text.ShownLineCount(2, static_cast<int>(skip)), r.shown) << "height " << r.height;
        EXPECT_EQ(text.GetPlacedLines().size(), r.shown);
    }
    // The rectangle still has height -5 from the last row, yet both lines count.
    EXPECT_FLOAT_EQ(text.GetPreferredHeight(), 2 * skip);
}

}  // namespace cs::test
