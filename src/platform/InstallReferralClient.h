#pragma once

#include <string>

#include "engine/Component.h"

namespace cs {

// Our stand-in for the install-referral SDK: a scene component that answers
// an install-parameter request with the three fields of its settings (the
// channel code, the bind data, the should-retry flag), on the next frame,
// by calling the named method of the asking component through the registry.
class InstallReferralClient final : public Component {
    CS_OBJECT(InstallReferralClient)

    void Init() { _initialised = true; }
    bool IsInitialised() const { return _initialised; }
    // `retry` and `waitSeconds` are the SDK's request options; the stand-in
    // answers at once, so they only bound how long the answer may take.
    void GetInstallParam(bool retry, float waitSeconds, Component* answerTarget, std::string answerMethod);

    std::string _channelCode;
    std::string _bindData;
    bool _shouldRetry = false;

private:
    Routine Answer(Handle<Component> target, std::string method);
    bool _initialised = false;
};

}  // namespace cs
