// The built client against the built dev server, with a small lobby whose code
// opens a sub-game as soon as it is loaded: a client killed in the middle of
// the sub-game's downloads opens it at the next start, fetching only what was
// not stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/DataFolderNames.h"
#include "support/ClientRun.h"

namespace cs::test {
namespace {

using ::testing::HasSubstr;

constexpr const char* kOpened = "test lobby: sub-game 105 opened";

// The small lobby, its code opening the sub-game 105_game with its four packages.
void WriteLobbyWithSubGame(const fs::path& source) {
    WriteSmallLobby(source);
    WriteTextFile(source / "pack.json", "{}");
    WriteTextFile(source / "lobby/code/HotFix/OpenSubGame.lua", std::string(R"(
local m = HotFixVarekILRT.Ins
m:LoadChildGame(105, "105_game", function(k)
    Log.Info(")") + kOpened + R"(, failure: [" .. m:HoldSubGameLoadingFailure(k) .. "], progress: " ..
             tostring(m:HoldSubGameLoadingProgress(k)) .. ", template: " ..
             tostring(SubGameLoader.SubGamePrefabIsLoaded(k)))
end)
)");
    WriteSmallSubGame(source);
}

// The client without the smoke run's exit: it runs until it is signalled.
bool StartLobbyClient(ChildProcess& client, const fs::path& dir, const fs::path& data,
                      const DevServerProcess& server) {
    return client.Start({CARDSALON_CLIENT_BIN, "--data-dir", data.string(), "--set",
                         "LogoInvoke/LogoInvoke._hotfixUrl=" + server.HotfixUrl(), "--set",
                         "GodGame/Console/Logger._httpLogURL=" + server.LogUrl()},
                        dir / "client.out", dir / "client.err", dir);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::vector<std::string> TemporaryFiles(const fs::path& data) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(data))
        if (DataFolderNames::IsTemporaryName(entry.path().filename().string()) ||
            DataFolderNames::IsPartialName(entry.path().filename().string()))
            names.push_back(entry.path().filename().string());
    return names;
}

TEST(SubGameProcess, KilledMidDownloadTheNextStartFetchesOnlyWhatWasNotStored) {
    TempDir dir;
    const fs::path content = dir.Path() / "content", data = dir.Path() / "data";
    WriteLobbyWithSubGame(dir.Path() / "source");
    ASSERT_EQ(Pack(dir.Path() / "source", content), "");
    DevServerProcess server;
    ASSERT_TRUE(server.Start(content, dir.Path()));
    const std::string stalled = "105_game_prefab_xor_varek";
    const std::vector<std::string> stored = {"105_game_xor_varek", "105_game_panel_xor_varek",
                                             "105_game_code_xor_varek"};

    // The template bundle answers late: the client stores and opens the others, then waits for it.
    ASSERT_TRUE(server.Faults({{"name", stalled}, {"delayMs", 60000}}));
    {
        ChildProcess client;
        ASSERT_TRUE(StartLobbyClient(client, dir.Path(), data, server));
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const std::string& name : stored)
                    if (!fs::exists(data / name)) return false;
                return fs::exists(data / "105_game_code.dll") && server.Stats().value(stalled, 0) > 0;
            },
            60s))
            << client.Err();
        client.Signal(SIGKILL);
        EXPECT_EQ(client.Wait(10s), -1);
        EXPECT_THAT(client.Err(), ::testing::Not(HasSubstr(kOpened)));
    }
    EXPECT_FALSE(fs::exists(data / stalled));
    const std::vector<std::string> left = TemporaryFiles(data);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front(), stalled + ".partial") << "a download's file, with nothing received to resume";

    ASSERT_TRUE(server.Faults({{"name", stalled}, {"delayMs", 0}}));
    server.ResetStats();
    ChildProcess client;
    ASSERT_TRUE(StartLobbyClient(client, dir.Path(), data, server));
    ASSERT_TRUE(WaitFor([&] { return client.Err().find(kOpened) != std::string::npos; }, 60s))
        << client.Err();
    client.Signal(SIGTERM);
    EXPECT_EQ(client.Wait(10s), 0) << client.Err();
    EXPECT_THAT(client.Err(),
                HasSubstr(std::string(kOpened) + ", failure: [], progress: 1.0, template: true"));
    EXPECT_EQ(server.Stats()["order"], (nlohmann::json{"version_info", stalled}))
        << "only the package that never arrived is fetched again";
    EXPECT_TRUE(TemporaryFiles(data).empty()) << "the next start removes the killed run's partial file";
    for (const std::string& name : stored) EXPECT_EQ(ReadAll(data / name), ReadAll(content / name)) << name;
    EXPECT_EQ(ReadAll(data / stalled), ReadAll(content / stalled));
}

}  // namespace
}  // namespace cs::test
