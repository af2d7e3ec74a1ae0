#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace cs::test {

using ::testing::HasSubstr;

// Runs the client with arguments (shell-quoted by the caller); returns exit code and all output.
std::pair<int, std::string> RunClient(const std::string& args) {
    const std::string dataDir = (std::filesystem::temp_directory_path() / "cardsalon-app-test").string();
    const std::string command =
        std::string(CARDSALON_CLIENT_BIN) + " --data-dir " + dataDir + " " + args + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "popen failed"};
    std::array<char, 4096> buffer;
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(ClientAppTest, HelpListsEveryOption) {
    auto [code, out] = RunClient("--help");
    EXPECT_EQ(code, 0);
    for (const char* option : {"--scene", "--frames", "--fps", "--data-dir", "--package-dir", "--set", "--settings"})
        EXPECT_THAT(out, HasSubstr(option));
}

TEST(ClientAppTest, BootsOnThePackageSceneWithOverrides) {
    auto [code, out] = RunClient("--frames 3 --set 'GodGame/GodGame.PacketName=\"com.example.test\"'");
    EXPECT_EQ(code, 0) << out;
    EXPECT_THAT(out, HasSubstr("PacketName: com.example.test")) << "the override reached the root before it woke";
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
    };
    for (const Case& c : cases) {
        auto [code, out] = RunClient(c.args);
        EXPECT_EQ(code, c.code) << c.args << "\n" << out;
        EXPECT_THAT(out, HasSubstr(c.says)) << c.args;
    }
}

}  // namespace cs::test
