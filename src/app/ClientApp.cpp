#include "app/ClientApp.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "engine/Application.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/FieldOverrides.h"
#include "engine/Log.h"
#include "engine/SceneManager.h"

namespace cs {

namespace {
void OnSignal(int) { Device::Quit(); }

constexpr double kMaxFrameTime = 0.25;  // a stall is not replayed as one huge frame
}  // namespace

int ClientApp::Parse(int argc, char** argv, Options& options) {
    CLI::App cli{"CardSalon client shell: boots on the package's first scene and runs the frame loop.", "cardsalon"};
    cli.add_option("--scene", options.scene, "Scene to start on (default: the first scene of the package)");
    cli.add_option("--frames", options.frames, "Run exactly N frames as fast as possible, then exit")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--fps", options.fps, "Frame rate of the loop (default: the engine's target frame rate)")
        ->check(CLI::Range(1, 1000));
    cli.add_option("--data-dir", options.dataDir, "Persistent data folder (default: $XDG_DATA_HOME/cardsalon)");
    cli.add_option("--package-dir", options.packageDir, "Application package folder (built-in scenes and resources)")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--set", options.overrides,
                   "Override a scene field before it wakes: Object/Component.field=value (repeatable)");
    cli.add_option("--settings", options.settingsFile, "JSON file of field overrides {\"Object/Component.field\": value}")
        ->check(CLI::ExistingFile);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    return -1;
}

std::string ClientApp::FirstPackageScene(const std::string& packageDir) const {
    std::ifstream in(packageDir + "/package.json");
    const nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
    if (manifest.is_object() && manifest.contains("scenes") && manifest["scenes"].is_array() &&
        !manifest["scenes"].empty() && manifest["scenes"][0].is_string())
        return manifest["scenes"][0].get<std::string>();
    return {};
}

int ClientApp::Run(int argc, char** argv) {
    Options options;
    if (int code = Parse(argc, argv, options); code >= 0) return code;

    if (!options.dataDir.empty()) Application::SetPersistentDataPath(options.dataDir);
    if (!options.packageDir.empty()) Application::SetPackagePath(options.packageDir);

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

    const std::string scene = options.scene.empty() ? FirstPackageScene(Application::PackagePath()) : options.scene;
    if (scene.empty()) {
        fmt::print(stderr, "no scene to start on: {}/package.json lists none and --scene was not given\n",
                   Application::PackagePath());
        return 2;
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    Engine engine;
    if (!SceneManager::LoadScene(scene)) return 1;
    RunFrames(options);
    return 0;
}

// Real time at the target frame rate until quit, or a fixed number of
// unthrottled frames of 1/fps seconds each.
void ClientApp::RunFrames(const Options& options) {
    Engine& engine = Engine::Current();
    using Clock = std::chrono::steady_clock;
    auto fps = [&] { return options.fps > 0 ? options.fps : std::max(1, engine.GetTime().targetFrameRate); };
    if (options.frames >= 0) {
        for (int64_t i = 0; i < options.frames && !Device::QuitRequested(); ++i) engine.Tick(1.0 / fps());
        return;
    }
    Clock::time_point last = Clock::now();
    while (!Device::QuitRequested()) {
        const Clock::time_point now = Clock::now();
        const double dt = std::min(kMaxFrameTime, std::chrono::duration<double>(now - last).count());
        last = now;
        engine.Tick(dt);
        std::this_thread::sleep_until(now + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(1.0 / fps())));
    }
    Log::Info("cardsalon: quit");
}

}  // namespace cs
