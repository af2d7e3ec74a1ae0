/*
 * Packs a source tree into the output folder whenever it changes and tells clients through
 * long-polls. Start packs once on the caller's thread and then launches Run, which scans and packs
 * until Stop. _mutex guards the state, the stop flag and the number of held polls, and one
 * condition variable wakes both the thread and the polls. The last packed snapshot needs no lock:
 * Start sets it before the thread exists, and afterwards only that thread uses it.
 */
#include "devserver/ContentWatch.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "devserver/HttpHelpers.h"
#include "pack/ContentPacker.h"

namespace cs::devserver {

namespace fs = std::filesystem;

namespace {

std::string RunName() {
    std::random_device seed;
    std::mt19937_64 generator(seed());
    return fmt::format("{:016x}", generator());
}

// A missing manifest reads as an empty string, so a first pack that writes one counts as a change.
std::string ReadManifest(const fs::path& folder) {
    std::ifstream in(folder / "version_info", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

nlohmann::json ToJson(const ContentWatch::State& state, bool watching) {
    return {{"server", state.server},
            {"generation", state.generation},
            {"watching", watching},
            {"error", state.error}};
}

// "wait" in whole seconds, 0 to the longest hold; nothing for another value.
std::optional<std::chrono::seconds> ParseWait(const httplib::Request& req) {
    if (!req.has_param("wait")) return ContentWatch::kDefaultWait;
    const std::optional<int64_t> seconds = ParseDecimal(req.get_param_value("wait"));
    if (!seconds || *seconds < 0 || *seconds > ContentWatch::kMaxWait.count()) return std::nullopt;
    return std::chrono::seconds(*seconds);
}

}  // namespace

ContentWatch::ContentWatch(ContentWatchOptions options) : _options(std::move(options)) {
    _state.server = RunName();
}

ContentWatch::~ContentWatch() {
    Stop();
}

void ContentWatch::Log(const std::string& line) const {
    if (_options.log) {
        _options.log(line);
    } else {
        fmt::print("{}\n", line);
        std::fflush(stdout);
    }
}

void ContentWatch::Start() {
    // Scanned before packing, so a file edited during the pack differs at the next look and is
    // packed again.
    _packed = Scan();
    Pack();
    _thread = std::thread([this] { Run(); });
}

void ContentWatch::Stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    // Joined without the lock, which Run needs to see the flag. The joinable test covers a second
    // Stop and one without Start.
    if (_thread.joinable()) _thread.join();
}

ContentWatch::State ContentWatch::Current() const {
    std::lock_guard lock(_mutex);
    return _state;
}

ContentWatch::State ContentWatch::Wait(int64_t after, std::chrono::milliseconds wait) {
    std::unique_lock lock(_mutex);
    // Tests for a different generation, not a higher one, so a client that names 7 while the count
    // is 2 is answered at once.
    _changed.wait_for(lock, wait, [&] { return _stopping || _state.generation != after; });
    return _state;
}

ContentWatch::Snapshot ContentWatch::Scan() {
    Snapshot snapshot;
    std::error_code ec;
    // A source that cannot be opened gives an empty snapshot, and an error on the way ends the
    // walk with what it found so far.
    fs::recursive_directory_iterator it(_options.source, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (snapshot.size() >= kMaxFiles) {
            if (!_warnedSize)
                Log(fmt::format("content watch: {} holds more than {} files; only the first are watched",
                                _options.source.string(), kMaxFiles));
            _warnedSize = true;
            break;
        }
        std::error_code statError;
        const auto time = it->last_write_time(statError);
        const uintmax_t size = it->file_size(statError);
        snapshot[fs::relative(it->path(), _options.source, statError).generic_string()] = {time, size};
    }
    return snapshot;
}

void ContentWatch::Pack() {
    const std::string before = ReadManifest(_options.output);
    // Runs without the lock, so Current and new polls are not blocked by a long pack. An empty
    // result means success.
    const std::string error =
        pack::ContentPacker::Run({_options.source.string(), _options.output.string(), "", _options.signKey});
    bool changed = false;
    int64_t generation = 0;
    {
        std::lock_guard lock(_mutex);
        // Overwritten by each pack, so a success clears the earlier error.
        _state.error = error;
        changed = error.empty() && ReadManifest(_options.output) != before;
        if (changed) ++_state.generation;
        generation = _state.generation;
    }
    if (!error.empty()) {
        Log(fmt::format("content watch: {} was not packed, the served content stays as it was: {}",
                        _options.source.string(), error));
    } else if (changed) {
        Log(fmt::format("content watch: packed {} into {} (generation {})", _options.source.string(),
                        _options.output.string(), generation));
    }
    // A refused pack is reported to the waiting clients too; they keep their content.
    _changed.notify_all();
}

// With tree A packed, a first look that finds B only remembers it; a second that finds B again
// packs it. A tree back at A by then is left alone.
void ContentWatch::Run() {
    Snapshot seen = _packed;
    for (;;) {
        {
            std::unique_lock lock(_mutex);
            if (_changed.wait_for(lock, _options.interval, [this] { return _stopping; })) return;
        }
        Snapshot now = Scan();
        // A change is packed once it has settled: an editor's save may touch several files.
        const bool settled = now == seen;
        seen = std::move(now);
        if (!settled || seen == _packed) continue;
        // Set whatever Pack brings, so a refused tree is not tried again until it changes.
        _packed = seen;
        Pack();
    }
}

void ContentWatch::Mount(httplib::Server& server) {
    server.Get("/_changes", [this](const httplib::Request& req, httplib::Response& res) {
        const std::optional<std::chrono::seconds> wait = ParseWait(req);
        std::optional<int64_t> after;
        if (req.has_param("after")) after = ParseDecimal(req.get_param_value("after"));
        if (!wait || (req.has_param("after") && !after)) {
            AnswerJson(res, {{"error", "after must be a whole number and wait 0 to 60 seconds"}}, 400);
            return;
        }
        if (!after) {
            AnswerJson(res, ToJson(Current(), true));
            return;
        }
        {
            std::lock_guard lock(_mutex);
            // Each held poll occupies a server thread, hence the limit. Test and increment share
            // one lock so that polls arriving together cannot exceed it.
            if (_waiting >= kMaxWaiting) {
                AnswerJson(res, {{"error", "too many polls are waiting"}}, 503);
                return;
            }
            ++_waiting;
        }
        const State state = Wait(*after, *wait);
        {
            std::lock_guard lock(_mutex);
            --_waiting;
        }
        AnswerJson(res, ToJson(state, true));
    });
}

void ContentWatch::MountUnwatched(httplib::Server& server) {
    // One name per process, so each answer of this run carries the same one; the request's
    // parameters are ignored.
    static const std::string run = RunName();
    server.Get("/_changes", [](const httplib::Request&, httplib::Response& res) {
        AnswerJson(res, ToJson(State{run, 0, ""}, false));
    });
}

}  // namespace cs::devserver
