#include "engine/ui/Text.h"

#include "engine/Reflect.h"

namespace cs {

TextSize Text::GetPreferredSize() const {
    if (_measured && _measured->text == _text && _measured->font == _font && _measured->size == _fontSize &&
        _measured->richText == _richText)
        return _measured->result;
    const TextSize size =
        FontLibrary::Instance().Measure(_text, _font, _fontSize, _richText).value_or(TextSize{});
    _measured = Measured{_text, _font, _fontSize, _richText, size};
    return size;
}

CS_REFLECT(Text, "Text") {
    t.Base<Graphic>();
    t.Field("_text", &Text::_text);
    t.Field("_font", &Text::_font);
    t.Field("_fontSize", &Text::_fontSize);
    t.Field("_richText", &Text::_richText);
    t.Field("_alignment", &Text::_alignment);
    t.Property("text", &Text::GetText, &Text::SetText);
    t.Property("font", &Text::GetFont, &Text::SetFont);
    t.Property("fontSize", &Text::GetFontSize, &Text::SetFontSize);
    t.Property("richText", &Text::IsRichText, &Text::SetRichText);
    t.Property("alignment", &Text::GetAlignment, &Text::SetAlignment);
    t.Property("preferredWidth", &Text::GetPreferredWidth);
    t.Property("preferredHeight", &Text::GetPreferredHeight);
}

}  // namespace cs
