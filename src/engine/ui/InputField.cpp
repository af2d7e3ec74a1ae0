/*
 * Edits a UTF-8 text whose selection is counted in characters, so edits turn positions into byte
 * offsets and back. Pointer and selection events decide whether the field is focused; typing, keys
 * and drags do nothing until it is. Typing, Delete and the text setters end in Apply, which cuts
 * the text to the limit, settles the caret, refreshes the text component and then tells the
 * listeners. Hit tests and the selection and caret rectangles work on the component's visible text
 * instead, matched to the content by character position.
 */
#include "engine/ui/InputField.h"

#include <algorithm>

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/TextLayout.h"
#include "engine/ui/PointerInput.h"
#include "engine/ui/RectGeometry.h"

namespace cs {

namespace {
size_t CountChars(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i += TextLayout::CharLength(s, i)) ++n;
    return n;
}

// The byte offset of character position `chars` (the end past the last character).
size_t ByteOf(std::string_view s, size_t chars) {
    // In "aéb" the é takes two bytes, so position 2 is byte 3.
    size_t i = 0;
    for (; i < s.size() && chars > 0; --chars) i += TextLayout::CharLength(s, i);
    return i;
}

// The start of the character that ends at byte `i` (0 at the start).
size_t PreviousBoundary(std::string_view s, size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

// The first `limit` characters, never cutting one in half.
std::string Truncate(std::string s, size_t limit) {
    s.resize(ByteOf(s, limit));
    return s;
}

// Whether the character of `n` bytes at `i` may be typed: well-formed and not a control character.
bool IsTypable(std::string_view s, size_t i, size_t n) {
    const uint32_t c = TextLayout::CodePoint(s, i);
    // U+FFFD also stands for bytes that do not decode, so it is accepted only when the input
    // really spells that character.
    if (c == 0xFFFD) return s.substr(i, n) == "\xEF\xBF\xBD";
    // Tabs and line breaks fall below 0x20, which keeps typed text on one line; DEL, the controls
    // 0x80 to 0x9F and surrogates are refused as well.
    return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !(c >= 0xD800 && c < 0xE000);
}

// Letters and digits, spaces, CJK characters, and the rest: a double click selects a run of one kind.
int WordKind(uint32_t c) {
    if (c == ' ' || c == '\t') return 0;
    // Must come before the test below, whose c >= 0x80 would take CJK characters for letters. That
    // test keeps a word such as "café" in one run.
    if (TextLayout::IsCjk(c)) return 1;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80)
        return 2;
    return 3;
}
}  // namespace

InputField::InputField() {
    _onValueChanged.SetName("InputField.onValueChanged");
    _onEndEdit.SetName("InputField.onEndEdit");
}

void InputField::SetCharacterLimit(int limit) {
    // A negative limit becomes 0, which means none. Applying the present text again cuts it to the
    // new limit and notifies only if that shortened it.
    _characterLimit = std::max(0, limit);
    Apply(_text, true);
}

void InputField::SetContentType(ContentType type) {
    _contentType = type;
    // The content is unchanged but its masking may not be, so the component is refreshed here
    // directly; Apply would skip it for an equal text.
    ShowText();
}

void InputField::SetTextComponent(Text* text) {
    _textComponent = Handle<Text>(text);
    ShowText();
}

std::string InputField::GetDisplayText() const {
    if (_contentType == ContentType::Password || _contentType == ContentType::Pin)
        return std::string(CountChars(_text), '*');
    return _text;
}

void InputField::ActivateInputField() {
    if (!IsInteractable()) return;
    // For an unselected field the focus comes by a detour: Select leads to OnSelect, which calls
    // this method again, and with the field now selected it goes on to Focus.
    if (PointerInput::Instance().GetSelected() != &GetSceneObject()) {
        Select();  // focuses through OnSelect
        return;
    }
    Focus();
}

void InputField::Focus() {
    // Focusing twice must not disturb the caret or the selection the user has made since.
    if (_focused) return;
    _focused = true;
    if (_onFocusSelectAll) {
        SelectAll();
    } else {
        SetCaretPosition(Length());
    }
}

void InputField::DeactivateInputField() {
    if (!_focused) return;
    // Cleared before the listeners run, so one that ends the edit again, or a deselect after a
    // submit, does not raise onEndEdit a second time.
    _focused = false;
    _onEndEdit.Invoke(_text);
}

uint32_t InputField::HandledEvents() const {
    using E = PointerEventType;
    // Drags select text; a field that cannot be edited leaves them to what lies below (a scroll view).
    const uint32_t drags = IsInteractable() ? EventBit(E::BeginDrag) | EventBit(E::Drag) : 0;
    return Selectable::HandledEvents() | EventBit(E::Submit) | EventBit(E::TextInput) | EventBit(E::Key) |
           EventBit(E::Click) | drags;
}

