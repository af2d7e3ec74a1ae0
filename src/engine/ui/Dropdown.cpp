/*
 * Keeps a chosen index, its caption and the shown state of a list object in step. A pick goes
 * through Set, which clamps, stores, rewrites the caption and then may notify; changes to the
 * options refresh the caption but notify nobody. Clicks and submits meet in ShowOrHide, which lets
 * one toggle through per frame. Caption and list are held by handle and tested at each use, so the
 * drop-down works without either.
 */
#include "engine/ui/Dropdown.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"

namespace cs {

Dropdown::Dropdown() {
    _onValueChanged.SetName("Dropdown.onValueChanged");
}

void Dropdown::SetOptions(std::vector<std::string> options) {
    _options = std::move(options);
    // With value 4, a new list of two options leaves 1.
    _value = Clamped(_value);
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& options) {
    _options.insert(_options.end(), options.begin(), options.end());
    // The index is kept, but a list that was empty now has an option 0 to show.
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    _options.clear();
    _value = 0;
    RefreshShownValue();
}

void Dropdown::SetCaptionText(Text* text) {
    _captionText = Handle<Text>(text);
    RefreshShownValue();
}

void Dropdown::SetTemplate(SceneObject* list) {
    _template = Handle<SceneObject>(list);
    // A list assigned while the drop-down is open appears at once; otherwise it is hidden.
    if (list) list->SetActive(_expanded);
}

void Dropdown::RefreshShownValue() {
    Text* caption = _captionText.Get();
    if (!caption) return;
    caption->SetText(_options.empty() ? std::string() : _options[static_cast<size_t>(GetValue())]);
}

void Dropdown::Show() {
    // Only opening needs an interactable control; Hide has no such test, so a list can still be
    // closed after the control is switched off.
    if (!IsInteractable()) return;
    _expanded = true;
    if (SceneObject* list = _template.Get()) list->SetActive(true);
}

void Dropdown::Hide() {
    _expanded = false;
    if (SceneObject* list = _template.Get()) list->SetActive(false);
}

void Dropdown::Choose(int index) {
    // Listeners run while the list is still shown. Picking the current option notifies nobody but
    // still hides the list.
    SetValue(index);
    Hide();
}

uint32_t Dropdown::HandledEvents() const {
    return Selectable::HandledEvents() | EventBit(PointerEventType::Click) |
           EventBit(PointerEventType::Submit);
}

void Dropdown::Set(int value, bool notify) {
    value = Clamped(value);
    // Compared after clamping: with three options and value 2, SetValue(9) changes nothing and
    // runs no listener.
    if (value == GetValue()) return;
    _value = value;
    RefreshShownValue();
    if (notify) _onValueChanged.Invoke(_value);
}

int Dropdown::Clamped(int value) const {
    // The empty case comes first because std::clamp needs a low bound no greater than the high
    // one, which would be -1.
    return _options.empty() ? 0 : std::clamp(value, 0, static_cast<int>(_options.size()) - 1);
}

// One press is one toggle: a control that passes a click on as a submit and
// then a click (ButtonEx) in the same frame opens the list instead of opening
// and closing it at once.
void Dropdown::ShowOrHide() {
    const Engine* engine = Engine::TryCurrent();
    // Without an engine there is no frame to compare, so each call toggles.
    const int64_t frame = engine ? engine->GetTime().frameCount : -2;
    if (engine && frame == _toggledFrame) return;
    _toggledFrame = frame;
    if (_expanded) {
        Hide();
    } else {
        Show();
    }
}

CS_REFLECT(Dropdown, "Dropdown", "A choice among option strings") {
    t.Base<Selectable>();
    t.Field("_options", &Dropdown::_options);
    t.Field("_value", &Dropdown::_value);
    t.Field("_captionText", &Dropdown::_captionText);
    t.Field("_template", &Dropdown::_template);
    t.Field("_expanded", &Dropdown::_expanded);
    t.Property("options", &Dropdown::GetOptions, &Dropdown::SetOptions);
    t.Property("value", &Dropdown::GetValue, &Dropdown::SetValue);
    t.Property("captionText", &Dropdown::GetCaptionText, &Dropdown::SetCaptionText);
    t.Property("template", &Dropdown::GetTemplate, &Dropdown::SetTemplate);
    t.Property("expanded", &Dropdown::IsExpanded);
    t.Property("onValueChanged", [](const Dropdown& d) -> const UiEvent* { return &d.OnValueChanged(); });
    t.Method("AddOptions", &Dropdown::AddOptions).Args({"options"});
    t.Method("ClearOptions", &Dropdown::ClearOptions)
        .Doc("Removes every option; the value becomes 0 without notification");
    t.Method("SetValueWithoutNotify", &Dropdown::SetValueWithoutNotify).Args({"value"});
    t.Method("RefreshShownValue", &Dropdown::RefreshShownValue)
        .Doc("Writes the chosen option into the caption text");
    t.Method("Show", &Dropdown::Show);
    t.Method("Hide", &Dropdown::Hide);
    t.Method("Choose", &Dropdown::Choose).Doc("Sets the value and hides the list");
}

}  // namespace cs
