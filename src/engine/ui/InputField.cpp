#include "engine/ui/InputField.h"

#include <algorithm>

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/PointerInput.h"

namespace cs {

namespace {
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t CountChars(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += IsContinuation(c) ? 0 : 1;
    return n;
}

// The first `limit` characters, never cutting one in half.
std::string Truncate(std::string s, size_t limit) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (IsContinuation(s[i])) continue;
        if (chars++ == limit) {
            s.resize(i);
            break;
        }
    }
    return s;
}

void PopChar(std::string& s) {
    while (!s.empty() && IsContinuation(s.back())) s.pop_back();
    if (!s.empty()) s.pop_back();
}
}  // namespace

InputField::InputField() {
    _onValueChanged.SetName("InputField.onValueChanged");
    _onEndEdit.SetName("InputField.onEndEdit");
}

void InputField::SetCharacterLimit(int limit) {
    _characterLimit = std::max(0, limit);
    Apply(_text, true);
}

void InputField::SetContentType(ContentType type) {
    _contentType = type;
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
    if (PointerInput::Instance().GetSelected() != &GetSceneObject()) {
        Select();  // focuses through OnSelect
        return;
    }
    _focused = true;
}

void InputField::DeactivateInputField() {
    if (!_focused) return;
    _focused = false;
    _onEndEdit.Invoke(_text);
}

uint32_t InputField::HandledEvents() const {
    return Selectable::HandledEvents() | EventBit(PointerEventType::Submit) |
           EventBit(PointerEventType::TextInput);
}

void InputField::OnPointerDown(const PointerEventData& data) {
    const bool wasSelected = PointerInput::Instance().GetSelected() == &GetSceneObject();
    Selectable::OnPointerDown(data);
    if (wasSelected) ActivateInputField();  // a press on a selected field refocuses it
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
    for (char c : data.text) {
        if (c == '\b') {
            PopChar(text);
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            text.push_back(c);
        }
    }
    Apply(std::move(text), true);
}

void InputField::OnDisable() {
    Selectable::OnDisable();
    _focused = false;
}

void InputField::Apply(std::string text, bool notify) {
    if (_characterLimit > 0) text = Truncate(std::move(text), static_cast<size_t>(_characterLimit));
    if (text == _text) return;
    _text = std::move(text);
    ShowText();
    if (notify) _onValueChanged.Invoke(_text);
}

void InputField::ShowText() {
    if (Text* shown = _textComponent.Get()) shown->SetText(GetDisplayText());
}

CS_REFLECT(InputField, "InputField") {
    t.Base<Selectable>();
    t.Field("_text", &InputField::_text);
    t.Field("_characterLimit", &InputField::_characterLimit);
    t.Field("_contentType", &InputField::_contentType);
    t.Field("_readOnly", &InputField::_readOnly);
    t.Field("_textComponent", &InputField::_textComponent);
    t.Property("text", &InputField::GetText, &InputField::SetText);
    t.Property("characterLimit", &InputField::GetCharacterLimit, &InputField::SetCharacterLimit);
    t.Property("contentType", &InputField::GetContentType, &InputField::SetContentType);
    t.Property("readOnly", &InputField::IsReadOnly, &InputField::SetReadOnly);
    t.Property("textComponent", &InputField::GetTextComponent, &InputField::SetTextComponent);
    t.Property("displayText", &InputField::GetDisplayText);
    t.Property("isFocused", &InputField::IsFocused);
    t.Property("onValueChanged", [](const InputField& f) -> const UiEvent* { return &f.OnValueChanged(); });
    t.Property("onEndEdit", [](const InputField& f) -> const UiEvent* { return &f.OnEndEdit(); });
    t.Method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify);
    t.Method("ActivateInputField", &InputField::ActivateInputField);
    t.Method("DeactivateInputField", &InputField::DeactivateInputField);
}

}  // namespace cs
