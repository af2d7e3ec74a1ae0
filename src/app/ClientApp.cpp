/*
 * Turns the command line into one run of the client: options go into process-wide settings first,
 * then an engine is created, a first scene is loaded and frames are ticked until a stop condition
 * or a quit request. Run picks one of three boot modes, and all of them drive the same loop in
 * RunFrames. The two watching modes learn what happens through bus, log and scene-loaded callbacks
 * that write into locals of the boot method, so these callbacks must be removed before that method
 * returns. The result of the boot becomes the exit code, which a failed screenshot or input replay
 * can turn from success to failure.
 */
#include "app/ClientApp.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string_view>
#include <thread>

#include "core/GameEvents.h"
#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "engine/Application.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/FieldOverrides.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/render/RenderOutput.h"
#include "engine/ui/Button.h"
#include "engine/ui/PointerInput.h"
#include "hotfix/HeadlessProgress.h"
#include "hotfix/HotFixVarekILRT.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/LuaApi.h"
#include "session/DataCenter.h"
#include "ui/PopPanelBase.h"
#include "ui/PopWinManager.h"
#include "web/WebsiteTools.h"

namespace cs {

namespace {
// Only asks for a quit. The frame loops see the request before their next tick and return
// normally, so listeners are removed, a screenshot is still written and the engine is destroyed in
// order.
void OnSignal(int) {
    Device::Quit();
}

constexpr double kMaxFrameTime = 0.25;  // a stall is not replayed as one huge frame
// The smoke run's own name on the bus.
constexpr const char* kBusOwner = "ClientApp";
// The lobby code the hand-over needs, under the lobby's game key.
constexpr const char* kLobbyCode = "HotFixProject";
// The key under which the script host is asked whether the lobby code is loaded.
constexpr int kLobbyKid = -1;
// How the hot-update manager reports a failure to its scene, as an error line.
constexpr std::string_view kFailurePrefix = "hotfix failed:";

// The demo run's landmarks in the sample lobby: the login scene and its guest
// button, and the lobby scene the guest login ends in.
constexpr const char* kLoginScene = "Login";
constexpr const char* kGuestButton = "Canvas/LoginPanel/GuestButton";
constexpr const char* kLobbyScene = "GameMain";
// Frames the login screen gets to start before its button is pressed.
constexpr int kLoginSettleFrames = 2;
// After the lobby: the sub-game tile of the lobby, the sub-game it opens and the back button
// of its scene.
constexpr const char* kGameTile = "Canvas/GameList/Game101";
// Key for the manager's lookups of the sub-game's name and loading failure. The tile path above
// names the same sub-game, so the two have to change together.
constexpr int kGameKid = 101;
constexpr const char* kGameBackButton = "GameRoot/ExitButton";
// The packages of a sub-game after its scene bundle's name.
constexpr const char* kGameParts[] = {"", "_panel", "_code", "_prefab"};

// The sub-game's packages stored in the data folder (their downloaded form).
std::vector<std::string> StoredGamePackages(const std::string& sceneName) {
    // For the scene 101_doudizhu this looks for 101_doudizhu, 101_doudizhu_panel,
    // 101_doudizhu_code and 101_doudizhu_prefab, each followed by the package suffix. The result
    // may hold some of them only, after a partial download.
    std::vector<std::string> stored;
    for (const char* part : kGameParts) {
        const std::string name = sceneName + part + HotFixVarekILRT::fileSuffix;
        // The overload with an error code does not throw: a path that cannot be examined counts as
        // not stored.
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path(Application::PersistentDataPath()) / name, error))
            stored.push_back(name);
    }
    return stored;
}

// Flushed per line so that a reader on a pipe sees each stage when it happens, not when the buffer
// fills.
void PrintStage(const std::string& line) {
    fmt::print("{}\n", line);
    std::fflush(stdout);
}

// Presses and releases the mouse over the centre of the button; the UI's own
// ray cast takes the click to it at the start of the next frame.
void ClickAt(const Button& button) {
    // The rectangle is in the button's local space and need not start at zero: with x = -80 and
    // width 160 the centre is 0. TransformPoint then gives the position that is handed to the
    // pointer as it is.
    const Transform& transform = button.GetTransform();
    const Rect rect = transform.GetRect();
    const Vector3 centre = transform.TransformPoint({rect.x + rect.width / 2, rect.y + rect.height / 2, 0});
    PointerInput::Instance().Press(centre.x, centre.y);
    PointerInput::Instance().Release(centre.x, centre.y);
}
// Frames the driver waits in the lobby for its web requests (they have no time-out of their own).
constexpr int kNoticeWaitFrames = 300;

