/*
 * Receives the push callbacks as texts and either logs them or shows them as a tip. Awake must run
 * first, since it gives the SDK the scene object's name to send to. The two paths that show
 * something, OnReceiveNotificationHF and OnOpenNotification, meet in ShowTip, which parses the
 * JSON and posts a popup message. Only the first of them is gated by _boolKey.
 */
#include "platform/PushTool.h"

#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "platform/NativePlatform.h"
#include "platform/PushObject.h"

namespace cs {

void PushTool::Awake() {
    // A platform without a push SDK gives null here, and the component then simply stays silent.
    if (PushSdk* push = NativePlatform::Current().Push()) push->Init(GetSceneObject().GetName());
}

void PushTool::OnReceiveMessage(const std::string& text) {
    Log::Info("recv----message-----" + text);
}
void PushTool::OnReceiveNotification(const std::string& text) {
    Log::Info("recv---notification---" + text);
}

void PushTool::OnReceiveNotificationHF(const std::string& text) {
    // Call 1 finds the flag clear, sets it and shows; call 2 finds it set, clears it and returns.
    // The flag changes before the text is parsed, so a text that is no JSON object uses up its
    // turn too.
    if (_boolKey) {
        _boolKey = false;
        return;
    }
    _boolKey = true;
    ShowTip(text);
}

void PushTool::OnOpenNotification(const std::string& text) {
    Log::Info("recv---openNotification---" + text);
    ShowTip(text);
}

void PushTool::OnTagOperateResult(const std::string& text) {
    Log::Info("push tag operation result: " + text);
}
void PushTool::OnAliasOperateResult(const std::string& text) {
    Log::Info("push alias operation result: " + text);
}
void PushTool::OnGetRegistrationId(const std::string& text) {
    Log::Info("push registration id: " + text);
}

void PushTool::ShowTip(const std::string& json) {
    const std::shared_ptr<PushObject> push = PushObject::Parser(json);
    if (!push) {
        Log::Warning("PushTool: the notification is not a JSON object (or is too long); no tip");
        return;
    }
    // Only the content travels in the message, not the title. A JSON object without a content
    // still sends one, with an empty text.
    GodGame::SendMessage(GameEvents::PopWin_Area, GameEvents::PopWin_Run_Light_Tips,
                         Value::MakeList({Value(push->content), Value(1)}), 0, "", 10);
}

CS_REFLECT(PushTool, "PushTool", "Receives the push SDK's callbacks and shows an opened notification as a run-light tip") {
    t.Base<Component>();
    t.Field("_boolKey", &PushTool::_boolKey).Doc("Set after a notification OnReceiveNotificationHF showed, so the next one is skipped");
    t.Method("OnReceiveMessage", &PushTool::OnReceiveMessage).Doc("Logs a received push message", {"text"});
    t.Method("OnReceiveNotification", &PushTool::OnReceiveNotification).Doc("Logs a received notification", {"text"});
    t.Method("OnReceiveNotificationHF", &PushTool::OnReceiveNotificationHF).Doc("Shows a received notification as a tip (the first, third, fifth … call only)", {"text"});
    t.Method("OnOpenNotification", &PushTool::OnOpenNotification).Doc("Shows an opened notification as a run-light tip", {"text"});
    t.Method("OnTagOperateResult", &PushTool::OnTagOperateResult).Doc("Logs a tag operation's result", {"text"});
    t.Method("OnAliasOperateResult", &PushTool::OnAliasOperateResult).Doc("Logs an alias operation's result", {"text"});
    t.Method("OnGetRegistrationId", &PushTool::OnGetRegistrationId).Doc("Logs the push registration id", {"text"});
}

}  // namespace cs
