#pragma once

#include <string>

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
// typed text ('\b' deletes the last character; other control characters are
// dropped) unless read-only. Submitting or deselecting a focused field ends
// the edit. The character limit (0: none) counts UTF-8 characters and applies
// to text set by code too.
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
    void OnSelect(const PointerEventData& data) override;
    void OnDeselect(const PointerEventData& data) override;
    void OnSubmit(const PointerEventData&) override { DeactivateInputField(); }
    void OnTextInput(const PointerEventData& data) override;
    void OnEnable() override { ShowText(); }
    // Unfocuses without ending the edit: no listener runs while objects go away.
    void OnDisable() override;

private:
    void Apply(std::string text, bool notify);
    void ShowText();

    std::string _text;
    int _characterLimit = 0;
    ContentType _contentType = ContentType::Standard;
    bool _readOnly = false;
    Handle<Text> _textComponent;
    bool _focused = false;
    TypedEvent<std::string> _onValueChanged;
    TypedEvent<std::string> _onEndEdit;
};

}  // namespace cs