void InputField::OnPointerDown(const PointerEventData& data) {
    // Both states are noted before the base class handles the press, since that may select the
    // field and so focus it. A submitted field stays selected but unfocused, and no new OnSelect
    // can be counted on to focus it.
    const bool wasSelected = PointerInput::Instance().GetSelected() == &GetSceneObject();
    const bool wasFocused = _focused;
    Selectable::OnPointerDown(data);
    if (wasSelected) ActivateInputField();  // a press on a selected field refocuses it
    // A press in the focused field puts the caret there (so does the press that focuses it,
    // unless focusing selects all).
    if (_focused && (wasFocused || !_onFocusSelectAll)) SetCaretPosition(PositionAt(data.position));
}

void InputField::OnPointerClick(const PointerEventData& data) {
    // The press before the click has already put the caret under the pointer, so the word search
    // can start from it.
    if (!_focused || data.dragging || data.clickCount != 2) return;
    if (_contentType == ContentType::Password || _contentType == ContentType::Pin) {
        SelectAll();  // a masked text shows no words
        return;
    }
    // The run of characters of one kind at the caret (the one before it at the end).
    const std::string_view text = _text;
    // Byte offsets of the characters, so the search can step by character in both directions.
    std::vector<size_t> at;
    for (size_t i = 0; i < text.size(); i += TextLayout::CharLength(text, i)) at.push_back(i);
    if (at.empty()) return;
    // With "foo bar" and the caret at 5, the run of letters around it is 4 to 7, "bar". A caret at
    // the end, 7, is pulled back to character 6 and finds the same word.
    const size_t hit = std::min(static_cast<size_t>(_caret), at.size() - 1);
    const int kind = WordKind(TextLayout::CodePoint(text, at[hit]));
    size_t from = hit, to = hit + 1;
    while (from > 0 && WordKind(TextLayout::CodePoint(text, at[from - 1])) == kind) --from;
    while (to < at.size() && WordKind(TextLayout::CodePoint(text, at[to])) == kind) ++to;
    SetSelection(static_cast<int>(from), static_cast<int>(to));
}

void InputField::OnBeginDrag(const PointerEventData& data) {
    // The anchor is taken from where the button went down, as the pointer has already moved when
    // the drag begins. This also replaces a select-all made by the press that focused the field.
    if (_focused) SetSelection(PositionAt(data.pressPosition), PositionAt(data.position));
}

void InputField::OnDrag(const PointerEventData& data) {
    // Only the moving end changes; dragging back past the anchor selects to its left.
    if (_focused) SetSelectionFocusPosition(PositionAt(data.position));
}

void InputField::OnSelect(const PointerEventData& data) {
    Selectable::OnSelect(data);
    ActivateInputField();
}

void InputField::OnDeselect(const PointerEventData& data) {
    Selectable::OnDeselect(data);
    DeactivateInputField();
}

void InputField::OnTextInput(const PointerEventData& data) {
    if (!_focused || _readOnly || !IsInteractable()) return;
    std::string text = _text;
    // Typing "xy" over the selection 1 to 3 of "abcd": x removes "bc" and waits in pending, y
    // joins it, and the insert gives "axyd" with the caret at 3. The count goes 4, 2, 3, 4, so the
    // limit is checked against the text as it would stand after each character.
    size_t from = ByteOf(text, static_cast<size_t>(std::min(_anchor, _caret)));
    size_t to = ByteOf(text, static_cast<size_t>(std::max(_anchor, _caret)));
    size_t count = CountChars(text);
    // Typed characters gather here and go in at `from` once, so a long typed text costs its length.
    std::string pending;
    bool edited = false;
    const std::string_view typed = data.text;
    for (size_t i = 0; i < typed.size(); i += TextLayout::CharLength(typed, i)) {
        const size_t n = TextLayout::CharLength(typed, i);
        const bool erase = typed[i] == '\b';
        if (!erase && !IsTypable(typed, i, n)) continue;
        edited = true;
        // A backspace after characters typed in the same event takes back the last of them, which
        // is not in the text yet.
        if (erase && !pending.empty()) {
            pending.resize(PreviousBoundary(pending, pending.size()));
            --count;
            continue;
        }
        // Backspace without a selection takes the character before the caret.
        if (erase && from == to) from = PreviousBoundary(text, from);
        // Removes the selection, or the character a backspace takes. Afterwards from equals to, so
        // for further typed characters this removes nothing.
        count -= CountChars(std::string_view(text).substr(from, to - from));
        text.erase(from, to - from);
        to = from;
        if (!erase && (_characterLimit <= 0 || count < static_cast<size_t>(_characterLimit))) {
            pending.append(typed.substr(i, n));
            ++count;
        }
    }
    if (!edited) return;  // nothing but dropped characters: the selection stays
    text.insert(from, pending);
    from += pending.size();
    // The caret goes after the inserted characters, turned back from a byte offset into a
    // character position.
    const int caret = static_cast<int>(CountChars(std::string_view(text).substr(0, from)));
    Apply(std::move(text), true, caret);
}

