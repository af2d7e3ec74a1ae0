#pragma once

#include <string>

namespace cs {

// The push-notification SDK. Once initialised with the name of the scene
// object that receives its callbacks (PushTool's), it sends each callback as
// one string to a named method of that object (NativeMessages): the
// notification JSON {"title", "content", ...} to "OnReceiveNotification",
// "OnReceiveNotificationHF" and "OnOpenNotification", custom messages to
// "OnReceiveMessage", the registration id to "OnGetRegistrationId".
class PushSdk {
public:
    virtual ~PushSdk() = default;
    virtual void Init(const std::string& receiverObject) = 0;
};

}  // namespace cs
