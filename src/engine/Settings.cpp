/*
 * Keeps one SQLite connection and a set of prepared statements open for the object's whole life
 * and runs each lookup and change through them. Getters go through ReadRow, which hands the found
 * row to a callback. Setters go through Upsert into Write, and deleters call Write directly. The
 * kind stored beside each value decides whether a getter accepts the row. Once moved from, an
 * object has null handles, so reads give defaults and writes return false.
 */
#include "engine/Settings.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fmt/core.h>

namespace cs {

namespace {

// A second process (another instance) may hold the write lock briefly.
constexpr int kBusyTimeoutMs = 1000;

// The value column has no declared type, so SQLite applies no conversion and keeps an integer, a
// double or text just as it was bound.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value)";
constexpr const char* kSelectSql = "SELECT kind, value FROM settings WHERE key = ?1";
// Kind and value are replaced together, so a key set as an int and then as a string ends as one
// row with kind 2.
constexpr const char* kUpsertSql =
    "INSERT INTO settings(key, kind, value) VALUES(?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value";
constexpr const char* kDeleteSql = "DELETE FROM settings WHERE key = ?1";
constexpr const char* kDeleteAllSql = "DELETE FROM settings";

// Resets a cached statement and drops its bindings when a call ends, so no
// statement keeps a read snapshot open or points at a caller's string.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : _stmt(stmt) {}
    // A reset alone keeps the old bindings, so both calls are needed. The reset's return code
    // repeats the error of the last step, which the caller has already reported.
    ~StatementUse() {
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* _stmt;
};

// SQLITE_STATIC means SQLite does not copy the bytes, so the key must stay alive until the
// statement is stepped and its bindings are cleared. The key is parameter 1 in each statement that
// takes one.
int BindKey(sqlite3_stmt* stmt, const std::string& key) {
    return sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}

}  // namespace

Settings::Settings(std::string dbPath) : _path(std::move(dbPath)) {
    // The destructor does not run when the constructor throws, so the handles opened so far have
    // to be closed here.
    auto fail = [this](const std::string& message) {
        std::string text = fmt::format("Settings: cannot open '{}': {}", _path, message);
        Close();
        throw std::runtime_error(text);
    };
    // SQLite leaves the handle null when it cannot allocate one; the text then comes from the
    // result code instead.
    auto check = [&](int rc) {
        if (rc != SQLITE_OK) fail(_db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc));
    };

    // A bare file name such as "prefs.db" has an empty parent path, and there is no directory to
    // create.
    std::filesystem::path parent = std::filesystem::path(_path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) fail(ec.message());
    }

    // NOMUTEX drops the connection's own lock, which relies on the one-thread rule of the class. A
    // failed open can still give back a handle, and fail() closes it.
    check(sqlite3_open_v2(_path.c_str(), &_db,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr));
    sqlite3_extended_result_codes(_db, 1);
    check(sqlite3_busy_timeout(_db, kBusyTimeoutMs));

    // journal_mode answers with the mode in effect, which stays the old one
    // when WAL is unavailable; per-commit durability relies on WAL + FULL.
    std::string mode;
    // The callback runs once for the single result row. Returning anything but 0 would abort the
    // query and make the check fail.
    check(sqlite3_exec(
        _db, "PRAGMA journal_mode=WAL",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] ? values[0] : "";
            return 0;
        },
        &mode, nullptr));
    // A path of ":memory:" ends here, for example, because such a database answers "memory".
    if (mode != "wal") fail(fmt::format("WAL journal unavailable (journal_mode is '{}')", mode));
    // This setting belongs to the connection, not to the file, so it is applied at every open.
    check(sqlite3_exec(_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr));
    // The table must exist before the statements below are prepared, or preparing them fails.
    check(sqlite3_exec(_db, kSchema, nullptr, nullptr, nullptr));

    for (auto [sql, stmt] : {std::pair{kSelectSql, &_select}, std::pair{kUpsertSql, &_upsert},
                             std::pair{kDeleteSql, &_delete}, std::pair{kDeleteAllSql, &_deleteAll}}) {
        // PERSISTENT tells SQLite that the statement will be kept for long. If one fails, the ones
        // before it are finalized by Close and the rest are still null.
        check(sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr));
    }
}

Settings::~Settings() {
    Close();
}

// Leaves the source with null handles, so its destructor closes nothing and each statement has one
// owner.
Settings::Settings(Settings&& other) noexcept
    : _path(std::move(other._path)),
      _db(std::exchange(other._db, nullptr)),
      _select(std::exchange(other._select, nullptr)),
      _upsert(std::exchange(other._upsert, nullptr)),
      _delete(std::exchange(other._delete, nullptr)),
      _deleteAll(std::exchange(other._deleteAll, nullptr)) {}

Settings& Settings::operator=(Settings&& other) noexcept {
    if (this != &other) {
        // The current connection is released before its pointers are overwritten, or it would
        // leak. The self check above keeps this from closing the handles about to be moved.
        Close();
        _path = std::move(other._path);
        _db = std::exchange(other._db, nullptr);
        _select = std::exchange(other._select, nullptr);
        _upsert = std::exchange(other._upsert, nullptr);
        _delete = std::exchange(other._delete, nullptr);
        _deleteAll = std::exchange(other._deleteAll, nullptr);
    }
    return *this;
}

