#include "hotfix/StoredContent.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "engine/Application.h"
#include "engine/AsyncOperation.h"
#include "engine/BundleCache.h"
#include "engine/HttpRequest.h"
#include "hotfix/FilePath.h"
#include "hotfix/TransientCopy.h"

namespace cs {

namespace {

// How long the main thread waits for a transient copy before it lets the frame go on.
constexpr std::chrono::milliseconds kCopyWaitInFrame{4};
// How long the main thread waits for a download it has just started: a small file on a fast
// link ends within it and is seen done in the frame that asked for it, not a frame later.
constexpr std::chrono::milliseconds kDownloadWaitInFrame{4};
constexpr const char* kStoredSuffix = "_xor_varek";

}  // namespace

std::string StoredContent::CacheUrl(const std::string& name) {
    return BundleCache::CanonicalAddress(FilePath::Path() + name);
}

void StoredContent::Remove(const std::string& name) {
    std::error_code ec;
    std::filesystem::remove(FilePath::Path() + name, ec);
}

bool StoredContent::IsServedPlain(const std::string& name) {
    return name == "login" || name == "start" || name == "lobbypanelgroup";
}

Routine StoredContent::WaitForDownload(std::shared_ptr<HttpRequest> request, double tick,
                                       std::function<void()> onTick) {
    if (request->IsDone()) co_return;
    if (onTick) onTick();
    request->WaitFor(kDownloadWaitInFrame);
    // (A plain pointer: the routine's own `request` keeps it alive.)
    const HttpRequest* running = request.get();
    for (;;) {
        if (running->IsDone()) co_return;
        const double next = detail::CurrentTime() + tick;
        co_await Until([running, next] { return running->IsDone() || detail::CurrentTime() + 1e-9 >= next; });
        if (running->IsDone()) co_return;
        if (onTick) onTick();
    }
}

Routine StoredContent::WaitReporting(std::shared_ptr<AsyncOperation> operation,
                                     std::function<void(float)> onProgress) {
    while (!operation->IsDone()) {
        if (onProgress) onProgress(operation->Progress());
        co_await NextFrame();
    }
}

Routine StoredContent::WriteTransientCopy(std::string name, bool descramble,
                                          std::function<void(float)> onProgress, std::string* error) {
    error->clear();
    const std::shared_ptr<TransientCopy> copy =
        TransientCopy::Start(FilePath::Path() + name + kStoredSuffix, FilePath::Path() + name, descramble);
    // A small file's copy ends in this frame instead of costing one; a larger one reports its
    // progress each frame.
    copy->WaitFor(kCopyWaitInFrame);
    co_await WaitReporting(copy, std::move(onProgress));
    // A verified file that does not read or write is reported, not opened as whatever arrived.
    if (!copy->Error().empty()) *error = "cannot write " + name + ": " + copy->Error();
}

Routine StoredContent::OpenStored(std::string name, uint32_t version, std::function<void(float)> onProgress,
                                  Bundle** bundle, std::string* error) {
    *bundle = nullptr;
    error->clear();
    const BundleCache cache(Application::PersistentDataPath());
    const std::string localAddress = CacheUrl(name);
    std::string why;
    if (IsServedPlain(name)) {
        // Served plain: the stored file itself becomes the cached copy (a second name for it).
        *bundle = cache.Adopt(localAddress, version, FilePath::Path() + name + kStoredSuffix,
                              BundleCache::Take::Link, &why);
    } else {
        co_await WriteTransientCopy(name, true, std::move(onProgress), error);
        if (!error->empty()) co_return;
        // The transient copy moves into the bundle cache instead of being written a third time.
        *bundle = cache.Adopt(localAddress, version, FilePath::Path() + name, BundleCache::Take::Move, &why);
    }
    // The transient copy goes once the bundle is open, and so does one that a run stopped in
    // the middle of an open left behind (the bundle cache has the bundle since, so no later
    // run would write and delete it again).
    Remove(name);
    if (!*bundle) *error = "cannot open " + name + ": " + why;
}

}  // namespace cs
