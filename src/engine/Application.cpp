/*
 * Keeps the data folder, the package folder and the settings store in one process-wide state that
 * the accessors share. The settings open from the data folder on first request. Choosing another
 * data folder closes them, so a Settings reference must not be kept across SetPersistentDataPath.
 */
#include "engine/Application.h"

#include <filesystem>

#include "engine/DataFolderNames.h"
#include "engine/Device.h"
#include "engine/Settings.h"

#ifndef CARDSALON_PACKAGE_DIR
#define CARDSALON_PACKAGE_DIR "package"
#endif

namespace cs {

namespace {
struct AppState {
    std::string dataPath;
    std::string packagePath = CARDSALON_PACKAGE_DIR;
    std::unique_ptr<Settings> settings;
};
// A function-local static is built on the first call, so the state is ready even when another
// static initialiser asks for it.
AppState& State() {
    static AppState state;
    return state;
}

// Folders are kept absolute: they are turned into file:/// addresses, which a
// relative path ("--data-dir data") would point at the root instead.
std::string Absolute(std::string path) {
    if (path.empty()) return path;
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.string();
}
}  // namespace

const std::string& Application::PersistentDataPath() {
    AppState& s = State();
    // Empty marks a folder not chosen yet. A path set before the first read therefore keeps the
    // default folder from being created at all.
    if (s.dataPath.empty()) SetPersistentDataPath(Device::DefaultDataDir());
    return s.dataPath;
}

void Application::SetPersistentDataPath(std::string path) {
    AppState& s = State();
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    s.dataPath = Absolute(std::move(path));
    s.settings.reset();  // reopened from the new folder on next use
}

const std::string& Application::PackagePath() { return State().packagePath; }

void Application::SetPackagePath(std::string path) { State().packagePath = Absolute(std::move(path)); }

Settings& Application::GetSettings() {
    AppState& s = State();
    // PersistentDataPath() may run the setter, which resets s.settings. That happens while the
    // argument is evaluated, before the new object is assigned, so the reset cannot discard it.
    if (!s.settings) s.settings = std::make_unique<Settings>(PersistentDataPath() + "/" + std::string(DataFolderNames::kSettingsDatabase));
    return *s.settings;
}

std::string Application::PlatformName() { return Device::PlatformName(); }

CS_REFLECT(Application, "Application",
           "Where the application keeps its files: the persistent data folder and the package folder") {
    t.StaticProperty("persistentDataPath", [] {
         return PersistentDataPath();
     }).Doc("The writable data folder: content cache, logs, settings");
    t.StaticProperty("packagePath", [] {
         return PackagePath();
     }).Doc("The read-only application package folder");
    t.StaticProperty("platform", [] { return PlatformName(); }).Doc("The platform's name");
}

}  // namespace cs
