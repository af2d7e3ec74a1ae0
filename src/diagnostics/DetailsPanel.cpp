/*
 * Turns a report's map into label text, then resizes the scrolled content to fit it one layout
 * later. Init can be called again for another report; a click deactivates the scene object, and
 * Init does not activate it.
 */
#include "diagnostics/DetailsPanel.h"

#include <charconv>

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/Text.h"
#include "ui/EventTriggerListener.h"

namespace cs {

namespace {

// Gives an empty string for a non-map, a missing key or a value that is neither string nor
// integer; the integer 7 becomes "7".
std::string Entry(const Value& ht, std::string_view key) {
    if (!ht.IsMap()) return {};
    const Map& map = ht.AsMap();
    const auto it = map.find(key);
    if (it == map.end()) return {};
    if (it->second.IsString()) return it->second.AsString();
    if (it->second.IsInt()) return std::to_string(it->second.AsInt());
    return {};
}

// The counter as a number; 0 when it is not one.
long long Counter(const std::string& text) {
    long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be a number in range: "12" gives 12, while "12a", an empty text or an
    // overflow gives 0.
    return ec == std::errc() && end == text.data() + text.size() ? n : 0;
}

}  // namespace

void DetailsPanel::Awake() {
    // The callback holds a handle, not a raw pointer, so a click after the panel is gone does
    // nothing.
    EventTriggerListener::Get(&GetSceneObject())->onClick = [self = Handle<DetailsPanel>(this)](SceneObject*) {
        if (DetailsPanel* panel = self.Get()) panel->Hide();
    };
}

void DetailsPanel::Hide() {
    GetSceneObject().SetActive(false);
}

void DetailsPanel::Init(const Value& ht) {
    Text* label = _logTxt.Get();
    if (!label) return;
    std::string text = Entry(ht, "error_log");
    const std::string counter = Entry(ht, "counter");
    if (Counter(counter) > 0) text += "\r\n\r\nFlag: " + Entry(ht, "player_name") + "\r\nTotal: " + counter;
    label->SetText(std::move(text));
    // Drops a fit still waiting from an earlier Init, so only the newest text sets the height.
    StopAllRoutines();
    StartRoutine(FitContent());
}

// The label's preferred height is known once the frame has laid it out.
Routine DetailsPanel::FitContent() {
    co_await EndOfFrame();
    Transform* content = _svContent.Get();
    Text* label = _logTxt.Get();
    // The handles are read after the wait because either object may have gone during it.
    if (!content || !label) co_return;
    Vector2 size = content->GetSizeDelta();
    size.y = label->GetPreferredHeight();
    content->SetSizeDelta(size);
}

CS_REFLECT(DetailsPanel, "DetailsPanel", "Shows one report of the remote error log in full; a click hides it") {
    t.Base<Component>();
    t.Field("_svContent", &DetailsPanel::_svContent).Doc("The scrolled content sized to the text");
    t.Field("_logTxt", &DetailsPanel::_logTxt).Doc("The label that shows the report");
    t.Method("Init", &DetailsPanel::Init).Doc("Shows an entry (a map of keys and values): its text, and for a counted report who sent it last and how often", {"ht"});
}

}  // namespace cs
