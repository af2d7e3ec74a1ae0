#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/FontLibrary.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/TextAnchor.h"
#include "engine/ui/WrapMode.h"

namespace cs {

// A text drawn in the object's rectangle. Its lines are laid out with the real
// font (also without a display): broken at '\n' and, with horizontal overflow
// Wrap, wrapped at the rectangle's width; with vertical overflow Truncate only
// the lines wholly inside the rectangle show. The layout is cached for the
// current text, font, size, rich-text flag and wrap width.
class Text final : public Graphic {
    CS_OBJECT(Text)

    const std::string& GetText() const { return _text; }
    void SetText(std::string text) { _text = std::move(text); }
    // A font file name, or "default" for the CJK font.
    const std::string& GetFont() const { return _font; }
    void SetFont(std::string font) { _font = std::move(font); }
    int GetFontSize() const { return _fontSize; }
    void SetFontSize(int size) { _fontSize = size; }
    bool IsRichText() const { return _richText; }
    void SetRichText(bool v) { _richText = v; }
    TextAnchor GetAlignment() const { return _alignment; }
    void SetAlignment(TextAnchor a) { _alignment = a; }
    HorizontalWrapMode GetHorizontalOverflow() const { return _horizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode m) { _horizontalOverflow = m; }
    VerticalWrapMode GetVerticalOverflow() const { return _verticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode m) { _verticalOverflow = m; }
    // The width lines wrap at: the rectangle's width (at least 0) with Wrap, none with Overflow.
    std::optional<float> GetWrapWidth() const;

    // The width of the widest line unwrapped, and the height of all lines as they wrap.
    // 0 x 0 when the font cannot be loaded.
    TextSize GetPreferredSize() const;
    float GetPreferredWidth() const { return GetPreferredSize().width; }
    float GetPreferredHeight() const { return GetPreferredSize().height; }

    // What shows of the text: without markup when rich text is on.
    const std::string& GetVisibleText() const { return Layout().visible; }
    // The visible text's lines at the wrap width (none, line skip 0, when the font is missing).
    const TextLines& GetLines() const { return Layout().lines; }
    // How many of `count` lines `lineSkip` apart show: all with Overflow; with Truncate those
    // wholly inside the rectangle's height.
    size_t ShownLineCount(size_t count, int lineSkip) const;
    // The left and top edges (local space, whole units) of a block of lines `width` x `height`
    // placed in the rectangle by the alignment; each line is aligned within the block's width.
    Vector2 BlockOrigin(float width, float height) const;

    // A shown line: its byte range of the visible text and its rectangle in local space.
    struct PlacedLine {
        size_t begin = 0, end = 0;
        Rect rect;
    };
    std::vector<PlacedLine> GetPlacedLines() const;
    // The local x of a byte offset of the visible text within a placed line.
    float XOf(const PlacedLine& line, size_t offset) const;
    // The byte offset of the visible text (a character boundary) nearest to a local point:
    // in the shown line nearest to it, the boundary nearest to its x.
    size_t OffsetAt(Vector2 local) const;

private:
    struct Laid {
        std::string text, font;
        int size = 0;
        bool richText = false;
        std::optional<float> wrapWidth;
        std::string visible;
        TextLines lines;
        float unwrappedWidth = 0;
    };
    const Laid& Layout() const;

    std::string _text;
    std::string _font = "default";
    int _fontSize = 14;
    bool _richText = true;
    TextAnchor _alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode _horizontalOverflow = HorizontalWrapMode::Overflow;
    VerticalWrapMode _verticalOverflow = VerticalWrapMode::Overflow;
    mutable std::optional<Laid> _laid;
};

}  // namespace cs
