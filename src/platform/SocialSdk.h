#pragma once

#include <functional>
#include <string>

namespace cs {

// A link share as the social SDK takes it.
struct ShareLinkContent {
    std::string uri;
    std::string title;
    std::string description;
    std::string pictureUri;
};

// What a share ended with: cancelled, failed (a non-empty error) or posted
// (the post id, empty when the SDK gives none).
struct ShareResult {
    bool cancelled = false;
    std::string error;
    std::string postId;
};

// The social SDK: initialise, report app activation, share a link. Results
// reach the callbacks on the main thread, in a later frame.
class SocialSdk {
public:
    virtual ~SocialSdk() = default;
    virtual bool IsInitialised() const = 0;
    virtual void Initialise(std::function<void(bool succeeded)> done) = 0;
    virtual void ActivateApp() = 0;
    virtual void ShareLink(const ShareLinkContent& content, std::function<void(const ShareResult&)> done) = 0;
};

}  // namespace cs
