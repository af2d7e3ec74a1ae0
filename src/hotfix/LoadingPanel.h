#pragma once

#include <string>

#include "engine/Routine.h"
#include "ui/PopPanelBase.h"

namespace cs {

class Image;

// The waiting overlay shown while the client waits for the server (slot 3 of the popup
// manager). SetPlay(true) starts its tip timer: `time` seconds later, when the panel is a
// reconnect panel, it opens the tip dialog "请求服务器超时正在重连服务器...". While playing, its
// mask turns.
class LoadingPanel final : public PopPanelBase {
    CS_OBJECT(LoadingPanel)

    static inline const std::string ClazzName = "LoadingPanel";
    static inline const std::string ReconnectTips = "请求服务器超时正在重连服务器...";
    // Degrees per second the mask turns while playing.
    static constexpr float kMaskTurn = 270.0f;

    // value: the reconnect flag (a bool); anything else, nil included, makes it a reconnect panel.
    void ShowPanel(const Value& value) override;
    void ClosePanel() override;
    // Cancels a pending tip; with `play`, the tip follows `time` seconds later.
    void SetPlay(bool play);
    void OnTips();
    // The tip dialog's answer: nothing to do, the reconnect runs on its own.
    void OnReConnectServer(int result);

    bool IsTipPending() const { return _tipRoutine != 0; }
    bool IsReconnect() const { return isReconnect; }

    void Update() override;

private:
    Routine TipAfter(float seconds);

    Handle<Image> _loadingMask;
    float time = 15;
    bool isPlay = false;
    bool isReconnect = true;

    RoutineId _tipRoutine = 0;
};

}  // namespace cs
