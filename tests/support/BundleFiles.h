#pragma once

#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/Picture.h"

namespace cs::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        _path = std::filesystem::temp_directory_path() /
                ("cardsalon-content-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(_path);
        std::filesystem::create_directories(_path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    TempDir(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
};

inline void WriteTextFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Writes a zip holding each entry (name and bytes); false when libzip fails.
inline bool WriteZip(const std::filesystem::path& path, const std::map<std::string, std::string>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) return false;
    for (const auto& [name, data] : entries) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// A 2x2 PNG.
inline std::string TinyPng() {
    const std::vector<uint8_t> png = Picture::Create(2, 2, std::vector<uint8_t>(16, 200))->EncodePng();
    return std::string(png.begin(), png.end());
}

// A tree document with these objects (a JSON list's text).
inline std::string TreeDocument(const std::string& objects) {
    return R"({"format": "cardsalon-tree", "version": 1, "objects": )" + objects + "}";
}

// Collects the log lines of one kind while it lives.
class LogRecorder {
public:
    explicit LogRecorder(LogType type) {
        _id = Log::AddListener([this, type](const std::string& message, const std::string&, LogType t) {
            if (t == type) lines.push_back(message);
        });
    }
    ~LogRecorder() { Log::RemoveListener(_id); }
    LogRecorder(const LogRecorder&) = delete;

    // Lines that contain `text`.
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : lines) n += line.find(text) != std::string::npos;
        return n;
    }

    std::vector<std::string> lines;

private:
    int _id = 0;
};

}  // namespace cs::test
