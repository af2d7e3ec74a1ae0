/*
 * Carries one asynchronous bundle opening from start to result. Finished wraps a result that is
 * already known; Download starts an HTTP request and a routine, Run, that waits for it, stores the
 * bytes in the cache and opens the copy. Both paths end in Finish, which sets the result.
 */
#include "engine/BundleRequest.h"

#include <fmt/format.h>

#include "engine/BundleCache.h"
#include "engine/Engine.h"
#include "engine/HttpRequest.h"

namespace cs {

// The transfer is most of the work; storing and opening the copy is the rest.
constexpr float kTransferShare = 0.9f;

float BundleRequest::Progress() const {
    // A transfer at 0.5 shows as 0.45. The step to 1 comes from Finish, on failure as well as
    // success.
    if (_done) return 1.0f;
    return _http ? kTransferShare * _http->Progress() : 0.0f;
}

std::shared_ptr<BundleRequest> BundleRequest::Finished(Bundle* bundle, std::string error) {
    std::shared_ptr<BundleRequest> request(new BundleRequest());
    request->Finish(bundle, std::move(error));
    return request;
}

std::shared_ptr<BundleRequest> BundleRequest::Download(const BundleCache& cache, std::string address,
                                                       uint32_t version) {
    std::shared_ptr<BundleRequest> request(new BundleRequest());
    // Set before the routine starts, because Run waits on it, and before `address` is moved away
    // below.
    request->_http = HttpRequest::Get(address);
    Engine::Current().Routines().Start(nullptr, Run(request, cache, std::move(address), version));
    return request;
}

// Parameters are taken by value so that they live in the coroutine's frame across the wait. `self`
// keeps the request alive even if the caller drops its pointer.
Routine BundleRequest::Run(std::shared_ptr<BundleRequest> self, BundleCache cache, std::string address,
                           uint32_t version) {
    co_await WaitFor(self->_http);
    // Finish releases the request's own pointer, so this one keeps the response until the routine
    // ends.
    const std::shared_ptr<HttpRequest> http = self->_http;
    if (!http->Error().empty()) {
        self->Finish(nullptr, fmt::format("cannot read bundle {}: {}", address, http->Error()));
        co_return;
    }
    std::string error;
    Bundle* bundle = cache.Store(address, version, http->Bytes(), &error);
    self->Finish(bundle, std::move(error));
}

void BundleRequest::Finish(Bundle* bundle, std::string error) {
    _bundle = Handle<Bundle>(bundle);
    _error = std::move(error);
    _http.reset();
    _done = true;
}

}  // namespace cs
