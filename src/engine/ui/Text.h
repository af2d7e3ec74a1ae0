#pragma once

#include <optional>
#include <string>

#include "engine/FontLibrary.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/TextAnchor.h"

namespace cs {

// A text drawn in the object's rectangle. Its preferred size is what the text
// measures with the real font (also without a display); the measurement is
// cached for the current text, font, size and rich-text flag.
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

    // 0 x 0 when the font cannot be loaded.
    TextSize GetPreferredSize() const;
    float GetPreferredWidth() const { return GetPreferredSize().width; }
    float GetPreferredHeight() const { return GetPreferredSize().height; }

private:
    struct Measured {
        std::string text, font;
        int size = 0;
        bool richText = false;
        TextSize result;
    };

    std::string _text;
    std::string _font = "default";
    int _fontSize = 14;
    bool _richText = true;
    TextAnchor _alignment = TextAnchor::UpperLeft;
    mutable std::optional<Measured> _measured;
};

}  // namespace cs