// The lobby's entry notice is a modal dialog of the popup layer, in the way of the sub-game
// tile: the driver waits for the lobby's web requests to end (for `lobbyFrames` up to
// kNoticeWaitFrames), then presses the dialog's button and waits for it to close. True while it
// waits.
bool EntryNoticeInTheWay(int lobbyFrames) {
    // Once lobbyFrames reaches the limit, requests still running no longer hold the driver back,
    // but a dialog that is open still does.
    if (const WebsiteTools* web = WebsiteTools::Ins();
        web && web->RunningRequests() > 0 && lobbyFrames < kNoticeWaitFrames)
        return true;
    // No popup manager, no tip panel or an inactive one all mean that nothing covers the tile.
    const PopWinManager* popups = PopWinManager::Ins();
    const PopPanelBase* tip = popups ? popups->GetPanel(PopWinManager::Tip) : nullptr;
    if (!tip || !tip->GetSceneObject().IsActiveInHierarchy()) return false;
    const SceneObject* ok = tip->GetSceneObject().Find("Panel/OkBtn");
    const Button* button = ok ? ok->GetComponent<Button>() : nullptr;
    // Not clicked again while it closes. True is returned whether or not a click was made, so the
    // caller comes back each frame until the panel is inactive.
    if (!tip->IsClosing() && button && button->IsInteractable()) ClickAt(*button);
    return true;
}
}  // namespace

