/*
 * Exercises a typed key-value store kept in a SQLite file, both through its own calls and through
 * a raw SQLite connection that plays a second process. The fixture gives each test a new temporary
 * directory, so stores opened on one path inside a test share a file while tests share nothing.
 * Persistence is shown by letting a store go out of scope, or by killing the process that holds
 * it, and then opening another on the same path. Getters report a missing key or another kind only
 * by returning the caller's default, so the defaults used here differ from the values stored.
 */
#include "engine/Settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    // mkdtemp overwrites the trailing X characters in place, so it needs the string's own writable
    // buffer. Afterwards the pattern holds the real directory name, which is why it is copied to
    // _dir only after the call.
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "cs-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        _dir = pattern;
    }
    // Runs after the test body has returned, when the stores and raw connections local to it have
    // already closed their files.
    void TearDown() override { std::filesystem::remove_all(_dir); }

    // Nested, so opening must create the parent directories.
    std::string DbPath() const { return (_dir / "profile" / "settings.db").string(); }

    std::filesystem::path _dir;
};

// A second connection to the same file, as another process would have.
class RawConnection {
public:
    // A constructor cannot use the fatal ASSERT macros, because they return from the function, so
    // a failed open is recorded and the test goes on.
    explicit RawConnection(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &_db), SQLITE_OK);
    }
    // Closing also rolls back a transaction left open, so a test that stops early does not keep
    // the write lock.
    ~RawConnection() { sqlite3_close(_db); }
    int Exec(const char* sql) { return sqlite3_exec(_db, sql, nullptr, nullptr, nullptr); }
    // Gives the first column of the last row, since the callback overwrites the result for each
    // row. SQL NULL becomes the text "NULL". The result code is dropped, so a failing statement
    // and one without rows both give an empty string.
    std::string QueryText(const char* sql) {
        std::string out;
        sqlite3_exec(
            _db, sql,
            [](void* result, int, char** values, char**) {
                *static_cast<std::string*>(result) = values[0] ? values[0] : "NULL";
                // Any other return value would make sqlite3_exec stop with an abort error.
                return 0;
            },
            &out, nullptr);
        return out;
    }

private:
    sqlite3* _db = nullptr;
};

