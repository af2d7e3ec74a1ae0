#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cs {

// The temporary files that atomic writes leave behind when the process is
// killed between the write and the rename ("<name>.tmp-<pid>-<n>", see
// DataFolderNames): nothing writes or deletes them again, so they are
// removed when the hot update starts.
class FileMD5Obj;

class LeftoverFiles {
public:
    // Removes the temporary files of the data folder and of the bundle
    // cache's folders below it, and gives their paths. Only names of the
    // temporary form are touched (never content), symbolic links are not
    // followed, and a file whose writer is still at work is left alone: one
    // of another process that still runs (another client on the same
    // folder), or one this process holds (HeldTemporaryName: a download or a
    // copy running on another thread while a second update starts).
    static std::vector<std::string> Remove(const std::filesystem::path& dataFolder);

    // Also the partial files of resumable downloads that no longer match a
    // line of `manifest` (its name + "_xor_varek", MD5, version and size):
    // a line that is gone or changed, or a damaged record. A partial file
    // that a running download has open stays.
    static std::vector<std::string> Remove(const std::filesystem::path& dataFolder,
                                           const std::vector<std::shared_ptr<FileMD5Obj>>& manifest);
    // Only the partial files (the comparison, after a new manifest).
    static std::vector<std::string> RemoveStalePartials(const std::filesystem::path& dataFolder,
                                                        const std::vector<std::shared_ptr<FileMD5Obj>>& manifest);
};

}  // namespace cs
