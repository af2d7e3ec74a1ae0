/*
 * Lays out a string into lines, places them in the object's rectangle and maps between byte
 * offsets and positions. The sizes, the visible text and the placed lines all come from Layout,
 * which checks its cache on each call, so setters only store their value. Truncation and alignment
 * are applied afterwards in GetPlacedLines, and OffsetAt searches those placed lines, using XOf
 * for the horizontal part. Offsets count bytes of the visible text, not of the text as set.
 */
#include "engine/ui/Text.h"

#include <algorithm>
#include <cmath>

#include "engine/Reflect.h"
#include "engine/Transform.h"

namespace cs {

// No value means lines are not wrapped at all, which differs from a width of 0. A NaN width also
// becomes 0, so it can still compare equal in the cache test of Layout.
std::optional<float> Text::GetWrapWidth() const {
    if (_horizontalOverflow != HorizontalWrapMode::Wrap) return std::nullopt;
    const float width = GetTransform().GetRect().width;
    return width > 0 ? width : 0.0f;
}

const Text::Laid& Text::Layout() const {
    const std::optional<float> wrap = GetWrapWidth();
    // Each input of the layout must be compared here, or a change to it would leave stale lines.
    // Alignment and vertical overflow are absent because they act only on the finished lines. The
    // returned reference holds until a later call finds a changed input and replaces the cache.
    if (_laid && _laid->text == _text && _laid->font == _font && _laid->size == _fontSize &&
        _laid->richText == _richText && _laid->wrapWidth == wrap)
        return *_laid;
    Laid laid{_text, _font, _fontSize, _richText, wrap, {}, {}, 0};
    laid.visible = _richText ? FontLibrary::StripRichText(_text) : _text;
    const FontLibrary& fonts = FontLibrary::Instance();
    // A failed layout becomes an empty one and is cached too, so it is not tried again until an
    // input changes.
    laid.lines = fonts.Layout(laid.visible, _font, _fontSize, wrap).value_or(TextLines{});
    // Wrapped lines cannot tell how wide the text would like to be, so with wrapping on it is laid
    // out a second time without a limit.
    laid.unwrappedWidth = static_cast<float>(
        wrap ? fonts.Layout(laid.visible, _font, _fontSize, std::nullopt).value_or(TextLines{}).Width()
             : laid.lines.Width());
    _laid = std::move(laid);
    return *_laid;
}

TextSize Text::GetPreferredSize() const {
    const Laid& laid = Layout();
    if (laid.lines.lineSkip <= 0) return {};
    return {laid.unwrappedWidth, static_cast<float>(laid.lines.Height())};
}

size_t Text::ShownLineCount(size_t count, int lineSkip) const {
    if (_verticalOverflow != VerticalWrapMode::Truncate || lineSkip <= 0) return count;
    const float height = GetTransform().GetRect().height;
    if (!(height > 0)) return 0;
    // A hair of slack: a rectangle sized to n lines in float arithmetic holds n lines.
    const double fit = std::floor(static_cast<double>(height) / lineSkip + 1e-4);
    return std::min(count, static_cast<size_t>(fit));
}

// The anchor number splits into a column (left to right) and a row (top to bottom), clamped first
// because the stored number may be out of range. For MiddleCenter, 4, both are 1: a 40 x 20 block
// in a 100 x 50 rectangle at the origin gets x 30 and top 35. A block wider than the rectangle
// sticks out on the side away from its alignment, or on both when centred.
Vector2 Text::BlockOrigin(float width, float height) const {
    const Rect r = GetTransform().GetRect();
    const int anchor = std::clamp(static_cast<int>(_alignment), 0, 8);
    const int column = anchor % 3, row = anchor / 3;
    const float x = std::round(r.x + (r.width - width) * static_cast<float>(column) / 2);
    const float top = std::round(row == 0   ? r.y + r.height
                                 : row == 1 ? r.y + (r.height + height) / 2
                                            : r.y + height);
    return {x, top};
}

std::vector<Text::PlacedLine> Text::GetPlacedLines() const {
    const TextLines& laid = GetLines();
    const size_t shown = ShownLineCount(laid.lines.size(), laid.lineSkip);
    // The width covers the lines cut off by truncation as well, while the block's height below
    // counts only the shown ones.
    const int blockWidth = laid.Width();
    const Vector2 origin = BlockOrigin(static_cast<float>(blockWidth),
                                       static_cast<float>(shown) * static_cast<float>(laid.lineSkip));
    const int column = std::clamp(static_cast<int>(_alignment), 0, 8) % 3;
    std::vector<PlacedLine> placed;
    for (size_t i = 0; i < shown; ++i) {
        const TextLine& line = laid.lines[i];
        const float skip = static_cast<float>(laid.lineSkip);
        const float top = origin.y - static_cast<float>(i) * skip;
        placed.push_back({line.begin,
                          line.end,
                          {origin.x + static_cast<float>((blockWidth - line.width) * column / 2), top - skip,
                           static_cast<float>(line.width), skip}});
    }
    return placed;
}

// Measures the whole stretch from the line's start to the offset at once. Offsets outside the line
// are clamped to it, and a failed measurement gives the line's left edge.
float Text::XOf(const PlacedLine& line, size_t offset) const {
    const std::string& visible = GetVisibleText();
    offset = std::clamp(offset, line.begin, std::min(line.end, visible.size()));
    if (offset <= line.begin) return line.rect.x;
    const std::optional<TextSize> size = FontLibrary::Instance().Measure(
        std::string_view(visible).substr(line.begin, offset - line.begin), _font, _fontSize, false);
    return line.rect.x + (size ? size->width : 0);
}

size_t Text::OffsetAt(Vector2 local) const {
    const std::vector<PlacedLine> placed = GetPlacedLines();
    if (placed.empty()) return 0;
    // Lines run top down: the first whose bottom lies below the point, else the last.
    const PlacedLine* line = &placed.back();
    for (const PlacedLine& l : placed)
        if (local.y >= l.rect.y) {
            line = &l;
            break;
        }
    const std::string& visible = GetVisibleText();
    size_t at = line->begin;
    float x = XOf(*line, at);
    while (at < line->end) {
        const size_t next = std::min(line->end, at + TextLayout::CharLength(visible, at));
        const float nextX = XOf(*line, next);
        // Stops at the boundary on the nearer side of the character's middle: with boundaries at
        // 0, 10 and 20, an x of 14 passes the middle at 5, stops before the one at 15 and yields
        // the boundary at 10.
        if (local.x < (x + nextX) / 2) break;
        at = next;
        x = nextX;
    }
    return at;
}

CS_REFLECT(Text, "Text", "A text drawn in the object's rectangle") {
    t.Base<Graphic>();
    t.Field("_text", &Text::_text);
    t.Field("_font", &Text::_font).Doc("A font file name, or \"default\" for the CJK font");
    t.Field("_fontSize", &Text::_fontSize);
    t.Field("_richText", &Text::_richText);
    t.Field("_alignment", &Text::_alignment);
    t.Field("_horizontalOverflow", &Text::_horizontalOverflow);
    t.Field("_verticalOverflow", &Text::_verticalOverflow);
    t.Property("text", &Text::GetText, &Text::SetText).Doc("The text shown");
    // A one-value setter, so a list view can fill copies of a text template by method name.
    t.Method("SetText", [](Text& text, std::string value) { text.SetText(std::move(value)); })
        .Doc("Sets the text shown", {"value"});
    t.Property("font", &Text::GetFont, &Text::SetFont)
        .Doc("A font file name, or \"default\" for the CJK font");
    t.Property("fontSize", &Text::GetFontSize, &Text::SetFontSize).Doc("The font size in UI units");
    t.Property("richText", &Text::IsRichText, &Text::SetRichText);
    t.Property("alignment", &Text::GetAlignment, &Text::SetAlignment);
    t.Property("horizontalOverflow", &Text::GetHorizontalOverflow, &Text::SetHorizontalOverflow);
    t.Property("verticalOverflow", &Text::GetVerticalOverflow, &Text::SetVerticalOverflow);
    t.Property("preferredWidth", &Text::GetPreferredWidth).Doc("The width of the widest line unwrapped");
    t.Property("preferredHeight", &Text::GetPreferredHeight).Doc("The height of all lines as they wrap");
}

}  // namespace cs
