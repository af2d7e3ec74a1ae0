#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/AsyncOperation.h"
#include "engine/Bundle.h"
#include "engine/Routine.h"

namespace cs {

class BundleCache;
class HttpRequest;

// An asynchronous bundle open (BundleCache::OpenAsync): await it with co_await WaitFor(request).
// The download runs on the engine's routine scheduler and finishes even when nobody holds the
// request any more.
class BundleRequest final : public AsyncOperation {
public:
    bool IsDone() const override { return _done; }
    float Progress() const override;
    // The opened bundle once done; nullptr when the open failed (see Error()) or the bundle was destroyed.
    Bundle* GetBundle() const { return _bundle.Get(); }
    const std::string& Error() const { return _error; }

private:
    friend class BundleCache;

    BundleRequest() = default;
    static std::shared_ptr<BundleRequest> Finished(Bundle* bundle, std::string error);
    static std::shared_ptr<BundleRequest> Download(const BundleCache& cache, std::string address,
                                                   uint32_t version);
    static Routine Run(std::shared_ptr<BundleRequest> self, BundleCache cache, std::string address,
                       uint32_t version);
    void Finish(Bundle* bundle, std::string error);

    std::shared_ptr<HttpRequest> _http;
    Handle<Bundle> _bundle;
    std::string _error;
    bool _done = false;
};

}  // namespace cs