// The two limits show that the full 64-bit range is kept. A detour through double would already
// lose the maximum, which has more significant bits than a double holds.
const std::vector<int64_t> kInts = {0, -1, 42, std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max()};
// These are compared exactly later. 0.1 has no finite binary form, so storing it as rounded text
// would show, and the smallest denormal would be lost by flushing to zero.
const std::vector<double> kFloats = {0.1, -1e300, std::numeric_limits<double>::denorm_min(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()};
// The empty string must stay distinct from a missing key. The explicit length 10 (3 + 1 + 6) keeps
// the text after the embedded NUL. The literal before "de" is split because d and e are hex digits
// and would be read as part of the escape. "42" must come back as text.
const std::vector<std::string> kStrings = {"",
                                           "hello",
                                           std::string("nul\0inside", 10),
                                           "\xc3\xbcnic\xc3\xb8"
                                           "de",
                                           std::string(100000, 'x'),
                                           "42"};

// Rebuilds the key names used when writing, such as "int0" and "float3". The defaults 7 and
// "default" occur in none of the lists, so a lost key fails the comparison and the index tells
// which one.
void ExpectAllValues(const cs::Settings& settings) {
    for (size_t i = 0; i < kInts.size(); ++i) {
        EXPECT_EQ(settings.GetInt("int" + std::to_string(i), 7), kInts[i]) << i;
    }
    for (size_t i = 0; i < kFloats.size(); ++i) {
        EXPECT_EQ(settings.GetFloat("float" + std::to_string(i), 7), kFloats[i]) << i;
    }
    for (size_t i = 0; i < kStrings.size(); ++i) {
        EXPECT_EQ(settings.GetString("string" + std::to_string(i), "default"), kStrings[i]) << i;
    }
}

TEST_F(SettingsTest, ValuesRoundTripExactlyAndSurviveReopen) {
    {
        cs::Settings settings(DbPath());
        for (size_t i = 0; i < kInts.size(); ++i)
            ASSERT_TRUE(settings.SetInt("int" + std::to_string(i), kInts[i]));
        for (size_t i = 0; i < kFloats.size(); ++i) {
            ASSERT_TRUE(settings.SetFloat("float" + std::to_string(i), kFloats[i]));
        }
        for (size_t i = 0; i < kStrings.size(); ++i) {
            ASSERT_TRUE(settings.SetString("string" + std::to_string(i), kStrings[i]));
        }
        ExpectAllValues(settings);
    }
    // The first store has been destroyed by now, so these values can come only from the file.
    cs::Settings reopened(DbPath());
    ExpectAllValues(reopened);
}

TEST_F(SettingsTest, NaNIsReadBackAsNaNNotAsDefault) {
    // SQLite stores NaN as NULL; that must not read back as the default.
    cs::Settings settings(DbPath());
    ASSERT_TRUE(settings.SetFloat("nan", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(settings.GetFloat("nan", 5.0)));
    // The stored NULL counts as a float only: the integer getter treats the key as another kind
    // and gives its default.
    EXPECT_EQ(settings.GetInt("nan", 3), 3);
}

TEST_F(SettingsTest, MissingKeyAndOtherKindGiveTheDefault) {
    cs::Settings settings(DbPath());
    EXPECT_FALSE(settings.HasKey("absent"));
    EXPECT_EQ(settings.GetInt("absent", -5), -5);
    EXPECT_EQ(settings.GetFloat("absent", 2.5), 2.5);
    EXPECT_EQ(settings.GetString("absent", "def"), "def");

    // Stored text that looks numeric stays text: no conversion between kinds.
    ASSERT_TRUE(settings.SetString("s", "12"));
    // 12 and 12.0 would convert to each other without loss, so getting the default shows that the
    // kind is checked and not that a conversion failed.
    ASSERT_TRUE(settings.SetInt("i", 12));
    ASSERT_TRUE(settings.SetFloat("f", 12.0));
    EXPECT_TRUE(settings.HasKey("s"));
    EXPECT_EQ(settings.GetInt("s", -1), -1);
    EXPECT_EQ(settings.GetFloat("s", -1), -1);
    EXPECT_EQ(settings.GetFloat("i", -1), -1);
    EXPECT_EQ(settings.GetString("i", "def"), "def");
    EXPECT_EQ(settings.GetInt("f", -1), -1);
    EXPECT_EQ(settings.GetString("f", "def"), "def");
}

// A key holds one value of one kind. After each set with a new kind, the getter of the previous
// kind must fall back to its default, so no old value lingers beside the new one.
TEST_F(SettingsTest, SetterReplacesTheKind) {
    cs::Settings settings(DbPath());
    ASSERT_TRUE(settings.SetString("k", "text"));
    ASSERT_TRUE(settings.SetInt("k", 9));
    EXPECT_EQ(settings.GetInt("k"), 9);
    EXPECT_EQ(settings.GetString("k", "def"), "def");
    ASSERT_TRUE(settings.SetFloat("k", 1.5));
    EXPECT_EQ(settings.GetFloat("k"), 1.5);
    EXPECT_EQ(settings.GetInt("k", -1), -1);
}

TEST_F(SettingsTest, DeleteKeyAndDeleteAllPersist) {
    {
        cs::Settings settings(DbPath());
        for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(settings.SetInt(key, 1));
        ASSERT_TRUE(settings.DeleteKey("b"));
        // Deleting an absent key succeeds: the result tells whether the write worked, not whether
        // something was removed.
        EXPECT_TRUE(settings.DeleteKey("never-set"));
        EXPECT_TRUE(settings.HasKey("a"));
        EXPECT_FALSE(settings.HasKey("b"));
        EXPECT_TRUE(settings.HasKey("c"));
    }
    {
        // A new store looks at the file before DeleteAll runs, so the single deletion is shown to
        // persist separately from the full one.
        cs::Settings settings(DbPath());
        EXPECT_TRUE(settings.HasKey("a"));
        EXPECT_FALSE(settings.HasKey("b"));
        ASSERT_TRUE(settings.DeleteAll());
        EXPECT_FALSE(settings.HasKey("a"));
        EXPECT_FALSE(settings.HasKey("c"));
    }
    cs::Settings settings(DbPath());
    EXPECT_FALSE(settings.HasKey("a"));
    EXPECT_FALSE(settings.HasKey("c"));
}

TEST_F(SettingsTest, ReadsSeeWritesFromAnotherConnection) {
    // A cached select left un-reset would pin an old snapshot.
    cs::Settings reader(DbPath());
    cs::Settings writer(DbPath());
    ASSERT_TRUE(writer.SetInt("k", 1));
    EXPECT_EQ(reader.GetInt("k"), 1);
    // The reader has now run its select once. This second write is the telling case, because the
    // same select must move on from 1 to 2.
    ASSERT_TRUE(writer.SetInt("k", 2));
    EXPECT_EQ(reader.GetInt("k"), 2);
    ASSERT_TRUE(writer.DeleteKey("k"));
    EXPECT_FALSE(reader.HasKey("k"));
}

TEST_F(SettingsTest, FileUsesWalJournal) {
    { cs::Settings settings(DbPath()); }
    // WAL mode is recorded in the database file itself, so a connection that never asked for it
    // still reports it.
    RawConnection raw(DbPath());
    EXPECT_EQ(raw.QueryText("PRAGMA journal_mode"), "wal");
}

TEST_F(SettingsTest, WriteBlockedByAnotherWriterReportsFailure) {
    cs::Settings settings(DbPath());
    ASSERT_TRUE(settings.SetInt("k", 1));
    RawConnection other(DbPath());
    // BEGIN IMMEDIATE takes the write lock at once, without changing any row. SQLite allows one
    // writer at a time, so both writes below must return false.
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);

    EXPECT_FALSE(settings.SetInt("k", 2));
    EXPECT_FALSE(settings.DeleteAll());
    // In WAL mode a reader is not blocked by the writer. Getting 1 also shows that neither the
    // refused set nor the refused delete left a trace.
    EXPECT_EQ(settings.GetInt("k"), 1);

    ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);
    // A refused write must not leave the store stuck: the same object works again once the lock is
    // gone.
    EXPECT_TRUE(settings.SetInt("k", 3));
    EXPECT_EQ(settings.GetInt("k"), 3);
}

