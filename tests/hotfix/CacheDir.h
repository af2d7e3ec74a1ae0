/*
 * Redirects the application's persistent data path to a temporary folder for the lifetime of one
 * object and gives tests byte-level access to the files in it. The path is process-wide state, so
 * the previous value is saved on construction and put back on destruction.
 */
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Application.h"
#include "support/BundleFiles.h"

namespace cs::test {

// Points the content cache (the persistent data folder) at a fresh temporary
// folder while it lives, and back afterwards.
class CacheDir {
public:
    // Members are initialised before the body runs, so the old path is saved and _dir exists by
    // the time the path is switched.
    CacheDir() : _previous(Application::PersistentDataPath()) { Application::SetPersistentDataPath(Path()); }
    ~CacheDir() { Application::SetPersistentDataPath(_previous); }
    CacheDir(const CacheDir&) = delete;

    std::string Path() const { return _dir.Path().string(); }
    std::string File(const std::string& name) const { return (_dir.Path() / name).string(); }

    // Replaces an existing file; the temporary stream closes at the end of the statement, so the
    // bytes can be read back on return.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(File(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A missing file reads as an empty vector, just like an empty one; Has tells them apart.
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(File(name)); }
    // Every name in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(_dir.Path()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order, so sorting lets tests compare against a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    TempDir _dir;
    std::string _previous;
};

}  // namespace cs::test
