/*
 * Packs Lua source files into one block of bytes and reads them back. Read walks the block with a
 * Cursor that tests each length against the bytes left before copying, and the first failed check
 * ends it with std::nullopt, so a partial list is never returned. Write applies the same name and
 * binary-chunk tests but throws. No state is kept between calls.
 */
#include "scripthost/LuaAssembly.h"

#include <cstring>
#include <stdexcept>

namespace cs {

namespace {

// Spelled as single characters so that sizeof is 8, with no terminating zero to compare or write.
constexpr char kMagic[8] = {'C', 'S', 'L', 'U', 'A', 'A', 'S', 'M'};
constexpr size_t kMaxNameLength = 1024;

// Reads forward over bytes it does not own, so they must outlive it. _pos never passes the size,
// which keeps size minus _pos from wrapping; a failed read leaves _pos unmoved.
class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> data) : _data(data) {}

    bool ReadU32(uint32_t& out) {
        if (_data.size() - _pos < 4) return false;
        // Built low byte first whatever the host's byte order: 10 01 00 00 in hex gives 16 + 256 =
        // 272.
        out = uint32_t{_data[_pos]} | uint32_t{_data[_pos + 1]} << 8 | uint32_t{_data[_pos + 2]} << 16 |
              uint32_t{_data[_pos + 3]} << 24;
        _pos += 4;
        return true;
    }
    // Checks the length against what is left before anything is allocated.
    bool ReadText(uint32_t length, std::string& out) {
        if (_data.size() - _pos < length) return false;
        out.assign(reinterpret_cast<const char*>(_data.data() + _pos), length);
        _pos += length;
        return true;
    }
    bool AtEnd() const { return _pos == _data.size(); }

private:
    std::span<const uint8_t> _data;
    size_t _pos = 0;
};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The nullopt_t converts to Read's optional, so a check can store its reason and leave in one
// statement. A null error drops the text.
std::nullopt_t Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return std::nullopt;
}

}  // namespace

bool LuaAssembly::IsValidChunkName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '/' || !name.ends_with(".lua"))
        return false;
    size_t start = 0;
    // "HotFix/Lobby.lua" has 16 bytes: the parts are [0, 6) and [7, 16), then start becomes 17 and
    // the loop ends.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        // An empty part comes from a doubled slash; ".." would climb out of the folder the name is
        // relative to.
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part)
            if (c == '\\' || c == '\0' || c == ':') return false;
        start = end + 1;
    }
    return true;
}

bool LuaAssembly::IsBinaryChunk(std::string_view source) {
    // front() needs a character, so emptiness is tested first; an empty source counts as text.
    return !source.empty() && source.front() == '\x1b';
}

std::optional<std::vector<LuaSourceFile>> LuaAssembly::Read(std::span<const uint8_t> data,
                                                            std::string* error) {
    if (data.size() < sizeof kMagic || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return Fail(error, "not a code assembly (bad magic)");
    Cursor cursor(data.subspan(sizeof kMagic));
    uint32_t version = 0, count = 0;
    if (!cursor.ReadU32(version) || !cursor.ReadU32(count))
        return Fail(error, "code assembly header is truncated");
    if (version != kFormatVersion)
        return Fail(error, "unsupported code assembly version " + std::to_string(version));
    std::vector<LuaSourceFile> files;
    // The count reserves no memory: one that is too large fails at the first missing file, and 0
    // gives an empty list.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameLength = 0, sourceLength = 0;
        LuaSourceFile file;
        if (!cursor.ReadU32(nameLength) || nameLength > kMaxNameLength ||
            !cursor.ReadText(nameLength, file.chunkName))
            return Fail(error, "code assembly file " + std::to_string(i) + ": bad or truncated name");
        if (!IsValidChunkName(file.chunkName))
            return Fail(error,
                        "code assembly file name is not a plain relative .lua path: " + file.chunkName);
        if (!cursor.ReadU32(sourceLength) || !cursor.ReadText(sourceLength, file.source))
            return Fail(error, "code assembly file " + file.chunkName + ": source is truncated");
        if (IsBinaryChunk(file.source))
            return Fail(error, "code assembly file " + file.chunkName + " is a binary chunk");
        for (const auto& earlier : files)
            if (earlier.chunkName == file.chunkName)
                return Fail(error, "code assembly names a file twice: " + file.chunkName);
        files.push_back(std::move(file));
    }
    // The declared files must fill the block exactly.
    if (!cursor.AtEnd()) return Fail(error, "code assembly has bytes after its last file");
    return files;
}

std::vector<uint8_t> LuaAssembly::Write(const std::vector<LuaSourceFile>& files) {
    std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
    PutU32(out, kFormatVersion);
    PutU32(out, static_cast<uint32_t>(files.size()));
    for (const auto& file : files) {
        if (!IsValidChunkName(file.chunkName))
            throw std::invalid_argument("not a plain relative .lua path: " + file.chunkName);
        if (IsBinaryChunk(file.source)) throw std::invalid_argument("binary chunk: " + file.chunkName);
        // The length field has 32 bits, so the cast below would cut a larger size. The name is
        // already held to kMaxNameLength.
        if (file.source.size() > UINT32_MAX)
            throw std::invalid_argument("source too large: " + file.chunkName);
        PutU32(out, static_cast<uint32_t>(file.chunkName.size()));
        out.insert(out.end(), file.chunkName.begin(), file.chunkName.end());
        PutU32(out, static_cast<uint32_t>(file.source.size()));
        out.insert(out.end(), file.source.begin(), file.source.end());
    }
    return out;
}

}  // namespace cs
