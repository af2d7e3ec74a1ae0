#pragma once

#include <memory>
#include <string>

#include "engine/Reflect.h"

namespace cs {

class Settings;

// Where the application keeps its files: the persistent data folder
// (writable: caches, logs, settings) and the package folder (read-only
// application data: built-in scenes and resources).
class Application {
    CS_STATIC_CLASS(Application)

    // `--data-dir`, default Device::DefaultDataDir(). Created on first use. Both folders are
    // kept as absolute paths (a relative one is taken from the current directory).
    static const std::string& PersistentDataPath();
    static void SetPersistentDataPath(std::string path);
    // `--package-dir`, default the package/ folder of the source tree.
    static const std::string& PackagePath();
    static void SetPackagePath(std::string path);
    // The persistent key-value settings, in "settings.db" of the data folder.
    static Settings& GetSettings();
    static std::string PlatformName();
};

}  // namespace cs
