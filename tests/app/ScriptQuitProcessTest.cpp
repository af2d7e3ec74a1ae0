// The built client as a process, on content whose lobby code loops for
// ever while it loads: SIGTERM interrupts the script and the client exits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "support/ClientRun.h"

namespace cs::test {
namespace {

using ::testing::HasSubstr;

TEST(ScriptQuitProcess, SigtermEndsAClientWhoseLobbyCodeLoopsWithinASecond) {
    TempDir dir;
    const fs::path source = dir.Path() / "source", content = dir.Path() / "content";
    WriteSmallLobby(source);
    WriteTextFile(source / "lobby/code/HotFix/Spin.lua", "print(\"lobby code spins\")\nwhile true do end\n");
    ASSERT_EQ(Pack(source, content), "");
    DevServerProcess server;
    ASSERT_TRUE(server.Start(content, dir.Path()));

    // The time limit is far away, so that only the quit request can end the loop.
    const fs::path log = dir.Path() / "client.log";
    ChildProcess client;
    ASSERT_TRUE(StartClient(
        client, dir.Path(), (dir.Path() / "data").string(), server,
        {"--set", "GodGame/ILRTSetup/ILRTSetup._scriptTimeLimitSeconds=600", "--log-file", log.string()}));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (ReadAll(log).find("lobby code spins") == std::string::npos && client.Running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_THAT(ReadAll(log), HasSubstr("lobby code spins")) << client.Err();
    std::this_thread::sleep_for(200ms);  // well inside the loop
    ASSERT_TRUE(client.Running());

    const auto signalled = std::chrono::steady_clock::now();
    client.Signal(SIGTERM);
    const int code = client.Wait(5s);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    RecordProperty("secondsFromSigtermToExit", std::to_string(seconds));
    EXPECT_LT(seconds, 1.0);
    // The interrupted load is the run's failure, reported as the smoke run reports one.
    EXPECT_EQ(code, 1);
    EXPECT_THAT(client.Err(),
                HasSubstr("hotfix failed: code file HotFixProject did not load: HotFix/Spin.lua:2: "
                          "script stopped: the application is quitting"));
    EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace cs::test
