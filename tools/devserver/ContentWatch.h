#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <httplib.h>

namespace cs::devserver {

struct ContentWatchOptions {
    std::filesystem::path source;  // the content source tree
    std::filesystem::path output;  // the content folder the server serves
    std::string signKey;           // private key PEM file the packer signs with; empty: unsigned
    // How often the tree's modification times and sizes are compared.
    std::chrono::milliseconds interval{250};
    // Lines for the server's log (standard output when not set); called on the watch thread.
    std::function<void(const std::string&)> log;
};

// The dev server's live content: packs a content source tree into the served content folder
// (cardsalon-pack's packer, incremental: unchanged files are not rewritten), then polls the
// tree's modification times and sizes and packs it again once a change has settled (two looks
// in a row see the same tree). Every pack that changes the served manifest counts one more
// generation; GET /_changes tells clients the generation, at once or once it passes the one
// they name (a long-poll). A refused pack changes nothing served and is reported. Thread-safe.
class ContentWatch {
public:
    // Files of the tree looked at, at most; a larger tree is watched in part (with a warning).
    static constexpr size_t kMaxFiles = 100000;
    // Polls of /_changes held at once; more are answered 503 at once.
    static constexpr int kMaxWaiting = 16;
    // Longest hold a poll may ask for, and the hold when it names none.
    static constexpr std::chrono::seconds kMaxWait{60};
    static constexpr std::chrono::seconds kDefaultWait{20};

    explicit ContentWatch(ContentWatchOptions options);
    ~ContentWatch();
    ContentWatch(const ContentWatch&) = delete;
    ContentWatch& operator=(const ContentWatch&) = delete;

    // Packs the tree now, then starts watching it on a thread of its own. Call once.
    void Start();
    // Ends the watch and answers the held polls at once; idempotent.
    void Stop();

    struct State {
        std::string server;      // this watch's run, so a client tells a restarted server apart
        int64_t generation = 0;  // packs that changed the served manifest
        std::string error;       // why the last pack was refused; empty when it was not
    };
    State Current() const;
    // Waits until the generation is not `after`, `wait` has passed or the watch stops.
    State Wait(int64_t after, std::chrono::milliseconds wait);

    // GET /_changes (docs/devserver.md "Live content").
    void Mount(httplib::Server& server);
    // The answer when nothing is watched.
    static void MountUnwatched(httplib::Server& server);

private:
    // Modification time and size by path inside the tree.
    using Snapshot = std::map<std::string, std::pair<std::filesystem::file_time_type, uintmax_t>>;
    Snapshot Scan();
    void Pack();
    void Run();
    void Log(const std::string& line) const;

    ContentWatchOptions _options;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    State _state;
    bool _stopping = false;
    int _waiting = 0;
    bool _warnedSize = false;
    Snapshot _packed;
    std::thread _thread;
};

}  // namespace cs::devserver
