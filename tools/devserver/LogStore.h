#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace cs::devserver {

// One report as the client posts it (form fields, all text).
struct ErrorReport {
    std::string gameId;
    std::string gameName;
    std::string playerId;
    std::string playerName;
    std::string errorLog;
    std::string gameModel;
    std::string systemVersion;
    std::string gameVersion;
    std::string add;
    std::string set;
    // How many reports this post stands for (a client that kept repeats of
    // a report while the service was away sends them as one).
    int64_t repeat = 1;
};

// The reports of the error-log service in one SQLite database (a file, or
// ":memory:"). A report with the same game id, game name, game version and
// error text as a stored one is a repeat: it adds its repeat count (1 unless
// the client sent more) to that entry's counter
// and its reporter fields (player, device, system, "add", "set") become the
// latest ones. Safe to use from several threads.
class LogStore {
public:
    // Opens or creates the database; nothing, with the reason in *error, when that fails.
    static std::unique_ptr<LogStore> Open(const std::string& path, std::string* error);
    ~LogStore();
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    struct Stored {
        int64_t id = 0;
        int64_t counter = 0;
    };
    // Nothing when the database fails (the reason in *error).
    std::optional<Stored> Submit(const ErrorReport& report, std::string* error);

    // Page `page` (1-based) of `pageSize` entries, newest first, of the game
    // `gameId` (every game when absent): an array of entry objects whose
    // values are all strings. Nothing when the database fails.
    std::optional<nlohmann::json> Page(int64_t page, int64_t pageSize,
                                       const std::optional<std::string>& gameId, std::string* error);

    // Number of entries changed or deleted (0: no such entry); nothing when the database fails.
    std::optional<int64_t> SetSolved(int64_t id, bool solved, std::string* error);
    // Deletes the entry `id` and, when `sameErrorLog` is given, every entry with that error text.
    std::optional<int64_t> Delete(int64_t id, const std::optional<std::string>& sameErrorLog,
                                  std::string* error);

private:
    explicit LogStore(sqlite3* db) : _db(db) {}

    std::mutex _mutex;
    sqlite3* _db;
};

}  // namespace cs::devserver