// Fills the options and returns -1 when the run should go on. Any result of 0 or more is an exit
// code, and Run returns it at once.
int ClientApp::Parse(int argc, char** argv, Options& options) {
    CLI::App cli{"CardSalon client shell: boots on the package's first scene and runs the frame loop.",
                 "cardsalon"};
    cli.add_option("--scene", options.scene, "Scene to start on (default: the first scene of the package)");
    // Zero is accepted: the scene is loaded and no frame is ticked. RunFrames takes any value of 0
    // or more as a fixed-length run.
    CLI::Option* frames =
        cli.add_option("--frames", options.frames, "Run exactly N frames as fast as possible, then exit")
            ->check(CLI::NonNegativeNumber);
    // The lower bound keeps the frame time 1/fps finite. FramesPerSecond takes a value of 0 or
    // less as "not given".
    cli.add_option("--fps", options.fps, "Frame rate of the loop (default: the engine's target frame rate)")
        ->check(CLI::Range(1, 1000));
    cli.add_option("--data-dir", options.dataDir,
                   "Persistent data folder (default: $XDG_DATA_HOME/cardsalon)");
    cli.add_option("--package-dir", options.packageDir,
                   "Application package folder (built-in scenes and resources)")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--set", options.overrides,
                   "Override a scene field before it wakes: Object/Component.field=value (repeatable)");
    cli.add_option("--settings", options.settingsFile,
                   "JSON file of field overrides {\"Object/Component.field\": value}")
        ->check(CLI::ExistingFile);
    CLI::Option* handover = cli.add_flag(
        "--exit-after-handover", options.exitAfterHandover,
        "Smoke run in real time: exit 0 once the hot-update scene hands over to the lobby (bus event "
        "SystemArea, instruction SystemAreaLoadScene; prints \"handover: SystemAreaLoadScene\"); exit 1 with "
        "the reason on --timeout, on an error line starting \"hotfix failed:\", on a hand-over without the "
        "lobby code HotFixProject loaded, or on quit");
    // A fixed-length run never asks the stop condition, so neither the hand-over nor the time-out
    // could end it.
    handover->excludes(frames);
    CLI::Option* demo = cli.add_flag(
        "--demo-guest-login", options.demoGuestLogin,
        "Demo run in real time: once the login screen is up, presses its guest button (Canvas/LoginPanel/"
        "GuestButton of the scene Login) through pointer events and prints one line per stage (boot, update, "
        "login screen, guest login, lobby shown); then presses the lobby's tile Canvas/GameList/Game101, "
        "waits for the sub-game's scene 101_doudizhu (sub-game shown), presses its GameRoot/ExitButton and "
        "waits for the lobby (back in the lobby); exit 0 then (with --screenshot or --stay-open: once the "
        "lobby is shown), 1 with the reason on --timeout, on a hot-update failure, on a guest login that the "
        "lobby code gives up, on a sub-game that does not load, or on quit");
    // Run starts one boot method only, and both watching modes subscribe to the bus under the same
    // owner name.
    demo->excludes(frames)->excludes(handover);
    cli.add_flag("--stay-open", options.stayOpen,
                 "With --demo-guest-login: keep running once the lobby is shown (no time-out), until quit")
        ->needs(demo);
    CLI::Option* timeout =
        cli.add_option("--timeout", options.timeout,
                       "Seconds of real time --exit-after-handover or --demo-guest-login waits")
            ->capture_default_str()
            ->check(CLI::PositiveNumber);
    cli.add_option(
        "--log-file", options.logFile,
        "Write the log to FILE instead of standard error (the hot-update progress line stays there)");
    CLI::Option* window =
        cli.add_flag("--window", options.window,
                     "Show the frames in a window (the default when $DISPLAY or $WAYLAND_DISPLAY is set)");
    cli.add_flag("--headless", options.headless, "No window, even with a display")->excludes(window);
    cli.add_option("--screenshot", options.screenshot,
                   "Write a PNG of the last frame drawn (of frame N with --frames N) to FILE; headless runs "
                   "draw offscreen");
    cli.add_option("--size", options.size, "Screen size WxH (default 1280x720)")
        ->check(CLI::Validator(
            [](const std::string& s) {
                // The whole text has to match: 1280x720 passes, while 0x720, 12800x720 and 1280x
                // are refused. Run relies on this when it splits and converts the size without
                // further checks.
                static const std::regex kSize("([1-9][0-9]{0,3})x([1-9][0-9]{0,3})");
                // For the parser an empty string means valid; any other text is the error message.
                return std::regex_match(s, kSize) ? std::string()
                                                  : std::string("expected WxH, 1 to 9999 each");
            },
            "WxH"));
    cli.add_option(
        "--input", options.inputFile,
        "Replay the timed input of a JSON FILE: a list of events {\"frame\": N, \"type\": \"move\" | "
        "\"down\" | \"up\" | \"click\" (with \"x\", \"y\": screen pixels from the top-left corner, or "
        "\"path\": the centre of that object) | \"text\" (\"text\": UTF-8) | \"key\" (\"key\": "
        "\"backspace\" | \"return\" | \"escape\")}, each fed just before frame N (1: the first) as a "
        "mouse and keyboard would; exit 2 for a malformed file, 1 when an event's object is missing "
        "(see docs/rendering.md)");
    cli.add_option("--lua-api", options.luaApi,
                   "Write the script API into DIR and exit: LuaLS (lua-language-server) definitions of every "
                   "native type, and globals.luacheck, the globals scripts may read, for luacheck (see "
                   "docs/scripting.md)")
        ->type_name("DIR");
    try {
        cli.parse(argc, argv);
        // Either of two flags will do, which needs() cannot express because it asks for all of its
        // options. The count tells a time-out that was typed from the default value.
        if (timeout->count() > 0 && !options.exitAfterHandover && !options.demoGuestLogin)
            throw CLI::RequiresError("--timeout", "--exit-after-handover or --demo-guest-login");
    } catch (const CLI::ParseError& e) {
        // A request for help also arrives here as an exception. exit() prints the help or the
        // error and returns the code, which is 0 for help.
        return cli.exit(e);
    }
    return -1;
}

// Returns the first entry of the "scenes" list, so {"scenes": ["A", "B"]} gives A. An empty result
// stands for every way this can fail, and Run reports it.
std::string ClientApp::FirstPackageScene(const std::string& packageDir) const {
    std::ifstream in(packageDir + "/package.json");
    // With exceptions off, a missing or malformed file gives a discarded value, which is not an
    // object and so falls through to the empty result.
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    if (manifest.is_object() && manifest.contains("scenes") && manifest["scenes"].is_array() &&
        !manifest["scenes"].empty() && manifest["scenes"][0].is_string())
        return manifest["scenes"][0].get<std::string>();
    return {};
}

