/*
 * Answers an install-parameter request from its own fields: the request starts a routine that
 * waits a frame and then calls the named method on the target.
 */
#include "platform/InstallReferralClient.h"

#include <fmt/format.h>

#include "engine/Log.h"
#include "engine/Reflect.h"

namespace cs {

void InstallReferralClient::GetInstallParam(bool, float, Component* answerTarget, std::string answerMethod) {
    if (!answerTarget) return;
    // The target may be destroyed before the next frame, so the routine keeps a handle and its own
    // copy of the name.
    StartRoutine(Answer(Handle<Component>(answerTarget), std::move(answerMethod)));
}

Routine InstallReferralClient::Answer(Handle<Component> target, std::string method) {
    co_await NextFrame();
    Component* c = target.Get();
    if (!c) co_return;
    // Read at answer time, so changes made since the request count. The target's method receives
    // them in this order.
    Value args[] = {Value(_channelCode), Value(_bindData), Value(_shouldRetry)};
    Outcome result = c->GetType().Invoke(c, method, args);
    // An Outcome that failed ends here as a warning; the requester is not told.
    if (!result.Ok()) Log::Warning(fmt::format("install referral answer: {}", result.error));
}

CS_REFLECT(InstallReferralClient, "InstallReferralClient", "Stand-in install-referral SDK answering an install-parameter request from its settings") {
    t.Base<Component>();
    t.Field("_channelCode", &InstallReferralClient::_channelCode).Doc("The channel code it answers");
    t.Field("_bindData", &InstallReferralClient::_bindData).Doc("The bind data it answers");
    t.Field("_shouldRetry", &InstallReferralClient::_shouldRetry).Doc("The should-retry flag it answers");
    t.Method("Init", &InstallReferralClient::Init).Doc("Starts the client");
    t.Method("GetInstallParam", &InstallReferralClient::GetInstallParam).Doc("On the next frame calls answerMethod of answerTarget with the channel code, bind data and retry flag", {"retry", "waitSeconds", "answerTarget", "answerMethod"});
}

}  // namespace cs
