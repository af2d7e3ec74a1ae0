#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ui/InputScript.h"

namespace cs {

class RenderOutput;

// The cardsalon executable: reads the command line, sets up the folders and
// field overrides, loads the first scene and runs the frame loop until quit.
class ClientApp {
public:
    int Run(int argc, char** argv);

private:
    struct Options {
        std::string scene;
        std::string dataDir;
        std::string packageDir;
        std::string settingsFile;
        std::vector<std::string> overrides;
        int64_t frames = -1;  // -1: run until quit, in real time
        int fps = 0;          // 0: the engine's target frame rate
        bool exitAfterHandover = false;
        bool demoGuestLogin = false;
        bool stayOpen = false;  // with demoGuestLogin
        double timeout = 120;   // seconds of real time, with exitAfterHandover or demoGuestLogin
        std::string logFile;
        bool window = false;    // a window, even without a display named
        bool headless = false;  // no window, even with a display
        std::string screenshot;
        std::string size;  // "WxH"
        std::string inputFile;
        std::string luaApi;  // a folder: write the script API definitions there and exit
    };

    // What the demo run has seen so far.
    struct DemoProgress {
        int files = 0;      // files of the update's download run
        int64_t bytes = 0;  // their size in the manifest
        bool handedOver = false;
        int loginScreenFrames = -1;  // frames since the login scene loaded; -1 before
        bool pressed = false;
        bool loggedIn = false;
        bool lobbyShown = false;
        // After the lobby: its sub-game tile pressed, the sub-game's scene, its back button, the
        // lobby again. Frames count from the scene's load; -1 before.
        bool goesOn = false;  // whether the run goes on to the sub-game
        int lobbyFrames = -1;
        bool gamePressed = false;
        std::vector<std::string> storedBefore;  // the sub-game's packages stored before the press
        int gameFrames = -1;
        bool backPressed = false;
        bool backInLobby = false;
        std::string failure;
    };

    // Returns the process exit code for a command line that ends the run (help, errors), else -1.
    int Parse(int argc, char** argv, Options& options);
    std::string FirstPackageScene(const std::string& packageDir) const;
    // Loads the first scene and runs the frames; returns the exit code.
    int Boot(const std::string& scene, const Options& options);
    // The smoke run: the frames until the hand-over to the lobby, a reported
    // hot-update failure, the time-out or quit; returns the exit code.
    int BootUntilHandover(const std::string& scene, const Options& options);
    // The demo run: presses the login screen's guest button through pointer
    // events and prints one line per stage (boot, update, login screen, guest
    // login, lobby shown); ends once the lobby is shown (with --stay-open, on
    // quit), on a failure or on the time-out; returns the exit code.
    int BootDemo(const std::string& scene, const Options& options);
    // One frame's look at the demo run: the update's size, the press, the login.
    void WatchDemo(DemoProgress& progress) const;
    void ReportLogin(DemoProgress& progress) const;
    // The frame's step of the sub-game round trip once the lobby is shown.
    void WatchSubGame(DemoProgress& progress) const;
    // Presses the button at `path` of the scene once it takes clicks; sets `failure` without one.
    static bool PressButton(const std::string& scene, const std::string& path, std::string& failure);
    // Where the demo run stands, for a time-out message.
    static std::string DemoStage(const DemoProgress& progress);
    // Sends the log to `path` instead of standard error; the listener id, or -1 without a path.
    static int StartLogFile(const std::string& path);
    int FramesPerSecond(const Options& options) const;
    // The --input events due by the frame about to run.
    void FeedInput();
    // Fixed frames when --frames is given; else real time until quit or `stop` holds.
    void RunFrames(const Options& options, const std::function<bool()>& stop = {});
    // Where frames are drawn: a window, or offscreen for a headless --screenshot; nullptr for a
    // headless run without one (nothing is drawn). Prints the error and sets `code` on failure.
    std::unique_ptr<RenderOutput> MakeOutput(const Options& options, int& code) const;

    RenderOutput* _output = nullptr;    // during the run
    std::optional<InputScript> _input;  // --input
};

}  // namespace cs