void InputField::OnKey(const PointerEventData& data) {
    if (!_focused || !IsInteractable()) return;
    // Anchor and caret may stand in either order. The moves below can ask for -1 or one past the
    // end, as the setters clamp.
    const int lo = std::min(_anchor, _caret), hi = std::max(_anchor, _caret);
    // Moving without Shift first collapses a selection to its end on that side.
    auto move = [&](int to, int collapsed) {
        if (data.shift) {
            SetSelectionFocusPosition(to);
        } else {
            // With 2 to 5 selected, Left goes to 2 and Right to 5, without a further step.
            SetCaretPosition(HasSelection() ? collapsed : to);
        }
    };
    switch (data.key) {
        case EditKey::Left:
            move(_caret - 1, lo);
            break;
        case EditKey::Right:
            move(_caret + 1, hi);
            break;
        case EditKey::Home:
            move(0, 0);
            break;
        case EditKey::End:
            move(Length(), Length());
            break;
        case EditKey::SelectAll:
            SelectAll();
            break;
        case EditKey::Delete: {
            if (_readOnly || (!HasSelection() && _caret >= Length())) break;
            std::string text = _text;
            const size_t from = ByteOf(text, static_cast<size_t>(lo));
            // Without a selection lo and hi are both the caret, so hi + 1 covers the character
            // after it: Delete at 1 in "abc" leaves "ac" with the caret still at 1.
            const size_t to = ByteOf(text, static_cast<size_t>(HasSelection() ? hi : hi + 1));
            text.erase(from, to - from);
            Apply(std::move(text), true, lo);
            break;
        }
        case EditKey::None:
            break;
    }
}

void InputField::OnDisable() {
    Selectable::OnDisable();
    _focused = false;
}

void InputField::Apply(std::string text, bool notify, std::optional<int> caret) {
    if (_characterLimit > 0) text = Truncate(std::move(text), static_cast<size_t>(_characterLimit));
    // Compared after the cut, so input that the limit drops entirely counts as no change and no
    // listener runs.
    const bool changed = text != _text;
    _text = std::move(text);
    // Listeners see the caret where the edit left it; text set by code keeps the selection
    // within it.
    if (caret) {
        SetCaretPosition(*caret);
    } else {
        // The setter clamps to the new length: with the caret at 5 in "hello", a cut to "hel"
        // moves it to 3.
        SetSelection(_anchor, _caret);
    }
    if (!changed) return;
    ShowText();
    if (notify) _onValueChanged.Invoke(_text);
}

void InputField::ShowText() {
    if (Text* shown = _textComponent.Get()) {
        // Rich text must stay off: tags in the content would otherwise be hidden, and shown
        // positions would no longer match the content's.
        shown->SetRichText(false);
        shown->SetText(GetDisplayText());
    }
}

int InputField::Length() const {
    return static_cast<int>(CountChars(_text));
}

void InputField::SetSelection(int anchor, int caret) {
    const int length = Length();
    // Keeps both ends within 0 to length, so they can be cast to size_t and turned into byte
    // offsets; for "abc", -1 and 9 become 0 and 3. The anchor may lie after the caret, which is
    // why readers take the smaller and larger of the two.
    _anchor = std::clamp(anchor, 0, length);
    _caret = std::clamp(caret, 0, length);
}

std::string InputField::GetSelectedText() const {
    const size_t from = ByteOf(_text, static_cast<size_t>(std::min(_anchor, _caret)));
    const size_t to = ByteOf(_text, static_cast<size_t>(std::max(_anchor, _caret)));
    return _text.substr(from, to - from);
}

size_t InputField::ShownOffset(int position) const {
    const Text* shown = _textComponent.Get();
    // Counts in the visible text because its bytes can differ from the content's: position 1 after
    // "é" is byte 2 in the content but byte 1 once masked.
    return shown ? ByteOf(shown->GetVisibleText(), static_cast<size_t>(std::max(position, 0))) : 0;
}

int InputField::PositionAt(Vector2 screen) const {
    const Text* shown = _textComponent.Get();
    if (!shown) return Length();
    const size_t offset = shown->OffsetAt(RectGeometry::ToLocal(shown->GetTransform(), screen));
    const std::string_view visible = shown->GetVisibleText();
    // The offset is turned into a character count, which holds for masked text too. The cap keeps
    // it within the content if the visible text is longer.
    return std::min(static_cast<int>(CountChars(visible.substr(0, offset))), Length());
}

