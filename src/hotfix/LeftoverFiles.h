#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cs {

// The temporary files that atomic writes leave behind when the process is
// killed between the write and the rename ("<name>.tmp-<pid>-<n>", see
// DataFolderNames): nothing writes or deletes them again, so they are
// removed when the hot update starts.
class LeftoverFiles {
public:
    // Removes the temporary files of the data folder and of the bundle
    // cache's folders below it, and gives their paths. Only names of the
    // temporary form are touched (never content), symbolic links are not
    // followed, and a file whose process is still running (another client
    // on the same folder) is left alone.
    static std::vector<std::string> Remove(const std::filesystem::path& dataFolder);
};

}  // namespace cs
