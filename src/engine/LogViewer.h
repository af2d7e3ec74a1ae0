#pragma once

#include <deque>
#include <string>

#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "engine/SceneObject.h"
#include "engine/ui/Text.h"

namespace cs {

// The log viewer of the desktop builds, standing in for the log-viewer package a phone build
// carries: it listens to the engine log from the moment it wakes, keeps the last `_maxLines`
// lines raw ("HH:MM:SS [Type] message", no markup read), and while shown writes them into its
// text, newest at the bottom. Show, Close and the shown flag are what the shell asks of a viewer.
class LogViewer final : public Component {
    CS_OBJECT(LogViewer)

    ~LogViewer() override;
    void Show();
    void Close();
    bool IsShown() const;
    const std::deque<std::string>& Lines() const { return _lines; }

    // The panel shown and hidden, and the text the lines go to.
    Handle<SceneObject> _panel;
    Handle<Text> _text;
    int _maxLines = 200;

    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    void Refresh();
    void StopListening();

    std::deque<std::string> _lines;
    bool _dirty = false;
    int _listenerId = 0;
};

}  // namespace cs