std::vector<Rect> InputField::SelectionRects() const {
    std::vector<Rect> rects;
    const Text* shown = _textComponent.Get();
    if (!shown || !HasSelection()) return rects;
    const size_t from = ShownOffset(std::min(_anchor, _caret)), to = ShownOffset(std::max(_anchor, _caret));
    for (const Text::PlacedLine& line : shown->GetPlacedLines()) {
        const size_t a = std::max(from, line.begin), b = std::min(to, line.end);
        if (a >= b) continue;
        const float x0 = shown->XOf(line, a), x1 = shown->XOf(line, b);
        rects.push_back({x0, line.rect.y, x1 - x0, line.rect.height});
    }
    return rects;
}

std::optional<Rect> InputField::CaretRect() const {
    const Text* shown = _textComponent.Get();
    if (!shown) return std::nullopt;
    const std::vector<Text::PlacedLine> placed = shown->GetPlacedLines();
    if (placed.empty()) return std::nullopt;
    const size_t offset = ShownOffset(_caret);
    // The last line starting at or before the caret (a caret between two wrapped lines starts
    // the second).
    const Text::PlacedLine* line = &placed.front();
    for (const Text::PlacedLine& l : placed)
        if (l.begin <= offset) line = &l;
    // Fewer placed lines than laid-out ones means some did not fit; a caret past the end of the
    // last placed line then belongs to one of those and has no rectangle.
    if (offset > line->end && placed.size() < shown->GetLines().lines.size() && line == &placed.back())
        return std::nullopt;  // on a line cut off below
    return Rect{shown->XOf(*line, offset), line->rect.y, 0, line->rect.height};
}

CS_REFLECT(InputField, "InputField", "A single-line text entry") {
    t.Base<Selectable>();
    t.Field("_text", &InputField::_text);
    t.Field("_characterLimit", &InputField::_characterLimit);
    t.Field("_contentType", &InputField::_contentType);
    t.Field("_readOnly", &InputField::_readOnly);
    t.Field("_textComponent", &InputField::_textComponent);
    t.Field("_onFocusSelectAll", &InputField::_onFocusSelectAll);
    t.Field("_selectionColor", &InputField::_selectionColor).Doc("Drawn behind the selected glyphs");
    t.Property("text", &InputField::GetText, &InputField::SetText);
    t.Property("characterLimit", &InputField::GetCharacterLimit, &InputField::SetCharacterLimit);
    t.Property("contentType", &InputField::GetContentType, &InputField::SetContentType);
    t.Property("readOnly", &InputField::IsReadOnly, &InputField::SetReadOnly);
    t.Property("textComponent", &InputField::GetTextComponent, &InputField::SetTextComponent)
        .Doc("The text that shows the field's content");
    t.Property("displayText", &InputField::GetDisplayText)
        .Doc("The content as shown: masked with '*' for Password and Pin");
    t.Property("isFocused", &InputField::IsFocused);
    t.Property("caretPosition", &InputField::GetCaretPosition, &InputField::SetCaretPosition)
        .Doc(
            "The selection: character positions 0 .. length, from the anchor (where it began) to the caret "
            "(its moving end, also called the focus). Setters clamp to the text.");
    t.Property("selectionAnchorPosition", &InputField::GetSelectionAnchorPosition,
               &InputField::SetSelectionAnchorPosition);
    // Reads the same value as caretPosition, but setting it keeps the anchor and so extends the
    // selection, while setting caretPosition clears it.
    t.Property("selectionFocusPosition", &InputField::GetSelectionFocusPosition,
               &InputField::SetSelectionFocusPosition);
    t.Property("selectedText", &InputField::GetSelectedText);
    t.Property("onFocusSelectAll", &InputField::GetOnFocusSelectAll, &InputField::SetOnFocusSelectAll);
    t.Property("selectionColor", &InputField::GetSelectionColor, &InputField::SetSelectionColor)
        .Doc("Drawn behind the selected glyphs");
    // The accessor has a const and a non-const overload; the lambda picks the const one. Without a
    // setter, the event object itself cannot be replaced through the property.
    t.Property("onValueChanged", [](const InputField& f) -> const UiEvent* { return &f.OnValueChanged(); });
    t.Property("onEndEdit", [](const InputField& f) -> const UiEvent* { return &f.OnEndEdit(); });
    t.Method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify).Args({"text"});
    t.Method("ActivateInputField", &InputField::ActivateInputField)
        .Doc("Focuses the field (selecting it first) if it is interactable");
    t.Method("DeactivateInputField", &InputField::DeactivateInputField)
        .Doc("Ends the edit of a focused field: onEndEdit runs with the text");
    t.Method("SelectAll", &InputField::SelectAll);
}

}  // namespace cs
