#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/render/ControlsPackage.h"
#include "engine/render/XvfbServer.h"

namespace cs::test {

// The back-quote key pressed in the client's real window (an X server of the test's own, skipped
// without Xvfb or xdotool) opens the console over the hot-update screen. No leak check in the
// window run: SDL's X11 libraries leave allocations that cannot be suppressed by name.
TEST(ConsoleWindowTest, TheBackQuoteKeyInAWindowOpensTheConsole) {
    XvfbServer x;
    if (!x.Up()) GTEST_SKIP() << "no X server for the window tests: " << x.Why();
    auto xdotool = [&](const std::string& args) {
        return RunCommand("DISPLAY=" + x.Display() + " timeout 5 xdotool " + args + " 2>&1");
    };
    if (xdotool("version").first != 0) GTEST_SKIP() << "no xdotool (install it: scripts/install-deps)";
    TempDir dir;
    const pid_t client = SpawnQuiet(
        {CARDSALON_CLIENT_BIN, "--window", "--data-dir", (dir.Path() / "data").string(), "--screenshot",
         (dir.Path() / "final.png").string(), "--log-file", (dir.Path() / "client.log").string()},
        {"DISPLAY=" + x.Display(), "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(client, 0);
    auto [found, id] = xdotool("search --sync --onlyvisible --name '^CardSalon$'");
    id = id.substr(0, id.find('\n'));
    const bool sent =
        found == 0 && !id.empty() && xdotool("windowfocus --sync " + id + " key grave").first == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(client, SIGTERM);
    const int code = WaitForExit(client);
    ASSERT_TRUE(sent) << "xdotool could not reach the window " << id;
    ASSERT_EQ(code, 0) << FileBytes(dir.Path() / "client.log");
    const auto frame = DecodePng(dir.Path() / "final.png");
    ASSERT_NE(frame, nullptr);
    // The console's gold rim down the left edge, and its dark message area in the middle.
    const auto rim = PixelAt(*frame, 3, 360);
    EXPECT_GT(rim[0], 150);
    EXPECT_LT(rim[2], 120);
    const auto view = PixelAt(*frame, 640, 560);
    EXPECT_LT(view[0], 60);
    EXPECT_LT(view[1], 60);
}

}  // namespace cs::test
