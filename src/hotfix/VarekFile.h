#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Reflect.h"

namespace cs {

// File operations of the content cache: atomic writes and MD5 digests in
// the cache's text form.
class VarekFile {
    CS_STATIC_CLASS(VarekFile)

    // What GetLocalFileMD5 answers: "nofile" and 0 when there is no such file.
    struct LocalMD5 {
        std::string md5;
        int32_t length = 0;
    };

    // Writes `info` to path/name, replacing an existing file, then calls
    // `callback` when present. The bytes go to a temporary name in the same
    // folder and are renamed into place, so a crash never leaves a torn file
    // under `name`. False, logged and without the callback, when `name` is not
    // a plain file name or the write fails.
    static bool CreateFile(const std::string& path, const std::string& name, std::span<const uint8_t> info,
                           const std::function<void()>& callback = nullptr);

    // The MD5 text and length of the cache file `fileName` (isPath false) or
    // of the file at the path `fileName` (isPath true). The length saturates
    // at the largest 32-bit value. A name that is not plain reads as missing.
    static LocalMD5 GetLocalFileMD5(const std::string& fileName, bool isPath);

    // The MD5 text of bytes: each digest byte in lowercase hexadecimal without
    // a leading zero (0x0A gives "a"), so 16 to 32 characters.
    static std::string MD5Text(std::span<const uint8_t> bytes);

    // The atomic write under CreateFile, for any file path. Empty on success,
    // else what failed; a failed write leaves no temporary file behind.
    static std::string WriteAtomically(const std::string& filePath, std::span<const uint8_t> bytes);

    // Each chunk of a streamed copy, with its offset in the file, before it is written.
    using ChunkTransform = std::function<void(std::span<uint8_t> chunk, uint64_t offset)>;
    // The same atomic write with the bytes of the file at `sourcePath`, read
    // in one pass through a fixed buffer (memory does not grow with the file)
    // and passed through `transform` when given. `progress` (when given)
    // follows the fraction copied; a set `cancel` ends the copy early as a
    // failure. Empty on success, else what failed (nothing is left behind).
    static std::string CopyAtomically(const std::string& sourcePath, const std::string& filePath,
                                      const ChunkTransform& transform, std::atomic<float>* progress = nullptr,
                                      const std::atomic<bool>* cancel = nullptr);
};

}  // namespace cs
