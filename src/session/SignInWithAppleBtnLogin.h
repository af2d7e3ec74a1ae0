#pragma once

#include <memory>
#include <string>

#include "core/GameEventsOwnerNames.h"
#include "engine/Component.h"

namespace cs {

class MMMsgObj;

// The platform sign-in button of iOS builds: it hides its own object when
// asked over the bus. Main thread only.
class SignInWithAppleBtnLogin final : public Component {
    CS_OBJECT(SignInWithAppleBtnLogin)

    // Owner name of its bus registration.
    static inline const std::string& ClazzName = bus_names::SignInWithAppleBtnLogin::ClazzName;
    // The event it listens to and the one message it handles there.
    static inline const std::string& EventName = bus_names::SignInWithAppleBtnLogin::EventName;
    static inline const std::string& CloseSignBtn = bus_names::SignInWithAppleBtnLogin::CloseSignBtn;

    // Bus handler for EventName: "CloseSignBtn" deactivates the object.
    void ReceiveMessage(const std::shared_ptr<MMMsgObj>& msg, int id);
    // Bound to the button; does nothing.
    void BtnLoginClick() {}

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace cs
