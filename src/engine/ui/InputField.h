#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/TypedEvent.h"

namespace cs {

// How an input field's text is meant (for the renderer and the on-screen
// keyboard); only Password and Pin change what is shown (masked).
enum class ContentType : int32_t {
    Standard,
    Autocorrected,
    IntegerNumber,
    DecimalNumber,
    Alphanumeric,
    Name,
    EmailAddress,
    Password,
    Pin,
};

// A single-line text entry. Selecting it focuses it; while focused it takes
// typed text and editing keys unless read-only: typed characters replace the
// selection (or go in at the caret), '\b' and Delete delete the selection or
// the character before or after the caret; other control characters are
// dropped. Focusing selects all (onFocusSelectAll) or puts the caret at the
// end; a press on the focused field puts the caret there, a drag selects from
// the press, a double click selects the word (all of a masked text); arrows,
// Home and End move the caret (with Shift: the selection's end), Ctrl+A selects
// all. Positions count characters, never splitting a UTF-8 sequence.
// Submitting or deselecting a focused field ends the edit. The character limit
// (0: none) counts UTF-8 characters and applies to text set by code too; typed
// characters past it are dropped. The text component shows the content
// literally (its rich text is turned off).
class InputField final : public Selectable {
    CS_OBJECT(InputField)

    InputField();
    const std::string& GetText() const { return _text; }
    void SetText(std::string text) { Apply(std::move(text), true); }
    void SetTextWithoutNotify(std::string text) { Apply(std::move(text), false); }
    int GetCharacterLimit() const { return _characterLimit; }
    void SetCharacterLimit(int limit);
    ContentType GetContentType() const { return _contentType; }
    void SetContentType(ContentType type);
    bool IsReadOnly() const { return _readOnly; }
    void SetReadOnly(bool v) { _readOnly = v; }
    // The text that shows the field's content.
    Text* GetTextComponent() const { return _textComponent.Get(); }
    void SetTextComponent(Text* text);
    // The content as shown: masked with '*' for Password and Pin.
    std::string GetDisplayText() const;

    // The selection: character positions 0 .. length, from the anchor (where it began) to the
    // caret (its moving end, also called the focus). Setters clamp to the text.
    int GetCaretPosition() const { return _caret; }
    // Puts the caret there with nothing selected.
    void SetCaretPosition(int position) { SetSelection(position, position); }
    int GetSelectionAnchorPosition() const { return _anchor; }
    void SetSelectionAnchorPosition(int position) { SetSelection(position, _caret); }
    int GetSelectionFocusPosition() const { return _caret; }
    void SetSelectionFocusPosition(int position) { SetSelection(_anchor, position); }
    void SelectAll() { SetSelection(0, Length()); }
    bool HasSelection() const { return _anchor != _caret; }
    std::string GetSelectedText() const;
    bool GetOnFocusSelectAll() const { return _onFocusSelectAll; }
    void SetOnFocusSelectAll(bool v) { _onFocusSelectAll = v; }
    // Drawn behind the selected glyphs.
    Color GetSelectionColor() const { return _selectionColor; }
    void SetSelectionColor(Color c) { _selectionColor = c; }
    // Where the selection (one rectangle per shown line it covers) and the caret (a rectangle
    // of no width, one line high) are, in the text component's local space; none without a
    // text component, or for a caret on a line cut off by truncation.
    std::vector<Rect> SelectionRects() const;
    std::optional<Rect> CaretRect() const;

    bool IsFocused() const { return _focused; }
    // Focuses the field (selecting it first) if it is interactable.
    void ActivateInputField();
    // Ends the edit of a focused field: onEndEdit runs with the text.
    void DeactivateInputField();

    TypedEvent<std::string>& OnValueChanged() { return _onValueChanged; }
    const TypedEvent<std::string>& OnValueChanged() const { return _onValueChanged; }
    TypedEvent<std::string>& OnEndEdit() { return _onEndEdit; }
    const TypedEvent<std::string>& OnEndEdit() const { return _onEndEdit; }

    uint32_t HandledEvents() const override;
    void OnPointerDown(const PointerEventData& data) override;
    void OnPointerClick(const PointerEventData& data) override;
    void OnBeginDrag(const PointerEventData& data) override;
    void OnDrag(const PointerEventData& data) override;
    void OnSelect(const PointerEventData& data) override;
    void OnDeselect(const PointerEventData& data) override;
    void OnSubmit(const PointerEventData&) override { DeactivateInputField(); }
    void OnTextInput(const PointerEventData& data) override;
    void OnKey(const PointerEventData& data) override;
    void OnEnable() override { ShowText(); }
    // Unfocuses without ending the edit: no listener runs while objects go away.
    void OnDisable() override;

private:
    // Sets the text (cut to the limit); `caret` puts the caret there, else the selection is
    // kept within the new text.
    void Apply(std::string text, bool notify, std::optional<int> caret = std::nullopt);
    void ShowText();
    // Takes the focus: all selected, or the caret at the end.
    void Focus();
    int Length() const;
    void SetSelection(int anchor, int caret);
    // The character position under a screen point (the end without a text component).
    int PositionAt(Vector2 screen) const;
    // A character position as a byte offset of the text component's visible text.
    size_t ShownOffset(int position) const;

    std::string _text;
    int _characterLimit = 0;
    ContentType _contentType = ContentType::Standard;
    bool _readOnly = false;
    Handle<Text> _textComponent;
    bool _onFocusSelectAll = true;
    Color _selectionColor{168 / 255.0f, 206 / 255.0f, 1, 192 / 255.0f};
    bool _focused = false;
    int _anchor = 0;
    int _caret = 0;
    TypedEvent<std::string> _onValueChanged;
    TypedEvent<std::string> _onEndEdit;
};

}  // namespace cs
