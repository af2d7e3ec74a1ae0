/*
 * Hides the button's scene object when a matching bus message arrives. Awake registers the handler
 * under ClazzName, ReceiveMessage filters by the message's nInstructions, and OnDestroy
 * unregisters under the same name.
 */
#include "session/SignInWithAppleBtnLogin.h"

#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"

namespace cs {

void SignInWithAppleBtnLogin::Awake() {
    // The handler captures a Handle and not a raw this: once the component is gone Get() gives
    // null, and a late message is dropped.
    const Handle<SignInWithAppleBtnLogin> self(this);
    MM::RegEvent(
        ClazzName, EventName,
        [self](std::shared_ptr<MMMsgObj> msg, int id) {
            if (SignInWithAppleBtnLogin* button = self.Get()) button->ReceiveMessage(msg, id);
        },
        0);
}

void SignInWithAppleBtnLogin::OnDestroy() {
    MM::RemoveEvent(ClazzName);
}

void SignInWithAppleBtnLogin::ReceiveMessage(const std::shared_ptr<MMMsgObj>& msg, int) {
    // A null message or another instruction is ignored. Nothing in this class activates the object
    // again, so showing the button is up to other code.
    if (msg && msg->nInstructions == CloseSignBtn) GetSceneObject().SetActive(false);
}

CS_REFLECT(SignInWithAppleBtnLogin, "SignInWithAppleBtnLogin", "The platform sign-in button of iOS builds") {
    t.Base<Component>();
    t.StaticProperty("ClazzName", [] { return SignInWithAppleBtnLogin::ClazzName; });
    t.StaticProperty("EventName", [] { return SignInWithAppleBtnLogin::EventName; });
    t.StaticProperty("CloseSignBtn", [] { return SignInWithAppleBtnLogin::CloseSignBtn; });
    t.Method("ReceiveMessage", &SignInWithAppleBtnLogin::ReceiveMessage)
        .Doc("Bus handler for EventName: \"CloseSignBtn\" deactivates the object");
    t.Method("BtnLoginClick", &SignInWithAppleBtnLogin::BtnLoginClick)
        .Doc("Bound to the button; does nothing");
}

}  // namespace cs
