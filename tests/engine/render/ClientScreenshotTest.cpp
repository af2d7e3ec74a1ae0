#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Picture.h"
#include "support/BundleFiles.h"
#include "support/Commands.h"

namespace cs::test {

using ::testing::HasSubstr;

namespace {
// Runs the client without a display; returns exit code and all output.
std::pair<int, std::string> RunHeadless(const TempDir& dir, const std::string& args) {
    return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(CARDSALON_CLIENT_BIN) +
                      " --data-dir " + (dir.Path() / "data").string() + " " + args + " 2>&1");
}

std::shared_ptr<Picture> ReadPng(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Picture::Decode(bytes, nullptr);
}
}  // namespace

// The hot-update screen drawn offscreen. It is loaded directly: from the logo
// scene the hand-over waits for an HTTP answer, which arrives in real time
// while --frames runs its frames unthrottled, so the frame it lands in varies.
TEST(ClientScreenshotTest, HeadlessRunWritesTheFrameAsAPng) {
    TempDir dir;
    const auto shot = dir.Path() / "frame.png";
    auto [code, out] =
        RunHeadless(dir, "--scene HotfixLoading --frames 40 --size 640x360 --screenshot " + shot.string());
    ASSERT_EQ(code, 0) << out;
    const std::shared_ptr<Picture> frame = ReadPng(shot);
    ASSERT_NE(frame, nullptr) << "no readable PNG";
    EXPECT_EQ(frame->Width(), 640);
    EXPECT_EQ(frame->Height(), 360);
    // After its fade-in (about a second) the screen's texts are white on a dark background.
    int white = 0;
    const auto& p = frame->Pixels();
    for (size_t i = 0; i < p.size(); i += 4)
        if (p[i] > 240 && p[i + 1] > 240 && p[i + 2] > 240) ++white;
    EXPECT_GT(white, 500) << "the screen's texts";
    EXPECT_LT(white, 640 * 360 / 4);
}

TEST(ClientScreenshotTest, OutputOptionsFailClearly) {
    TempDir dir;
    struct Case {
        std::string args;
        int code;
        const char* says;
    } cases[] = {
        {"--frames 1 --window", 2, "--window"},
        {"--frames 1 --size 0x10", 105, "--size"},
        {"--frames 1 --size 640", 105, "--size"},
        {"--frames 1 --window --headless", 108, "--headless"},
        {"--frames 1 --screenshot " + (dir.Path() / "no" / "such" / "dir.png").string(), 1, "--screenshot"},
    };
    for (const Case& c : cases) {
        auto [code, out] = RunHeadless(dir, c.args);
        EXPECT_EQ(code, c.code) << c.args << "\n" << out;
        EXPECT_THAT(out, HasSubstr(c.says)) << c.args;
    }
}

}  // namespace cs::test
