#pragma once

#include <string>

#include "engine/Component.h"

namespace cs {

// Receives the push SDK's callbacks (one string each, sent to its scene
// object by NativeMessages) and turns a received or opened notification
// into a one-pass run-light tip of the popup manager. It names its scene
// object to the push SDK when it wakes. Main thread only.
class PushTool final : public Component {
    CS_OBJECT(PushTool)

    void OnReceiveMessage(const std::string& text);
    void OnReceiveNotification(const std::string& text);
    // Acts on the first, third, fifth … call only.
    void OnReceiveNotificationHF(const std::string& text);
    void OnOpenNotification(const std::string& text);
    void OnTagOperateResult(const std::string& text);
    void OnAliasOperateResult(const std::string& text);
    void OnGetRegistrationId(const std::string& text);

    void Awake() override;

    bool _boolKey = false;

private:
    void ShowTip(const std::string& json);
};

}  // namespace cs
