/*
 * Shows a number as a row of picture cells copied from a template. Start and the two setters turn
 * the value into text and pass it to ShowText, which removes the old cells, maps each character to
 * a picture through PictureFor, has AddCell make the copies and then sizes the display. The list
 * of created cells is the shared state: AddCell fills it, ClearNumbs empties it, and its length
 * decides the width.
 */
#include "util/NumberTools.h"

#include <charconv>
#include <optional>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/HorizontalLayoutGroup.h"
#include "engine/ui/Image.h"
#include "util/FormatSingle.h"
#include "util/VarekTools.h"

namespace cs {

namespace {

constexpr const char* kNotANumber = "NumberTools-> 输入的数字有误";

// The width a cell asks for: its picture's, else its rectangle's.
float PreferredWidth(const SceneObject& cell) {
    const Image* image = cell.GetComponent<Image>();
    // Both the asset and the picture inside it must be present before its width is used.
    if (const PictureAsset* picture = image ? image->GetPicture() : nullptr; picture && picture->picture)
        return static_cast<float>(picture->Width());
    return cell.GetTransform().GetSize().x;
}

std::optional<float> ParseFloat(std::string_view text) {
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end check is what rejects text
    // such as "12.5x".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

void NumberTools::Start() {
    // The template only serves as a pattern for copies; AddCell switches each copy on.
    if (_template) _template->SetActive(false);
    // Text that is no number shows 0, of the same kind, without the suffix.
    if (_value.find('.', 1) != std::string::npos) {
        const std::optional<float> value = ParseFloat(_value);
        if (!value) Log::Warning(kNotANumber);
        SetNumberValueFloat(value.value_or(0), value && _addSuffix);
    } else {
        const std::optional<int64_t> value = VarekTools::LongValueParser(_value);
        if (!value) Log::Warning(kNotANumber);
        SetNumberValue(value.value_or(0), value && _addSuffix);
    }
}

void NumberTools::SetNumberValue(int64_t value, bool addSuffix) {
    Log::Info("SetNumberValue: " + std::to_string(value));
    ShowText(std::to_string(value), addSuffix);
}

void NumberTools::SetNumberValueFloat(float value, bool addSuffix) {
    const std::string text = FormatSingle(value);
    Log::Info("SetNumberValueFloat: " + text);
    ShowText(text, addSuffix);
}

void NumberTools::ClearNumbs() {
    for (const Handle<SceneObject>& cell : _numbGOArr) {
        // A cell already destroyed elsewhere has an empty handle and is skipped.
        if (cell) Engine::Current().Destroy(cell.Get());
    }
    _numbGOArr.clear();
}

void NumberTools::SetCharSpacing(int value) {
    // Without a horizontal layout on this object the call has no effect.
    if (auto* layout = GetSceneObject().GetComponent<HorizontalLayoutGroup>())
        layout->SetSpacing(static_cast<float>(value));
}

void NumberTools::ShowText(std::string_view text, bool addSuffix) {
    // Clearing comes before the template check, so a display without a template ends up empty
    // instead of keeping the old number.
    ClearNumbs();
    if (!_template) {
        Log::Warning("NumberTools-> _template is not set");
        return;
    }
    for (char c : text) {
        // Characters without a picture are passed over. FormatSingle's "NaN" and "Infinity"
        // therefore give no cells, and "-Infinity" at most the minus sign.
        if (PictureAsset* picture = PictureFor(c)) AddCell(picture);
    }
    if (addSuffix) {
        for (const Handle<PictureAsset>& picture : _suffixResource) {
            if (picture) AddCell(picture.Get());
        }
    }
    Transform& display = GetTransform();
    // Counts the cells really made, suffix included: "-12.5" with one suffix picture is 6 cells,
    // so a 20-wide template gives 120. Without a minus picture it is 5 cells and 100. The height
    // stays as it was.
    const float width = PreferredWidth(*_template) * static_cast<float>(_numbGOArr.size());
    display.SetSizeDelta({width, display.GetSizeDelta().y});
}

PictureAsset* NumberTools::PictureFor(char c) const {
    size_t index;
    if (c >= '0' && c <= '9') {
        index = static_cast<size_t>(c - '0');
    } else if (c == '.') {
        index = 10;
    } else if (c == '-') {
        index = 11;
    } else {
        return nullptr;
    }
    // The list may be shorter than 12 entries, for instance digits only; a missing entry then
    // reads as null and ShowText skips the character.
    return index < _numbResource.size() ? _numbResource[index].Get() : nullptr;
}

void NumberTools::AddCell(PictureAsset* picture) {
    // Copies go under the template's own parent, so they appear where the template was laid out.
    SceneObject& cell = Engine::Current().Instantiate(*_template, _template->GetParent());
    if (auto* image = cell.GetComponent<Image>()) image->SetPicture(picture);
    cell.SetActive(true);
    // Recorded so that ClearNumbs can destroy the cell and ShowText can count it.
    _numbGOArr.emplace_back(&cell);
}

CS_REFLECT(NumberTools, "NumberTools", "Shows a number as a row of picture digits") {
    t.Base<Component>();
    t.Field("_numbResource", &NumberTools::_numbResource);
    t.Field("_suffixResource", &NumberTools::_suffixResource);
    t.Field("_template", &NumberTools::_template);
    t.Field("_value", &NumberTools::_value);
    t.Field("_addSuffix", &NumberTools::_addSuffix);
    t.Field("_numbGOArr", &NumberTools::_numbGOArr);
    t.Method("SetNumberValue", &NumberTools::SetNumberValue).Args({"value", "addSuffix"});
    t.Method("SetNumberValueFloat", &NumberTools::SetNumberValueFloat).Args({"value", "addSuffix"});
    t.Method("ClearNumbs", &NumberTools::ClearNumbs).Doc("Destroys every digit cell");
    t.Method("SetCharSpacing", &NumberTools::SetCharSpacing)
        .Doc("The spacing of the display's horizontal layout");
}

}  // namespace cs