// Statements are finalized before their connection, because close_v2 would otherwise keep the
// connection alive until the last one is gone. Both SQLite calls accept null, so this also works
// on a half-built or moved-from object and when called twice.
void Settings::Close() noexcept {
    for (sqlite3_stmt** stmt : {&_select, &_upsert, &_delete, &_deleteAll}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    sqlite3_close_v2(_db);
    _db = nullptr;
}

template <typename Read>
bool Settings::ReadRow(const std::string& key, Read read) const {
    if (!_select) return false;  // moved-from
    // Resets the statement on return, so column pointers given to the callback are valid only
    // while it runs.
    StatementUse use(_select);
    int rc = BindKey(_select, key);
    // A failed bind skips the step, and its code then reaches the error report below. One step is
    // enough, since key is the primary key and matches at most one row.
    if (rc == SQLITE_OK) rc = sqlite3_step(_select);
    if (rc == SQLITE_ROW) {
        read(static_cast<Kind>(sqlite3_column_int(_select, 0)), _select);
        return true;
    }
    if (rc != SQLITE_DONE) {
        fmt::print(stderr, "Settings: cannot read '{}' from '{}': {}\n", key, _path, sqlite3_errmsg(_db));
    }
    return false;
}

// Ignores the kind: a key stored as a string counts as present, although GetInt returns its
// default for it. A read error also gives false.
bool Settings::HasKey(const std::string& key) const {
    return ReadRow(key, [](Kind, sqlite3_stmt*) {});
}

// The by-value default doubles as the result and is overwritten only by a row of the right kind.
// No conversion takes place: after SetInt("a", 5), GetInt("a", 1) gives 5 but GetFloat("a", 1.0)
// gives 1.0.
int64_t Settings::GetInt(const std::string& key, int64_t def) const {
    ReadRow(key, [&](Kind kind, sqlite3_stmt* stmt) {
        if (kind == Kind::Int) def = sqlite3_column_int64(stmt, 1);
    });
    return def;
}

double Settings::GetFloat(const std::string& key, double def) const {
    ReadRow(key, [&](Kind kind, sqlite3_stmt* stmt) {
        if (kind != Kind::Float) return;
        // SQLite stores NaN as NULL.
        def = sqlite3_column_type(stmt, 1) == SQLITE_NULL ? std::numeric_limits<double>::quiet_NaN()
                                                          : sqlite3_column_double(stmt, 1);
    });
    return def;
}

std::string Settings::GetString(const std::string& key, std::string def) const {
    ReadRow(key, [&](Kind kind, sqlite3_stmt* stmt) {
        if (kind != Kind::String) return;
        // Text first, then its length in bytes, so embedded NULs survive.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
        def.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, 1)));
    });
    return def;
}

// In autocommit mode SQLITE_DONE means the transaction is committed and synced.
template <typename Bind>
bool Settings::Write(sqlite3_stmt* stmt, const char* what, const std::string& key, Bind bind) {
    if (!stmt) {  // moved-from
        fmt::print(stderr, "Settings: cannot {} '{}': store is closed\n", what, key);
        return false;
    }
    StatementUse use(stmt);
    // As in ReadRow, a failed bind skips the step and is reported below.
    int rc = bind(stmt);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    // Deleting a key that does not exist also ends here, so true means that the statement ran, not
    // that a row changed.
    if (rc == SQLITE_DONE) return true;
    fmt::print(stderr, "Settings: cannot {} '{}' in '{}': {}\n", what, key, _path, sqlite3_errmsg(_db));
    return false;
}

template <typename BindValue>
bool Settings::Upsert(const std::string& key, Kind kind, BindValue bindValue) {
    return Write(_upsert, "write", key, [&](sqlite3_stmt* stmt) {
        int rc = BindKey(stmt, key);
        // The enum's numbers are stored in the file, so renumbering Kind would make existing rows
        // read as another kind.
        if (rc == SQLITE_OK) rc = sqlite3_bind_int(stmt, 2, static_cast<int>(kind));
        return rc == SQLITE_OK ? bindValue(stmt) : rc;
    });
}

bool Settings::SetInt(const std::string& key, int64_t value) {
    return Upsert(key, Kind::Int, [value](sqlite3_stmt* stmt) { return sqlite3_bind_int64(stmt, 3, value); });
}

bool Settings::SetFloat(const std::string& key, double value) {
    return Upsert(key, Kind::Float,
                  [value](sqlite3_stmt* stmt) { return sqlite3_bind_double(stmt, 3, value); });
}

bool Settings::SetString(const std::string& key, std::string_view value) {
    return Upsert(key, Kind::String, [value](sqlite3_stmt* stmt) {
        // The explicit length keeps embedded NULs. A default-constructed view has a null pointer,
        // which SQLite binds as NULL; GetString reads that back as an empty string.
        return sqlite3_bind_text64(stmt, 3, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    });
}

bool Settings::DeleteKey(const std::string& key) {
    return Write(_delete, "delete", key, [&](sqlite3_stmt* stmt) { return BindKey(stmt, key); });
}

bool Settings::DeleteAll() {
    // The "*" is only the key shown in the log message. The statement has no parameters, so there
    // is nothing to bind.
    return Write(_deleteAll, "delete", "*", [](sqlite3_stmt*) { return SQLITE_OK; });
}

}  // namespace cs