// Exit code 2 stands for arguments or an environment the run cannot start with, 1 for a run that
// started and failed. Everything up to the engine's scope is setup that the first scene may depend
// on.
int ClientApp::Run(int argc, char** argv) {
    Options options;
    if (int code = Parse(argc, argv, options); code >= 0) return code;
    // Handled before any other setting is applied: this job writes its files and ends without an
    // engine or a scene.
    if (!options.luaApi.empty()) {
        if (const std::string error = LuaApi::Write(options.luaApi); !error.empty()) {
            fmt::print(stderr, "--lua-api: {}\n", error);
            return 1;
        }
        fmt::print("script API written to {}\n", options.luaApi);
        return 0;
    }

    if (!options.size.empty()) {
        // For 1280x720 the separator is at index 4, which leaves "1280" before it and "720" after
        // it.
        const size_t x = options.size.find('x');
        Device::SetScreenSize(std::stoi(options.size.substr(0, x)), std::stoi(options.size.substr(x + 1)));
    }
    if (!options.dataDir.empty()) Application::SetPersistentDataPath(options.dataDir);
    // Has to come before the search for the first scene below, which reads package.json from this
    // folder.
    if (!options.packageDir.empty()) Application::SetPackagePath(options.packageDir);

    // Collected before any scene is loaded, because an override has to be known when its object
    // wakes. The first bad assignment ends the run instead of being skipped.
    FieldOverrides& overrides = FieldOverrides::Instance();
    for (const std::string& assignment : options.overrides) {
        std::string error;
        if (!overrides.Add(assignment, &error)) {
            fmt::print(stderr, "--set {}: {}\n", assignment, error);
            return 2;
        }
    }
    if (!options.settingsFile.empty()) {
        std::string error;
        if (!overrides.AddFromFile(options.settingsFile, &error)) {
            fmt::print(stderr, "--settings {}: {}\n", options.settingsFile, error);
            return 2;
        }
    }

    if (!options.inputFile.empty()) {
        std::string error;
        // Stays empty without the option, and FeedInput then does nothing. A file that cannot be
        // used stops the run before the engine exists.
        _input = InputScript::Load(options.inputFile, &error);
        if (!_input) {
            fmt::print(stderr, "--input {}: {}\n", options.inputFile, error);
            return 2;
        }
    }

    // A scene given by name wins and is not checked here; if it cannot be loaded, the boot method
    // returns 1.
    const std::string scene =
        options.scene.empty() ? FirstPackageScene(Application::PackagePath()) : options.scene;
    if (scene.empty()) {
        fmt::print(stderr, "no scene to start on: {}/package.json lists none and --scene was not given\n",
                   Application::PackagePath());
        return 2;
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const int logFile = StartLogFile(options.logFile);
    // StartLogFile returns -1 both for no path and for a file it cannot open, so the path tells
    // the two apart.
    if (!options.logFile.empty() && logFile < 0) {
        fmt::print(stderr, "--log-file {}: cannot open it for writing\n", options.logFile);
        return 2;
    }
    // The hot update shows as a progress line on standard error, with or without a window.
    HeadlessProgress::SetEnabled(true);
    int code = 0;
    {
        // Locals are destroyed in reverse order, so the output goes before the engine. The log
        // listener is removed only after this scope, so lines logged during the engine's shutdown
        // still reach the file.
        Engine engine;
        std::unique_ptr<RenderOutput> output = MakeOutput(options, code);
        // A borrowed pointer for RunFrames, valid only inside this scope and cleared again before
        // the owner is destroyed.
        _output = output.get();
        // A code already set by MakeOutput means the requested output is not available, and no
        // scene is loaded then.
        if (code == 0)
            code = options.demoGuestLogin      ? BootDemo(scene, options)
                   : options.exitAfterHandover ? BootUntilHandover(scene, options)
                                               : Boot(scene, options);
        // Also written after a failed boot, as a picture of where the run ended. A failure to save
        // replaces only a code of 0, so an earlier reason is kept.
        if (output && !options.screenshot.empty()) {
            std::string error;
            if (!output->SaveScreenshot(options.screenshot, &error)) {
                fmt::print(stderr, "--screenshot {}: {}\n", options.screenshot, error);
                if (code == 0) code = 1;
            }
        }
        _output = nullptr;
        if (_input && _input->Failures() > 0) {
            fmt::print(stderr, "--input {}: {} of its events found no object (see the log)\n",
                       options.inputFile, _input->Failures());
            if (code == 0) code = 1;
        }
    }
    HeadlessProgress::SetEnabled(false);
    if (logFile >= 0) {
        Log::RemoveListener(logFile);
        Log::SetEcho(true);
    }
    return code;
}

// A null result has two meanings: with the code untouched the run simply draws nothing, with the
// code set to 2 creation failed. The caller therefore looks at the code and not only at the
// pointer.
std::unique_ptr<RenderOutput> ClientApp::MakeOutput(const Options& options, int& code) const {
    // A headless run without a screenshot to write draws nothing.
    if (!options.window && options.screenshot.empty() && (options.headless || !RenderOutput::DisplayNamed()))
        return nullptr;
    // Auto is left for runs with neither flag, such as a screenshot alone. A screenshot together
    // with --headless asks for Headless even where a display exists.
    const RenderOutput::Mode mode = options.window     ? RenderOutput::Mode::Window
                                    : options.headless ? RenderOutput::Mode::Headless
                                                       : RenderOutput::Mode::Auto;
    std::string error;
    std::unique_ptr<RenderOutput> output = RenderOutput::Create(mode, "CardSalon", &error);
    if (!output) {
        fmt::print(stderr, "{}: {}\n", options.window ? "--window" : "--screenshot", error);
        code = 2;
        return nullptr;
    }
    return output;
}

// Returns the listener's id, which the caller passes to RemoveListener, or -1 when nothing was set
// up.
int ClientApp::StartLogFile(const std::string& path) {
    if (path.empty()) return -1;
    // Shared because the stream has to outlive this method: the listener's copy keeps the file
    // open, and it closes when the last copy is gone.
    auto file = std::make_shared<std::ofstream>(path, std::ios::trunc);
    if (!*file) return -1;
    // Turned off only once the file is open, so a failed open leaves the log on standard error.
    Log::SetEcho(false);
    // Flushed per line, so the file is complete up to a crash.
    return Log::AddListener([file](const std::string& line, const std::string& stack, LogType type) {
        // Ordinary lines are written bare; other types get their name in front, in square
        // brackets.
        if (type != LogType::Log) *file << '[' << Log::TypeName(type) << "] ";
        *file << line << '\n';
        if (!stack.empty()) *file << stack << '\n';
        file->flush();
    });
}

// Without a stop condition the run ends after the given number of frames or on quit, and both
// count as success.
int ClientApp::Boot(const std::string& scene, const Options& options) {
    if (!SceneManager::LoadScene(scene)) return 1;
    RunFrames(options);
    return 0;
}

// Whichever comes first, the hand-over or a failure line, decides the run: each callback checks
// that the other has not happened yet. The callbacks only record; the loop stops at its next check
// and the result is reported after cleanup.
int ClientApp::BootUntilHandover(const std::string& scene, const Options& options) {
    bool handedOver = false;
    bool lobbyCodeLoaded = false;
    std::string failure;
    // Both watches are in place before the first scene wakes: it may hand over at once.
    MM::RegEvent(
        kBusOwner, GameEvents::Sys_Area,
        [&](std::shared_ptr<MMMsgObj> message, int) {
            if (message && message->nInstructions == GameEvents::Sys_LoadScene && failure.empty() &&
                !handedOver) {
                handedOver = true;
                const ILRTSetup* host = ILRTSetup::Ins();
                // Asked at the moment of the hand-over, so code that loads later does not count.
                // Without a script host the answer is no.
                lobbyCodeLoaded = host && host->IsLoaded(kLobbyKid);
            }
        },
        0);
    const int logListener = Log::AddListener([&](const std::string& line, const std::string&, LogType type) {
        if (type == LogType::Error && line.starts_with(kFailurePrefix) && !handedOver && failure.empty())
            failure = line;
    });
    // Taken before the scene is loaded, so the time spent loading counts against the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout);
    const bool loaded = SceneManager::LoadScene(scene) != nullptr;
    if (loaded)
        RunFrames(options, [&] {
            // Checked before each tick, so a hand-over sent while the scene was loading ends the
            // run without a single frame.
            return handedOver || !failure.empty() || std::chrono::steady_clock::now() >= deadline;
        });
    // Removed before the engine goes: its shutdown may still log and send.
    MM::RemoveEvent(kBusOwner);
    Log::RemoveListener(logListener);

    if (!loaded) return 1;
    // A hand-over without the lobby code (an update that delivered none) is no working client.
    if (handedOver && !lobbyCodeLoaded) {
        fmt::print(stderr, "hand-over without lobby code: {} was not loaded\n", kLobbyCode);
        return 1;
    }
    if (handedOver) {
        fmt::print("handover: {}\n", GameEvents::Sys_LoadScene);
        std::fflush(stdout);
        return 0;
    }
    // Tested in order of usefulness: a recorded failure explains more than a quit, and what is
    // left can only be the time-out.
    if (!failure.empty())
        fmt::print(stderr, "{}\n", failure);
    else if (Device::QuitRequested())
        fmt::print(stderr, "quit before the hand-over\n");
    else
        fmt::print(stderr, "timed out after {} s waiting for the hand-over\n", options.timeout);
    return 1;
}

// A small state machine in DemoProgress. Callbacks record what the client did, WatchDemo makes the
// next press before each tick, and each flag or counter lets a step happen once. Frame counters
// are negative until their screen has been shown.
int ClientApp::BootDemo(const std::string& scene, const Options& options) {
    DemoProgress progress;
    // A screenshot shows the lobby; an open run leaves the lobby to the player.
    progress.goesOn = !options.stayOpen && options.screenshot.empty();
    PrintStage(fmt::format("boot: scene {}, data folder {}", scene, Application::PersistentDataPath()));
    // The watches are in place before the first scene wakes.
    MM::RegEvent(
        kBusOwner, GameEvents::Sys_Area,
        [&](std::shared_ptr<MMMsgObj> message, int) {
            if (!message || message->nInstructions != GameEvents::Sys_LoadScene || progress.handedOver)
                return;
            progress.handedOver = true;
            // The counts were gathered by WatchDemo on earlier frames; this message only reads
            // them. Zero files means that no download was seen.
            PrintStage(
                progress.files == 0
                    ? std::string("update: nothing to download, the cache is up to date")
                    : fmt::format("update: {} files, {} bytes downloaded", progress.files, progress.bytes));
        },
        0);
    // The lobby code gives the login screen its buttons back when a login attempt ends without a player.
    MM::RegEvent(
        kBusOwner, GameEvents::GameInvoke_Area,
        [&](std::shared_ptr<MMMsgObj> message, int) {
            if (!message || message->nInstructions != GameEvents::GameInvoke_Forbidden_Controller) return;
            // The message counts as a failed login only after the driver's own press and while
            // there is still no player. The same message before the press, or after a successful
            // login, is ignored.
            if (message->nValue.IsBool() && message->nValue.AsBool() && progress.pressed &&
                DataCenter::PlayerData()->PlayerID == 0 && progress.failure.empty())
                progress.failure =
                    "the guest login failed: the login screen took its buttons back (see the log)";
        },
        0);
    const int logListener = Log::AddListener([&](const std::string& line, const std::string&, LogType type) {
        if (type == LogType::Error && line.starts_with(kFailurePrefix) && progress.failure.empty())
            progress.failure = line;
    });
    const int sceneListener = SceneManager::AddSceneLoaded([&](Scene& loaded, LoadSceneMode) {
        // Only the first load of the login scene starts the settle count; the negative value marks
        // it as not yet seen.
        if (loaded.GetName() == kLoginScene && progress.loginScreenFrames < 0) {
            progress.loginScreenFrames = 0;
            PrintStage(fmt::format("login screen: scene {}, pressing {}", kLoginScene, kGuestButton));
        } else if (loaded.GetName() == kLobbyScene && !progress.lobbyShown) {
            // The player can be set and the lobby loaded within one tick, before WatchDemo runs
            // again. Reporting here keeps the login line ahead of the lobby line.
            ReportLogin(progress);
            progress.lobbyShown = true;
            progress.lobbyFrames = 0;
            const PlayerData& player = *DataCenter::PlayerData();
            PrintStage(fmt::format("lobby shown: {}, coins {}, diamonds {}, version {}", player.NikeName,
                                   player.Money, player.Diamond, DataCenter::GetIns()->Version));
        } else if (loaded.GetName() == kLobbyScene && progress.backPressed && !progress.backInLobby) {
            // Reached only by a load after the first one, and only once the back button was
            // pressed.
            progress.backInLobby = true;
            PrintStage(fmt::format("back in the lobby: scene {}", kLobbyScene));
        } else if (progress.gamePressed && progress.gameFrames < 0 && HotFixVarekILRT::Ins() &&
                   loaded.GetName() == HotFixVarekILRT::Ins()->HoldSubGameNameForKID(kGameKid)) {
            progress.gameFrames = 0;
            std::error_code error;
            int64_t bytes = 0;
            // Counts the packages that were not there before the tile was pressed. If all were
            // already stored the line reports 0 bytes, and with one new package only that file's
            // size is added.
            for (const std::string& name : StoredGamePackages(loaded.GetName()))
                if (std::ranges::find(progress.storedBefore, name) == progress.storedBefore.end()) {
                    const auto size = std::filesystem::file_size(
                        std::filesystem::path(Application::PersistentDataPath()) / name, error);
                    if (!error) bytes += static_cast<int64_t>(size);
                }
            PrintStage(fmt::format("sub-game shown: {} ({} bytes downloaded)", loaded.GetName(), bytes));
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout);
    bool failurePrinted = false;
    const bool loaded = SceneManager::LoadScene(scene) != nullptr;
    if (loaded)
        RunFrames(options, [&] {
            WatchDemo(progress);
            if (options.stayOpen) {
                // Open until quit: a failure is told once and the client goes on.
                if (!progress.failure.empty() && !failurePrinted) {
                    fmt::print(stderr, "{}\n", progress.failure);
                    failurePrinted = true;
                }
                return false;
            }
            // The goal depends on the run: back in the lobby for the full tour, the lobby's first
            // appearance when a screenshot is wanted.
            return (progress.goesOn ? progress.backInLobby : progress.lobbyShown) ||
                   !progress.failure.empty() || std::chrono::steady_clock::now() >= deadline;
        });
    // Removed before the engine goes: its shutdown may still log, send and unload.
    MM::RemoveEvent(kBusOwner);
    Log::RemoveListener(logListener);
    SceneManager::RemoveSceneLoaded(sceneListener);

    if (!loaded) return 1;
    // An open run that reached the lobby succeeds even if something failed later; that failure has
    // already been printed.
    if (progress.lobbyShown && options.stayOpen) return 0;
    if ((progress.goesOn ? progress.backInLobby : progress.lobbyShown) && progress.failure.empty()) return 0;
    if (!progress.failure.empty()) {
        if (!failurePrinted) fmt::print(stderr, "{}\n", progress.failure);
    } else if (Device::QuitRequested()) {
        fmt::print(stderr, "quit before {} ({})\n",
                   progress.lobbyShown ? "the demo was back in the lobby" : "the lobby was shown",
                   DemoStage(progress));
    } else {
        fmt::print(stderr, "timed out after {} s {}\n", options.timeout, DemoStage(progress));
    }
    return 1;
}

// Called from the stop condition, so a press made here is waiting when the next tick starts.
void ClientApp::WatchDemo(DemoProgress& progress) const {
    // The download run's size, taken while the update runs (its byte total is cleared by the last
    // comparison).
    if (const HotFixVarekILRT* manager = HotFixVarekILRT::Ins(); manager && !progress.handedOver) {
        // Keeps the highest value seen: readings of 0, 3, 3, 0 leave 3. The hand-over freezes both
        // numbers.
        progress.files = std::max(progress.files, manager->NeedLoadCount());
        progress.bytes = std::max(progress.bytes, manager->AllFileSize());
    }
    // The count starts at 0 and is raised before the test, so with two settle frames the first try
    // is on the third check. Until a press succeeds, each later frame tries again.
    if (progress.loginScreenFrames >= 0 && !progress.pressed &&
        ++progress.loginScreenFrames > kLoginSettleFrames)
        progress.pressed = PressButton(kLoginScene, kGuestButton, progress.failure);
    ReportLogin(progress);
    if (progress.goesOn) WatchSubGame(progress);
}

// Three steps, each opened by the one before: press the tile, watch for a loading failure until
// the scene appears, press the back button. A recorded failure stops them all.
void ClientApp::WatchSubGame(DemoProgress& progress) const {
    HotFixVarekILRT* manager = HotFixVarekILRT::Ins();
    if (!manager || !progress.failure.empty()) return;
    // The count goes on while the notice is being dealt with, which is what lets the wait for web
    // requests run out.
    if (progress.lobbyFrames >= 0 && !progress.gamePressed && ++progress.lobbyFrames > kLoginSettleFrames) {
        if (EntryNoticeInTheWay(progress.lobbyFrames)) return;
        // Taken before the press, since the press may start the download. It is taken again on
        // each retry, so the list belongs to the press that worked.
        progress.storedBefore = StoredGamePackages(manager->HoldSubGameNameForKID(kGameKid));
        progress.gamePressed = PressButton(kLobbyScene, kGameTile, progress.failure);
    }
    // Asked only between the press and the scene's appearance; an empty text means no failure so
    // far.
    if (progress.gamePressed && progress.gameFrames < 0) {
        const std::string failure = manager->HoldSubGameLoadingFailure(kGameKid);
        if (!failure.empty())
            progress.failure = fmt::format("the sub-game {} did not load: {}", kGameKid, failure);
    }
    if (progress.gameFrames >= 0 && !progress.backPressed && ++progress.gameFrames > kLoginSettleFrames)
        progress.backPressed =
            PressButton(manager->HoldSubGameNameForKID(kGameKid), kGameBackButton, progress.failure);
}

// False has two meanings: with a failure text the button does not exist and the demo ends, without
// one it is not taking clicks yet and the caller tries again next frame. True means the click was
// handed to the pointer, not that the button has reacted.
bool ClientApp::PressButton(const std::string& sceneName, const std::string& path, std::string& failure) {
    const Scene* scene = SceneManager::GetSceneByName(sceneName);
    const SceneObject* object = scene ? scene->Find(path) : nullptr;
    const Button* button = object ? object->GetComponent<Button>() : nullptr;
    if (!button) {
        failure = fmt::format("the scene {} has no button {}", sceneName, path);
        return false;
    }
    if (!button->IsInteractable()) return false;
    ClickAt(*button);
    return true;
}

// Prints once, however often it is called. A player id of 0 means nobody is logged in, and a
// player present before the driver's press is not reported.
void ClientApp::ReportLogin(DemoProgress& progress) const {
    const int64_t player = DataCenter::PlayerData()->PlayerID;
    if (progress.loggedIn || !progress.pressed || player == 0) return;
    progress.loggedIn = true;
    PrintStage(fmt::format("guest login: player {}", player));
}

// The tests follow the order of the demo, so the first one not yet met names the step the run was
// stuck in. A new stage has to be inserted at its place in this order.
std::string ClientApp::DemoStage(const DemoProgress& progress) {
    if (!progress.handedOver) return "during the hot update";
    if (progress.loginScreenFrames < 0) return "waiting for the login screen";
    if (!progress.pressed) return "waiting for the guest button to take clicks";
    if (!progress.loggedIn) return "waiting for the guest login";
    if (!progress.lobbyShown) return "waiting for the lobby scene";
    if (!progress.gamePressed) return "waiting for the sub-game tile to take clicks";
    if (progress.gameFrames < 0) return "waiting for the sub-game scene";
    if (!progress.backPressed) return "waiting for the sub-game's back button to take clicks";
    return "waiting for the lobby scene again";
}

void ClientApp::FeedInput() {
    // The counter holds the frames already done, so the coming one is one higher: at 0 the events
    // of frame 1 are fed.
    if (_input) _input->Feed(Engine::Current().GetTime().frameCount + 1);
}

int ClientApp::FramesPerSecond(const Options& options) const {
    // Read anew for each frame, so a target rate changed while running takes effect. A target of 0
    // or below becomes 1, which keeps 1/fps a usable frame time.
    return options.fps > 0 ? options.fps : std::max(1, Engine::Current().GetTime().targetFrameRate);
}

// Real time at the target frame rate, or a fixed number of unthrottled
// frames of 1/fps seconds each.
void ClientApp::RunFrames(const Options& options, const std::function<bool()>& stop) {
    Engine& engine = Engine::Current();
    using Clock = std::chrono::steady_clock;
    // The stop condition is not consulted here. Each tick gets the same time, for example 0.02 s
    // at 50 frames per second, however long the frame really took.
    if (options.frames >= 0) {
        for (int64_t i = 0; i < options.frames && !Device::QuitRequested(); ++i) {
            FeedInput();
            engine.Tick(1.0 / FramesPerSecond(options));
            if (_output) _output->Frame();
        }
        return;
    }
    Clock::time_point last = Clock::now();
    while (!Device::QuitRequested() && !(stop && stop())) {
        const Clock::time_point now = Clock::now();
        // A two-second stall is passed on as 0.25 s, so game time falls behind real time instead
        // of jumping.
        const double dt = std::min(kMaxFrameTime, std::chrono::duration<double>(now - last).count());
        last = now;
        FeedInput();
        engine.Tick(dt);
        // Drawn after the tick, so the picture shows the state this frame produced.
        if (_output) _output->Frame();
        // Measured from the start of the frame, so its work is part of the period: at 50 frames
        // per second a frame that took 5 ms sleeps about 15 ms. A frame that overran does not
        // sleep, and the lost time is not caught up.
        std::this_thread::sleep_until(now +
                                      std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(1.0 / FramesPerSecond(options))));
    }
    if (Device::QuitRequested()) Log::Info("cardsalon: quit");
}

}  // namespace cs
