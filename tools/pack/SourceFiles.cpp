/*
 * Checks and reads paths for the packer, giving failures back as an empty optional with a message
 * in *error, which stays untouched on success. Both listings walk with one error_code, give up at
 * the first entry of a wrong kind and sort at the end, since directory iteration has no defined
 * order.
 */
#include "pack/SourceFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace cs::pack {

namespace fs = std::filesystem;

std::optional<std::vector<uint8_t>> ReadSourceFile(const fs::path& path, std::string* error) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        *error = path.string() + ": no such file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets failbit without eofbit and is caught here. An empty file passes and
    // yields an empty vector.
    if (!in.good() && !in.eof()) {
        *error = path.string() + ": cannot be read";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<std::string>> ListSourceFiles(const fs::path& root, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        *error = root.string() + ": no such folder";
        return std::nullopt;
    }
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // Skipping a folder only keeps it off the list; the iterator still descends into it, so
        // empty folders leave no trace.
        if (it->is_directory(ec)) continue;
        if (!it->is_regular_file(ec)) {
            *error = it->path().string() + ": neither a file nor a folder";
            return std::nullopt;
        }
        files.push_back(it->path().lexically_relative(root).generic_string());
    }
    // The loop also ends when ec is set, so without this test a partial list would pass as
    // complete.
    if (ec) {
        *error = root.string() + ": " + ec.message();
        return std::nullopt;
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::vector<std::string>> ListSourceFolders(const fs::path& root, std::string* error) {
    std::vector<std::string> folders;
    std::error_code ec;
    if (!fs::exists(root, ec)) return folders;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) {
            *error = it->path().string() + ": only folders belong here";
            return std::nullopt;
        }
        folders.push_back(it->path().filename().string());
    }
    if (ec) {
        *error = root.string() + ": " + ec.message();
        return std::nullopt;
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

}  // namespace cs::pack
