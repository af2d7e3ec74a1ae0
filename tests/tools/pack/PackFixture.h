#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "net/SerializerObject.h"
#include "pack/ContentPacker.h"
#include "support/BundleFiles.h"
#include "support/Commands.h"

#ifndef CARDSALON_TEST_DIR
#define CARDSALON_TEST_DIR "tests"
#endif

namespace cs::test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The sample content source tree of the repository.
inline fs::path SampleContent() {
    return fs::path(CARDSALON_TEST_DIR).parent_path() / "content";
}

inline Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const fs::path& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Every file under root (relative path -> bytes).
inline std::map<std::string, Bytes> Snapshot(const fs::path& root) {
    std::map<std::string, Bytes> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(root).string()] = ReadBytes(entry.path());
    return files;
}

inline Bytes Descramble(Bytes bytes, const std::string& passphrase = SerializerObject::Passwd()) {
    SerializerObject::PackXor(bytes, static_cast<int>(bytes.size()), passphrase);
    return bytes;
}

// A copy of the sample tree to change, and folders for the packer's output.
class PackTest : public ::testing::Test {
protected:
    PackTest() { fs::copy(SampleContent(), Source(), fs::copy_options::recursive); }

    fs::path Source() const { return _dir.Path() / "source"; }
    fs::path Output() const { return _dir.Path() / "out"; }
    fs::path Package() const { return _dir.Path() / "package"; }

    // Packs Source() into Output() (and the package folder when asked); the error, empty on success.
    std::string Pack(bool package = false) const {
        return pack::ContentPacker::Run(
            {Source().string(), Output().string(), package ? Package().string() : "", ""});
    }

    TempDir _dir;
};

// Runs the built packer with arguments (shell-quoted by the caller): exit code and all output.
inline std::pair<int, std::string> RunPacker(const std::string& args) {
    const std::string command = std::string(CARDSALON_PACK_BIN) + " " + args + " 2>&1";
    return RunCommand(command);
}

}  // namespace cs::test
