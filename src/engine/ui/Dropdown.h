#pragma once

#include <string>
#include <vector>

#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"
#include "engine/ui/TypedEvent.h"

namespace cs {

class SceneObject;

// A choice among option strings. The value is the chosen index, kept within
// the options (0 when there are none); the caption text shows the chosen
// option. A click or submit shows or hides the option list (the template
// object is activated); what the list contains is up to the scene and scripts,
// which pick with Choose(index).
class Dropdown final : public Selectable {
    CS_OBJECT(Dropdown)

    Dropdown();
    const std::vector<std::string>& GetOptions() const { return _options; }
    // Replaces the options; the value is clamped without notification.
    void SetOptions(std::vector<std::string> options);
    void AddOptions(const std::vector<std::string>& options);
    // Removes every option; the value becomes 0 without notification.
    void ClearOptions();
    int GetValue() const { return Clamped(_value); }
    // Clamped; runs the change listeners when the value changes.
    void SetValue(int value) { Set(value, true); }
    void SetValueWithoutNotify(int value) { Set(value, false); }
    Text* GetCaptionText() const { return _captionText.Get(); }
    void SetCaptionText(Text* text);
    SceneObject* GetTemplate() const { return _template.Get(); }
    void SetTemplate(SceneObject* list);
    // Writes the chosen option into the caption text.
    void RefreshShownValue();

    bool IsExpanded() const { return _expanded; }
    void Show();
    void Hide();
    // Sets the value and hides the list.
    void Choose(int index);
    TypedEvent<int>& OnValueChanged() { return _onValueChanged; }
    const TypedEvent<int>& OnValueChanged() const { return _onValueChanged; }

    uint32_t HandledEvents() const override;
    void OnPointerClick(const PointerEventData&) override { ShowOrHide(); }
    void OnSubmit(const PointerEventData&) override { ShowOrHide(); }
    void OnEnable() override { RefreshShownValue(); }

private:
    void Set(int value, bool notify);
    int Clamped(int value) const;
    void ShowOrHide();

    std::vector<std::string> _options;
    int _value = 0;
    Handle<Text> _captionText;
    Handle<SceneObject> _template;
    bool _expanded = false;
    TypedEvent<int> _onValueChanged;
    int64_t _toggledFrame = -1;  // the frame of the last show-or-hide
};

}  // namespace cs
