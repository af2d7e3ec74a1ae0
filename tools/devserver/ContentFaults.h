#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace cs::devserver {

// What one request of a content file gets from the fault switches.
struct FaultPlan {
    std::chrono::milliseconds delay{0};
    bool fail = false;                    // answer HTTP 500 instead of the file
    bool corrupt = false;                 // serve the bytes flipped
    std::optional<std::size_t> cutAfter;  // declare the full length, send this many bytes, close
    std::chrono::milliseconds cutHold{0};  // how long a cut answer holds the connection before it closes
    bool ignoreRange = false;             // answer 200 with the whole file whatever Range asks
    bool newEtag = false;                 // the file's ETag changes from this request on
};

// Fault switches per content file name, shared by the request threads.
// Counted switches are used up one per request: a request that fails uses no
// corruption or cut, so "fail twice, then serve corrupted" can be set up at once.
class ContentFaults {
public:
    // Each throws std::invalid_argument for a negative count or delay.
    void FailNext(const std::string& name, int count);
    void CorruptNext(const std::string& name, int count);
    // A cut answer waits `hold` after its last byte before it closes (the
    // client then sees a stalled transfer first).
    void CutNext(const std::string& name, std::size_t afterBytes, int count = 1,
                 std::chrono::milliseconds hold = std::chrono::milliseconds(0));
    // The next `count` requests are answered 200 with the whole file, their Range ignored.
    void IgnoreRangeNext(const std::string& name, int count);
    // Each of the next `count` requests gives the file a new ETag first (as if
    // it were published again), so an If-Range of the old one no longer matches.
    void NewEtagNext(const std::string& name, int count);
    // Every later request of the file waits this long (zero: no delay).
    void Delay(const std::string& name, std::chrono::milliseconds delay);
    void Clear();

    // The plan of the next request of `name`, using up its counted switches.
    FaultPlan Take(const std::string& name);

    // Sets switches from a control request: one object or an array of
    // objects {"name", "fail", "corrupt", "cut", "cutCount", "cutHoldMs",
    // "ignoreRange", "newEtag", "delayMs"}, every key but "name" optional. Nothing changes unless all of them are valid;
    // the error text says what is wrong.
    std::optional<std::string> Apply(const nlohmann::json& request);

    // {name: {"fail", "corrupt", "cut", "cutCount", "cutHoldMs", "ignoreRange", "newEtag",
    // "delayMs"}} of the files with a switch set.
    nlohmann::json ToJson() const;

    // Longest delay a control request may set.
    static constexpr int kMaxDelayMs = 600000;

private:
    struct Switches {
        int fail = 0;
        int corrupt = 0;
        int cutCount = 0;
        std::size_t cutAfter = 0;
        int cutHoldMs = 0;
        int ignoreRange = 0;
        int newEtag = 0;
        int delayMs = 0;

        bool Any() const {
            return fail > 0 || corrupt > 0 || cutCount > 0 || ignoreRange > 0 || newEtag > 0 || delayMs > 0;
        }
    };

    // Reads one control object into a copy of the file's switches.
    std::optional<std::string> Read(const nlohmann::json& item, std::string& name, Switches& switches) const;
    template <typename Change>
    void Update(const std::string& name, Change change);

    mutable std::mutex _mutex;
    std::map<std::string, Switches> _files;
};

}  // namespace cs::devserver
