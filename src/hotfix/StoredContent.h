#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Routine.h"

namespace cs {

class AsyncOperation;
class Bundle;
class HttpRequest;

// Steps on the content files of the cache folder that the main update and the
// sub-game loaders take alike: waiting for a streamed download, the transient
// de-scrambled copy written on a worker thread, and a stored file taken into
// the bundle cache. Main thread only.
class StoredContent {
public:
    // The file:/// address of a cache file (percent-encoded, the bundle cache's key form).
    static std::string CacheUrl(const std::string& name);
    // Removes a file of the cache folder when it is there.
    static void Remove(const std::string& name);
    // "login", "start" and "lobbypanelgroup" are served plain; every other file is scrambled.
    static bool IsServedPlain(const std::string& name);

    // Waits for a running request: `onTick` at once and then every `tick` seconds of the
    // frame clock while it runs; goes on in the frame the request is seen done. It first waits a
    // few milliseconds for the request to end, so a small file is seen done in the frame that
    // started it.
    static Routine WaitForDownload(std::shared_ptr<HttpRequest> request, double tick,
                                   std::function<void()> onTick);
    // Waits for the operation, calling `onProgress` (when given) with its progress each frame.
    static Routine WaitReporting(std::shared_ptr<AsyncOperation> operation,
                                 std::function<void(float)> onProgress);
    // The stored `<name>_xor_varek`, copied in one streamed pass on a worker thread (de-scrambled
    // when asked) into the transient copy `<name>`. `*error` is empty on success, else
    // "cannot write <name>: ..." (nothing is left behind then).
    static Routine WriteTransientCopy(std::string name, bool descramble,
                                      std::function<void(float)> onProgress, std::string* error);
    // Takes the stored `<name>_xor_varek` into the bundle cache under the cache file's address
    // at `version` and opens it, without writing its bytes a third time: a file served plain
    // by a hard link (it stays for the comparison), any other through its transient copy,
    // which the cache takes by rename. A transient copy left by an earlier stopped open goes
    // too. `*bundle` is null on failure, with `*error` "cannot write <name>: ..." or
    // "cannot open <name>: ...".
    static Routine OpenStored(std::string name, uint32_t version, std::function<void(float)> onProgress,
                              Bundle** bundle, std::string* error);
};

}  // namespace cs
