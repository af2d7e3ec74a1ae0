/*
 * Shows a waiting overlay whose mask turns and which, after too long a wait, opens a reconnect
 * dialog. ShowPanel only records the reconnect flag and fades in; SetPlay starts the turning and
 * the timer. When TipAfter runs out it calls OnTips, which reads the flag at that moment, so a
 * flag changed during the wait still counts.
 */
#include "hotfix/LoadingPanel.h"

#include <utility>

#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Image.h"

namespace cs {

void LoadingPanel::ShowPanel(const Value& value) {
    isReconnect = value.IsBool() ? value.AsBool() : true;
    OpenWithFade(nullptr);
}

void LoadingPanel::ClosePanel() {
    CloseWithFade(nullptr, nullptr);
}

void LoadingPanel::SetPlay(bool play) {
    isPlay = play;
    // An id of 0 means no tip is pending. Stopping the old timer first leaves one timer at most,
    // and a repeated SetPlay(true) starts the full wait again.
    if (_tipRoutine != 0) StopRoutine(std::exchange(_tipRoutine, 0));
    if (play) _tipRoutine = StartRoutine(TipAfter(time));
}

Routine LoadingPanel::TipAfter(float seconds) {
    co_await Seconds(seconds);
    _tipRoutine = 0;  // this routine is ending: nothing left to cancel
    OnTips();
}

void LoadingPanel::OnTips() {
    if (!isReconnect) return;
    Log::Info("等待服务器返回超时重连");
    // The answer comes later, when the panel may be gone, so the callback keeps a handle and looks
    // the panel up again. An answer that yields no integer is dropped.
    const Handle<LoadingPanel> self(this);
    const Value answer = Value::FromFunction([self](std::span<const Value> args) {
        LoadingPanel* panel = self.Get();
        const std::optional<int64_t> result = args.empty() ? std::nullopt : args[0].ToInt();
        if (panel && result) panel->OnReConnectServer(static_cast<int>(*result));
        return Value();
    });
    GodGame::SendMessage(GameEvents::PopWin_Area, GameEvents::PopWin_Tip,
                         Value::MakeList({Value(ReconnectTips), answer}), 0, "", 10);
}

void LoadingPanel::OnReConnectServer(int) {}

void LoadingPanel::Update() {
    Image* mask = _loadingMask.Get();
    if (!isPlay || !mask) return;
    Transform& transform = mask->GetTransform();
    Vector3 angles = transform.GetLocalEulerAngles();
    angles.z -= kMaskTurn * static_cast<float>(Engine::Current().GetTime().deltaTime);
    // Keeps the angle from growing without end: at -350, a 0.1 s frame turns 27 degrees to -377,
    // stored as -17.
    if (angles.z <= -360) angles.z += 360;
    transform.SetLocalEulerAngles(angles);
}

CS_REFLECT(LoadingPanel, "LoadingPanel", "The waiting overlay shown while the client waits for the server") {
    t.Base<PopPanelBase>();
    t.Field("_loadingMask", &LoadingPanel::_loadingMask);
    t.Field("time", &LoadingPanel::time);
    t.Field("isPlay", &LoadingPanel::isPlay);
    t.Field("isReconnect", &LoadingPanel::isReconnect);
    t.StaticProperty("ClazzName", [] { return LoadingPanel::ClazzName; });
    t.Method("SetPlay", &LoadingPanel::SetPlay)
        .Doc("Cancels a pending tip; with `play`, the tip follows `time` seconds later");
    t.Method("OnTips", &LoadingPanel::OnTips);
    t.Method("OnReConnectServer", &LoadingPanel::OnReConnectServer)
        .Doc("The tip dialog's answer: nothing to do, the reconnect runs on its own");
}

}  // namespace cs
