/*
 * Feeds literal names to DataFolderNames to pin down which count as temporary and which are
 * reserved; the tests create no files. A temporary name is a base, then .tmp-, the writer's
 * process id, a dash and a number. Such names are reserved too.
 */
#include "engine/DataFolderNames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace cs::test {
namespace {

TEST(DataFolderNames, TemporaryNamesCarryTheWritersProcess) {
    const std::string name = DataFolderNames::TemporaryName("/data/lobby_xor_varek");
    const std::string prefix = "/data/lobby_xor_varek.tmp-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_TRUE(DataFolderNames::IsTemporaryName(name.substr(std::string("/data/").size())));
    EXPECT_NE(DataFolderNames::TemporaryName("/data/lobby_xor_varek"), name) << "two writers never share one";
    long long pid = 0;
    EXPECT_TRUE(DataFolderNames::IsTemporaryName("lobby_xor_varek.tmp-4242-12", &pid));
    EXPECT_EQ(pid, 4242);
    // Each name spoils one part of the pattern: an empty base, a missing or non-numeric field, or
    // trailing text. The 19-digit pid would still fit in a long long but is refused as well.
    for (const char* other :
         {"lobby", "lobby.tmp-", "lobby.tmp-1", "lobby.tmp-1-", "lobby.tmp--1", "lobby.tmp-a-1",
          "lobby.tmp-1-2x", ".tmp-1-2", "lobby.tmp-1-2_xor_varek", "lobby.tmp-1234567890123456789-1"})
        EXPECT_FALSE(DataFolderNames::IsTemporaryName(other)) << other;
}

TEST(DataFolderNames, ReservedNamesAreTheClientsOwnFiles) {
    // Case does not matter here, and the temporary and partial forms count whatever base name
    // precedes them.
    for (const char* own :
         {"settings.db", "settings.db-wal", "settings.db-shm", "settings.db-journal", "SETTINGS.DB",
          "version_info", "Version_Info", "version_info.sig", "bundle-cache", "client.log", "x.LOG",
          "HotFixProject.dll", "12_game_code.dll", "a.tmp-1-2", "a.TMP-1-2", "a_xor_varek.partial",
          "a_xor_varek.partial-info", "x.PARTIAL"})
        EXPECT_TRUE(DataFolderNames::IsReserved(own)) << own;
    // Near misses: longer names that merely begin like a reserved one, and .partial with no base
    // before it.
    for (const char* content :
         {"lobbycode", "resconf", "settings", "settings.dbx", "settings.db-walx", "version_info2",
          "version_info_xor_varek", "bundle-cache2", "log", "dll", "a.tmp-1", "lobbymainprefabs", "partial",
          ".partial", "a.partialx", "a.partial-infos"})
        EXPECT_FALSE(DataFolderNames::IsReserved(content)) << content;
}

}  // namespace
}  // namespace cs::test
