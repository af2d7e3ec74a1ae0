#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace cs {

// Persistent typed key-value store ("player prefs") in one SQLite file.
// Every setter is its own transaction and is on disk when it returns
// (WAL journal, synchronous=FULL). A getter returns its default when the key
// is missing or holds another kind. Main thread only; no locking.
class Settings {
public:
    // Opens or creates the file and its parent directories. Throws
    // std::runtime_error (path and SQLite message) if that fails.
    explicit Settings(std::string dbPath);
    ~Settings();

    Settings(Settings&& other) noexcept;
    Settings& operator=(Settings&& other) noexcept;
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    bool HasKey(const std::string& key) const;
    int64_t GetInt(const std::string& key, int64_t def = 0) const;
    double GetFloat(const std::string& key, double def = 0) const;
    std::string GetString(const std::string& key, std::string def = "") const;

    // Setters and deleters log a failed write to stderr and return false.
    bool SetInt(const std::string& key, int64_t value);
    bool SetFloat(const std::string& key, double value);
    bool SetString(const std::string& key, std::string_view value);
    bool DeleteKey(const std::string& key);
    bool DeleteAll();

private:
    enum class Kind : int { Int = 0, Float = 1, String = 2 };

    void Close() noexcept;
    // Steps the select for key; when the row exists calls read(kind, stmt)
    // and returns true. Read errors are logged and count as a missing key.
    template <typename Read>
    bool ReadRow(const std::string& key, Read read) const;
    // Binds key, kind and (through bindValue) the value, then writes.
    template <typename BindValue>
    bool Upsert(const std::string& key, Kind kind, BindValue bindValue);
    // Binds a cached write statement, steps it and resets it; a failure is
    // logged as "cannot <what> '<key>'".
    template <typename Bind>
    bool Write(sqlite3_stmt* stmt, const char* what, const std::string& key, Bind bind);

    std::string _path;
    sqlite3* _db = nullptr;
    sqlite3_stmt* _select = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    sqlite3_stmt* _delete = nullptr;
    sqlite3_stmt* _deleteAll = nullptr;
};

}  // namespace cs
