/*
 * Gives the persistent data folder's path to C++ and scripts, ready for a file name to be appended
 * directly.
 */
#include "hotfix/FilePath.h"

#include "engine/Application.h"

namespace cs {

std::string FilePath::Path() {
    std::string path = Application::PersistentDataPath();
    if (!path.ends_with('/')) path += '/';
    return path;
}

CS_REFLECT(FilePath, "FilePath", "The local content cache's folder (the persistent data folder)") {
    t.StaticProperty("Path", [] { return FilePath::Path(); });
}

}  // namespace cs