// Covers two ways to fail. The first path needs a directory where a plain file stands. The second
// names an existing file without a SQLite header, which SQLite notices only when it first reads
// the file, so the constructor has to touch the contents to throw.
TEST_F(SettingsTest, OpenFailureThrowsNamingThePath) {
    std::filesystem::path notADir = _dir / "plain-file";
    std::ofstream(notADir) << "x";
    std::filesystem::path notADb = _dir / "garbage.db";
    std::ofstream(notADb) << std::string(4096, 'g');

    for (const std::filesystem::path& path : {notADir / "settings.db", notADb}) {
        try {
            cs::Settings settings(path.string());
            // Reached only if the constructor did not throw.
            ADD_FAILURE() << "opened " << path;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
        }
    }
}

TEST_F(SettingsTest, MoveHandsOverTheConnection) {
    cs::Settings first(DbPath());
    ASSERT_TRUE(first.SetInt("k", 5));
    cs::Settings second(std::move(first));
    EXPECT_EQ(second.GetInt("k"), 5);

    // The moved-from store refuses work instead of crashing.
    EXPECT_FALSE(first.SetInt("k", 6));  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(first.GetInt("k", -1), -1);
    EXPECT_FALSE(first.HasKey("k"));

    // The target of the assignment already owns a connection to a different file, so assigning has
    // to replace a live connection and not just fill an empty store.
    cs::Settings third((_dir / "other.db").string());
    ASSERT_TRUE(third.SetInt("k", 100));
    third = std::move(second);
    EXPECT_EQ(third.GetInt("k"), 5);
    EXPECT_TRUE(third.SetInt("k", 7));
    // Fresh stores read both files: the 7 went to the first one, and other.db still holds 100. The
    // assignment moved the connection and copied no data.
    EXPECT_EQ(cs::Settings(DbPath()).GetInt("k"), 7);
    EXPECT_EQ(cs::Settings((_dir / "other.db").string()).GetInt("k"), 100);
}

// A child process writes a value, reports through a pipe and is killed without running any
// destructor. What the parent then reads is what the call itself left in the file. This covers the
// death of the process, not a loss of power.
TEST_F(SettingsTest, WriteIsOnDiskWhenTheCallReturns) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        close(pipeFds[0]);
        char ok = 0;
        try {
            cs::Settings settings(DbPath());
            ok = settings.SetString("durable", "yes") ? 1 : 0;
            // Signal straight after the call, then wait to be killed with the store open.
            if (write(pipeFds[1], &ok, 1) != 1) _exit(1);
            for (;;) pause();
        } catch (...) {
            // _exit ends the child here. Returning or throwing would carry on the test runner in a
            // second process, including the removal of the shared directory.
            _exit(1);
        }
    }
    // With the parent's copy of the write end closed, read returns 0 if the child dies without
    // reporting. Otherwise it would block forever.
    close(pipeFds[1]);
    char ok = 0;
    ssize_t got = read(pipeFds[0], &ok, 1);
    close(pipeFds[0]);
    // Killing and reaping come before the checks on the report, since a failed ASSERT returns and
    // would leave the child paused for good.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(got, 1) << "child did not report";
    ASSERT_EQ(ok, 1) << "child write failed";
    // Death by this signal shows that the child still had its store open and did not exit on its
    // own.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    cs::Settings settings(DbPath());
    EXPECT_EQ(settings.GetString("durable"), "yes");
}

}  // namespace
