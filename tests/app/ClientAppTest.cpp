/*
 * Starts the built client as a child process through a shell and judges it by its exit code and
 * printed text alone. Each test hands its options to RunClient, which adds a common data directory
 * and merges stderr into stdout, so the checks can't tell the two streams apart. The tests cover
 * the help text, field overrides, rejected options and the time limit on waiting for the
 * hand-over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/Commands.h"

namespace cs::test {

using ::testing::HasSubstr;

// Runs the client with arguments (shell-quoted by the caller); returns exit code and all output.
std::pair<int, std::string> RunClient(const std::string& args) {
    const std::string dataDir = (std::filesystem::temp_directory_path() / "cardsalon-app-test").string();
    // The arguments go into the shell line as they are, so a caller must quote whatever the shell
    // would otherwise interpret.
    const std::string command =
        std::string(CARDSALON_CLIENT_BIN) + " --data-dir " + dataDir + " " + args + " 2>&1";
    return RunCommand(command);
}

TEST(ClientAppTest, HelpListsEveryOption) {
    auto [code, out] = RunClient("--help");
    EXPECT_EQ(code, 0);
    for (const char* option : {"--scene", "--frames", "--fps", "--data-dir", "--package-dir", "--set",
                               "--settings", "--exit-after-handover", "--timeout"})
        EXPECT_THAT(out, HasSubstr(option));
}

TEST(ClientAppTest, BootsOnThePackageSceneWithOverrides) {
    // The single quotes are for the shell; the double quotes inside them reach the client as part
    // of the value. The printed name has no quotes, so the value was parsed and not just copied.
    auto [code, out] = RunClient("--frames 3 --set 'GodGame/GodGame.PacketName=\"com.example.test\"'");
    EXPECT_EQ(code, 0) << out;
    EXPECT_THAT(out, HasSubstr("PacketName: com.example.test"))
        << "the override reached the root before it woke";
    EXPECT_THAT(out, HasSubstr("ChannelName: default"));
}

TEST(ClientAppTest, BadInputEndsWithAClearError) {
    struct Case {
        const char* args;
        int code;
        const char* says;
    } cases[] = {
        {"--frames 1 --scene NoSuchScene", 1, "NoSuchScene"},
        {"--frames 1 --set nonsense", 2, "--set nonsense"},
        {"--frames -4", 105, "--frames"},
        {"--exit-after-handover --timeout 0", 105, "--timeout"},
        {"--frames 1 --timeout 5", 107, "--exit-after-handover"},
        {"--exit-after-handover --frames 3", 108, "--frames"},
    };
    for (const Case& c : cases) {
        auto [code, out] = RunClient(c.args);
        EXPECT_EQ(code, c.code) << c.args << "\n" << out;
        EXPECT_THAT(out, HasSubstr(c.says)) << c.args;
    }
}

TEST(ClientAppTest, OverridesReachTheBootObject) {
    // A loopback address keeps the test off outside networks. No answer is needed, since the check
    // is only that the address shows up in the output.
    const std::string url = "http://127.0.0.1:1/client/getHotfix?from=override";
    auto [code, out] = RunClient("--frames 2 --set 'LogoInvoke/LogoInvoke._hotfixUrl=" + url + "'");
    EXPECT_EQ(code, 0) << out;
    EXPECT_THAT(out, HasSubstr(url)) << "the boot object asked the overridden address";
}

TEST(ClientAppTest, ExitAfterHandoverGivesUpWhenNothingHandsOver) {
    // A package of the logo scene alone, with the hot update off: the boot object hands over to
    // a hot-update scene that is not there, so nothing ever sends the hand-over to the lobby.
    const std::filesystem::path package =
        std::filesystem::temp_directory_path() / ("cardsalon-app-logo-only-" + std::to_string(getpid()));
    std::filesystem::create_directories(package / "scenes");
    // The scene is copied from the real package, so the test follows changes to it. Overwriting
    // lets a file left by an earlier process with the same id do no harm.
    std::filesystem::copy_file(std::filesystem::path(CARDSALON_PACKAGE_DIR) / "scenes/Logo.json",
                               package / "scenes/Logo.json",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream(package / "package.json") << R"({"name": "LogoOnly", "scenes": ["Logo"]})";
    const auto start = std::chrono::steady_clock::now();
    auto [code, out] =
        RunClient("--package-dir " + package.string() +
                  " --exit-after-handover --timeout 0.5 --set LogoInvoke/LogoInvoke._useHotfix=false");
    std::filesystem::remove_all(package);
    EXPECT_NE(code, 0) << out;
    EXPECT_THAT(out, HasSubstr("timed out after 0.5 s waiting for the hand-over"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("handover:")));
    // The bound is wide against the 0.5 s limit, leaving room for process start, yet it catches a
    // client that reports the time-out and then lingers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace cs::test
