/*
 * Collects log lines in a bounded buffer and copies them into a text while its panel is shown. The
 * listener added in Awake only stores the line and marks the viewer dirty; LateUpdate then
 * rebuilds the text once, however many lines arrived. Show rebuilds at once, so lines gathered
 * while hidden appear.
 */
#include "engine/LogViewer.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Transform.h"

namespace cs {

namespace {
std::string Clock() {
    const time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    tm local{};
    localtime_r(&now, &local);
    std::array<char, 16> text{};
    // strftime returns the count written, 8 for "14:05:09", so the unused rest of the buffer stays
    // out.
    return std::string(text.data(), strftime(text.data(), text.size(), "%H:%M:%S", &local));
}
}  // namespace

LogViewer::~LogViewer() {
    // Does nothing after OnDestroy, which has already zeroed the id.
    StopListening();
}

void LogViewer::Awake() {
    if (Text* text = _text.Get()) text->SetRichText(false);
    // Captures a handle instead of a bare pointer, because Dispatch works on a copied list and may
    // call this once more after its removal.
    _listenerId = Log::AddListener(
        [self = Handle<LogViewer>(this)](const std::string& message, const std::string&, LogType type) {
            LogViewer* viewer = self.Get();
            if (!viewer) return;
            viewer->_lines.push_back(Clock() + " [" + Log::TypeName(type) + "] " + message);
            // A limit of 0 or less counts as 1; a negative one cast directly would become huge and
            // never trim.
            while (viewer->_lines.size() > static_cast<size_t>(std::max(viewer->_maxLines, 1)))
                viewer->_lines.pop_front();
            viewer->_dirty = true;
        });
}

void LogViewer::OnDestroy() {
    StopListening();
}

void LogViewer::StopListening() {
    if (_listenerId) Log::RemoveListener(_listenerId);
    _listenerId = 0;
}

void LogViewer::Show() {
    if (SceneObject* panel = _panel.Get()) panel->SetActive(true);
    Refresh();
}

void LogViewer::Close() {
    if (SceneObject* panel = _panel.Get()) panel->SetActive(false);
}

bool LogViewer::IsShown() const {
    const SceneObject* panel = _panel.Get();
    return panel && panel->IsActiveInHierarchy();
}

void LogViewer::LateUpdate() {
    if (_dirty && IsShown()) Refresh();
}

// The newest lines that fit the text's height (all of them without a text to measure by).
void LogViewer::Refresh() {
    _dirty = false;
    Text* text = _text.Get();
    if (!text) return;
    std::string all;
    for (const std::string& line : _lines) all += line + "\n";
    text->SetText(all);
    const float height = text->GetTransform().GetRect().height;
    size_t first = 0;
    // Drops about an eighth of the remaining lines per pass, so long logs need few measurements:
    // with 200 lines, first becomes 25, then 46. Below 16 lines it steps by one, and the newest
    // line always stays.
    while (first + 1 < _lines.size() && text->GetPreferredHeight() > height) {
        first += std::max<size_t>((_lines.size() - first) / 8, 1);
        std::string shown;
        for (size_t i = std::min(first, _lines.size() - 1); i < _lines.size(); ++i) shown += _lines[i] + "\n";
        text->SetText(std::move(shown));
    }
}

CS_REFLECT(LogViewer, "LogViewer") {
    t.Base<Component>();
    t.Field("_panel", &LogViewer::_panel);
    t.Field("_text", &LogViewer::_text);
    t.Field("_maxLines", &LogViewer::_maxLines);
    t.Method("Show", &LogViewer::Show);
    t.Method("Close", &LogViewer::Close);
    t.Property("IsShown", [](const LogViewer& v) { return v.IsShown(); });
}

}  // namespace cs
