/*
 * Keeps error reports in a database over one SQLite connection, folding repeats of a report into a
 * single row with a counter. Open prepares the connection and the table; after that each operation
 * takes the mutex, prepares its own Statement, binds, steps and reads the outcome before the lock
 * is released. That order matters, because the error text and the change count belong to the
 * connection and the next statement would overwrite them. A database failure comes back as an
 * empty optional with SQLite's message.
 */
#include "devserver/LogStore.h"

#include <sqlite3.h>

#include <utility>

#include <fmt/core.h>

namespace cs::devserver {

namespace {

constexpr int kBusyTimeoutMs = 1000;

// The UNIQUE columns are the ones the ON CONFLICT clause of kSubmitSql names; SQLite rejects that
// statement if the two lists stop matching. An existing table is left as it is, so a column added
// here does not reach older databases.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reports("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " game_id TEXT NOT NULL, game_name TEXT NOT NULL, player_id TEXT NOT NULL, player_name TEXT NOT NULL,"
    " error_log TEXT NOT NULL, game_model TEXT NOT NULL, system_version TEXT NOT NULL,"
    " game_version TEXT NOT NULL, add_value TEXT NOT NULL, set_value TEXT NOT NULL,"
    " create_time TEXT NOT NULL, is_solve INTEGER NOT NULL DEFAULT 0, counter INTEGER NOT NULL DEFAULT 1,"
    " UNIQUE(game_id, game_name, game_version, error_log))";

// A repeat keeps its row's id, create_time and is_solve, since the update leaves them out. A
// stored counter of 4 and a post with repeat 3 give 7.
constexpr const char* kSubmitSql =
    "INSERT INTO reports(game_id, game_name, player_id, player_name, error_log, game_model, system_version,"
    " game_version, add_value, set_value, create_time, counter)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), ?11)"
    " ON CONFLICT(game_id, game_name, game_version, error_log) DO UPDATE SET counter = counter + excluded.counter,"
    " player_id = excluded.player_id, player_name = excluded.player_name,"
    " game_model = excluded.game_model, system_version = excluded.system_version,"
    " add_value = excluded.add_value, set_value = excluded.set_value"
    " RETURNING id, counter";

// Columns of an entry, in the order of the answer's keys.
constexpr const char* kPageSql =
    "SELECT id, game_id, player_id, player_name, game_model, game_name, game_version, system_version,"
    " error_log, create_time, is_solve, counter FROM reports"
    " WHERE ?1 IS NULL OR game_id = ?1 ORDER BY id DESC LIMIT ?2 OFFSET ?3";
// Must stay in step with the SELECT list above: Page() pairs column n with key n.
constexpr const char* kEntryKeys[] = {"id",         "game_id",     "player_id",    "player_name",
                                      "game_model", "game_name",   "game_version", "system_version",
                                      "error_log",  "create_time", "is_solve",     "counter"};

constexpr const char* kSolveSql = "UPDATE reports SET is_solve = ?2 WHERE id = ?1";
// With ?2 left NULL only the id decides; with a text, the rows sharing it go too, even if no row
// has that id.
constexpr const char* kDeleteSql = "DELETE FROM reports WHERE id = ?1 OR (?2 IS NOT NULL AND error_log = ?2)";

// One prepared statement, finalized when it goes out of scope.
class Statement {
public:
    // The result of each call is kept in _rc, so a failed prepare or bind turns the later ones
    // into no-ops and callers check once, after stepping.
    Statement(sqlite3* db, const char* sql) : _db(db) {
        _rc = sqlite3_prepare_v2(db, sql, -1, &_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive this call.
        if (_rc == SQLITE_OK)
            _rc =
                sqlite3_bind_text(_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // An absent value leaves the parameter unbound, which SQLite reads as NULL; the page and
    // delete statements test for that.
    void Bind(int index, const std::optional<std::string>& text) {
        if (text) Bind(index, *text);
    }
    void Bind(int index, int64_t value) {
        if (_rc == SQLITE_OK) _rc = sqlite3_bind_int64(_stmt, index, value);
    }

    // True with a row, false when done or failed (then Failed() holds).
    bool Step() {
        // This also holds the statement at SQLITE_DONE, where another step would run it again from
        // the start.
        if (_rc != SQLITE_OK && _rc != SQLITE_ROW) return false;
        _rc = sqlite3_step(_stmt);
        return _rc == SQLITE_ROW;
    }
    bool Failed() const { return _rc != SQLITE_OK && _rc != SQLITE_ROW && _rc != SQLITE_DONE; }
    std::string Error() const { return sqlite3_errmsg(_db); }

    // The text is fetched before its byte count, as the fetch may convert the value. NULL becomes
    // an empty string.
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(_stmt, column)))
                    : std::string();
    }
    int64_t Int(int column) const { return sqlite3_column_int64(_stmt, column); }

private:
    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
    int _rc;
};

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::unique_ptr<LogStore> LogStore::Open(const std::string& path, std::string* error) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Set before the journal mode and the schema, so that both already wait for another
    // connection's lock.
    if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (rc == SQLITE_OK && path != ":memory:")
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        // The message is read before the close that frees it. A failed open usually still yields a
        // handle to close; without one, the text comes from the result code alone.
        SetError(error, fmt::format("cannot open the log database '{}': {}", path,
                                    db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<LogStore>(new LogStore(db));
}

LogStore::~LogStore() {
    sqlite3_close(_db);
}

std::optional<LogStore::Stored> LogStore::Submit(const ErrorReport& report, std::string* error) {
    std::lock_guard lock(_mutex);
    Statement st(_db, kSubmitSql);
    int index = 0;
    // The order follows ?1 to ?10 of kSubmitSql; the repeat count then takes ?11.
    for (const std::string* field :
         {&report.gameId, &report.gameName, &report.playerId, &report.playerName, &report.errorLog,
          &report.gameModel, &report.systemVersion, &report.gameVersion, &report.add, &report.set})
        st.Bind(++index, *field);
    st.Bind(++index, report.repeat);
    if (!st.Step()) {
        SetError(error, st.Error());
        return std::nullopt;
    }
    Stored stored{st.Int(0), st.Int(1)};
    // The row arrives before the statement has finished. This step runs it to its end, where the
    // change commits, so a failed commit is reported instead of being returned as stored.
    st.Step();
    if (st.Failed()) {
        SetError(error, st.Error());
        return std::nullopt;
    }
    return stored;
}

std::optional<nlohmann::json> LogStore::Page(int64_t page, int64_t pageSize,
                                             const std::optional<std::string>& gameId, std::string* error) {
    std::lock_guard lock(_mutex);
    Statement st(_db, kPageSql);
    st.Bind(1, gameId);
    st.Bind(2, pageSize);
    // Page 3 of 20 entries skips 40 rows.
    st.Bind(3, (page - 1) * pageSize);
    nlohmann::json entries = nlohmann::json::array();
    while (st.Step()) {
        nlohmann::json entry = nlohmann::json::object();
        // Text() turns the integer columns into strings as well, so id 7 is sent as "7".
        for (int column = 0; column < static_cast<int>(std::size(kEntryKeys)); ++column)
            entry[kEntryKeys[column]] = st.Text(column);
        entries.push_back(std::move(entry));
    }
    if (st.Failed()) {
        SetError(error, st.Error());
        return std::nullopt;
    }
    return entries;
}

std::optional<int64_t> LogStore::SetSolved(int64_t id, bool solved, std::string* error) {
    std::lock_guard lock(_mutex);
    Statement st(_db, kSolveSql);
    st.Bind(1, id);
    st.Bind(2, int64_t{solved ? 1 : 0});
    st.Step();
    if (st.Failed()) {
        SetError(error, st.Error());
        return std::nullopt;
    }
    // Counts the rows matched, including one whose is_solve already had this value.
    return sqlite3_changes64(_db);
}

std::optional<int64_t> LogStore::Delete(int64_t id, const std::optional<std::string>& sameErrorLog,
                                        std::string* error) {
    std::lock_guard lock(_mutex);
    Statement st(_db, kDeleteSql);
    st.Bind(1, id);
    st.Bind(2, sameErrorLog);
    st.Step();
    if (st.Failed()) {
        SetError(error, st.Error());
        return std::nullopt;
    }
    return sqlite3_changes64(_db);
}

}  // namespace cs::devserver
