#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/render/ControlsPackage.h"
#include "engine/render/XvfbServer.h"

namespace cs::test {

using Rgb = std::array<int, 3>;

// The client in a real window on an X server the test starts (skipped without Xvfb or xdotool).
// The window runs go without the leak check: SDL's X11 and D-Bus libraries leave allocations that
// cannot be suppressed by name (SDL unloads the X11 libraries before the check runs).
constexpr const char* kWindowEnv = "ASAN_OPTIONS=detect_leaks=0";

class WindowXvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x.Up()) GTEST_SKIP() << "no X server for the window tests: " << x.Why();
        WriteControlsPackage(dir.Path() / "package");
    }

    std::string Options(const std::string& shot) const {
        return " --data-dir " + (dir.Path() / "data").string() + " --package-dir " +
               (dir.Path() / "package").string() + " --size 640x360 --screenshot " +
               (dir.Path() / shot).string();
    }
    // xdotool on our display; its exit code and output.
    std::pair<int, std::string> Xdotool(const std::string& args) const {
        return RunCommand("DISPLAY=" + x.Display() + " timeout 5 xdotool " + args + " 2>&1");
    }
    static void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // True once the client's log file holds the line (within 20 s).
    bool WaitForLogLine(const std::string& line) const {
        for (int i = 0; i < 400; ++i, Wait(50))
            if (FileBytes(dir.Path() / "client.log").find(line + "\n") != std::string::npos) return true;
        return false;
    }

    XvfbServer x;
    TempDir dir;
};

TEST_F(WindowXvfbTest, AWindowShowsTheSameFrameAsTheHeadlessTarget) {
    auto [windowCode, windowOut] =
        RunCommand(std::string(kWindowEnv) + " DISPLAY=" + x.Display() + " " + CARDSALON_CLIENT_BIN +
                   " --window --frames 5" + Options("window.png") + " 2>&1");
    ASSERT_EQ(windowCode, 0) << windowOut;
    auto [code, out] = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(CARDSALON_CLIENT_BIN) +
                                  " --headless --frames 5" + Options("headless.png") + " 2>&1");
    ASSERT_EQ(code, 0) << out;
    const auto window = DecodePng(dir.Path() / "window.png"),
               headless = DecodePng(dir.Path() / "headless.png");
    ASSERT_NE(window, nullptr);
    ASSERT_NE(headless, nullptr);
    ASSERT_EQ(window->Width(), headless->Width());
    ASSERT_EQ(window->Height(), headless->Height());
    int largest = 0, differing = 0;
    for (int y = 0; y < window->Height(); ++y)
        for (int x0 = 0; x0 < window->Width(); ++x0) {
            const Rgb a = PixelAt(*window, x0, y), b = PixelAt(*headless, x0, y);
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
            largest = std::max(largest, d);
            if (d > 2) ++differing;
        }
    EXPECT_LE(differing, window->Width() * window->Height() / 1000)
        << "pixels apart by more than 2 (largest " << largest << ")";
    EXPECT_EQ(PixelAt(*window, 140, 80), (Rgb{0, 0, 255})) << "the button in the window";
}

TEST_F(WindowXvfbTest, ClicksAndTypingSentToTheWindowTakeEffect) {
    if (Xdotool("version").first != 0) GTEST_SKIP() << "no xdotool (install it: scripts/install-deps)";
    const pid_t client =
        SpawnQuiet({CARDSALON_CLIENT_BIN, "--window", "--data-dir", (dir.Path() / "data").string(),
                    "--package-dir", (dir.Path() / "package").string(), "--size", "640x360", "--screenshot",
                    (dir.Path() / "final.png").string(), "--log-file", (dir.Path() / "client.log").string()},
                   {"DISPLAY=" + x.Display(), kWindowEnv});
    ASSERT_GT(client, 0);
    auto [found, id] = Xdotool("search --sync --onlyvisible --name '^CardSalon$'");
    id = id.substr(0, id.find('\n'));
    bool sent = found == 0 && !id.empty();
    // The field is focused on a later frame; only then does the window take text input, which
    // the client logs. A loaded machine may take far longer than a frame for that.
    sent = sent &&
           Xdotool("windowfocus --sync " + id + " mousemove --window " + id + " 450 70 click 1").first == 0;
    const bool focused = sent && WaitForLogLine("window: text input on for Canvas/Name");
    sent = sent && Xdotool("type --delay 20 guest").first == 0;
    // A larger window: the screen follows it and the canvas is laid out again, so the button
    // (placed from the top-left corner) is still under the point pressed next.
    sent = sent && Xdotool("windowsize --sync " + id + " 800 450").first == 0;
    Wait(200);
    sent = sent && Xdotool("mousemove --window " + id + " 140 80 mousedown 1").first == 0;
    Wait(300);
    kill(client, SIGTERM);
    const int code = WaitForExit(client);
    ASSERT_TRUE(sent) << "xdotool could not reach the window " << id;
    ASSERT_TRUE(focused) << "the click did not focus the field:\n" << FileBytes(dir.Path() / "client.log");
    ASSERT_EQ(code, 0) << FileBytes(dir.Path() / "client.log");
    const auto frame = DecodePng(dir.Path() / "final.png");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Width(), 800);
    EXPECT_EQ(frame->Height(), 450);
    EXPECT_EQ(PixelAt(*frame, 140, 80), (Rgb{255, 0, 0})) << "the button held down by the X pointer";
    EXPECT_EQ(PixelAt(*frame, 780, 430), (Rgb{51, 51, 51})) << "the background stretched to the new size";
    EXPECT_GT(BrightIn(*frame, 300, 40, 600, 100), 100) << "the typed text in the field";
}

}  // namespace cs::test
