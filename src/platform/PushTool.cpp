#include "platform/PushTool.h"

#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "platform/NativePlatform.h"
#include "platform/PushObject.h"

namespace cs {

void PushTool::Awake() {
    if (PushSdk* push = NativePlatform::Current().Push()) push->Init(GetSceneObject().GetName());
}

void PushTool::OnReceiveMessage(const std::string& text) {
    Log::Info("recv----message-----" + text);
}
void PushTool::OnReceiveNotification(const std::string& text) {
    Log::Info("recv---notification---" + text);
}

void PushTool::OnReceiveNotificationHF(const std::string& text) {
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
    GodGame::SendMessage(GameEvents::PopWin_Area, GameEvents::PopWin_Run_Light_Tips,
                         Value::MakeList({Value(push->content), Value(1)}), 0, "", 10);
}

CS_REFLECT(PushTool, "PushTool") {
    t.Base<Component>();
    t.Field("_boolKey", &PushTool::_boolKey);
    t.Method("OnReceiveMessage", &PushTool::OnReceiveMessage);
    t.Method("OnReceiveNotification", &PushTool::OnReceiveNotification);
    t.Method("OnReceiveNotificationHF", &PushTool::OnReceiveNotificationHF);
    t.Method("OnOpenNotification", &PushTool::OnOpenNotification);
    t.Method("OnTagOperateResult", &PushTool::OnTagOperateResult);
    t.Method("OnAliasOperateResult", &PushTool::OnAliasOperateResult);
    t.Method("OnGetRegistrationId", &PushTool::OnGetRegistrationId);
}

}  // namespace cs
