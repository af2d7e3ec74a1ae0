#pragma once

#include <string>

#include "engine/Reflect.h"

namespace cs {

// The local content cache: the application's persistent data folder.
class FilePath {
    CS_STATIC_CLASS(FilePath)

    // The cache folder's path, ending with exactly one "/".
    static std::string Path();
};

}  // namespace cs
