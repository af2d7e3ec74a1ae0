/*
 * Converts between the bytes of a .NET resource file and ResourceEntry values, in both directions.
 * ResourceReader::Read runs a Parser whose four passes handle headers, tables, names and data in
 * that order; a pass relies on the offsets and lists the earlier ones left, and the first failure
 * ends the run with a message. ResourceWriter checks entries as they are added and Generate lays
 * them out, with sizes worked out before the bytes. Both directions share kValueTypes and
 * HashUtf16, so a change to either alters reading and writing together. Bad input is reported as
 * text when reading and by exception when writing.
 */
#include "resources/ResourceFile.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace cs {

namespace {

constexpr uint32_t kMagic = 0xBEEFCACE;
// Only written. The reader accepts any version that is not negative, because the header size tells
// it where the header ends.
constexpr int32_t kHeaderVersion = 1;
constexpr int32_t kSetVersion = 2;
// Compared with the stored type name up to its first comma, so the assembly details after the
// comma do not matter when reading.
constexpr std::string_view kReaderTypeName = "System.Resources.ResourceReader";
// The part before the first comma has to stay equal to kReaderTypeName, or ReadHeaders would
// refuse the files Generate makes.
constexpr std::string_view kWrittenReaderType =
    "System.Resources.ResourceReader, mscorlib, Version=4.0.0.0, Culture=neutral, "
    "PublicKeyToken=b77a5c561934e089";
constexpr std::string_view kWrittenSetType = "System.Resources.RuntimeResourceSet";
// Seven bytes are enough, since reaching the next multiple of 8 never takes more.
constexpr std::string_view kPadding = "PADPADP";
// Offsets and lengths are stored as int32, so neither a byte array nor a whole file may go past
// 2147483647 bytes.
constexpr size_t kMaxOffset = std::numeric_limits<int32_t>::max();

// ResourceTypeCode values that need names here; the rest live in kValueTypes.
constexpr int32_t kString = 0x01;
constexpr int32_t kByteArray = 0x20;
constexpr int32_t kStream = 0x21;
// Codes from here on are indices into the file's own type name table: 0x41 means entry 1.
constexpr int32_t kFirstUserType = 0x40;

using Kind = ResourceEntry::Kind;

// Which ResourceEntry field a value type fills.
enum class Field { None, Text, Bytes, Signed, Unsigned, Float, Boolean };

// One row serves both directions: FindValueType looks it up by code when reading, TypeOf by kind
// when writing.
struct ValueType {
    int32_t code;
    Kind kind;
    Field field;
    size_t size;  // payload bytes; 0 for String, ByteArray and Stream, which carry a length
};

// Codes and kinds each occur once, so both lookups have a single answer. DateTime and TimeSpan
// pass through as plain 64-bit numbers, with no interpretation of their bits.
constexpr ValueType kValueTypes[] = {
    {0x00, Kind::Null, Field::None, 0},       {kString, Kind::String, Field::Text, 0},
    {0x02, Kind::Boolean, Field::Boolean, 1}, {0x03, Kind::Char, Field::Unsigned, 2},
    {0x04, Kind::Byte, Field::Unsigned, 1},   {0x05, Kind::SByte, Field::Signed, 1},
    {0x06, Kind::Int16, Field::Signed, 2},    {0x07, Kind::UInt16, Field::Unsigned, 2},
    {0x08, Kind::Int32, Field::Signed, 4},    {0x09, Kind::UInt32, Field::Unsigned, 4},
    {0x0A, Kind::Int64, Field::Signed, 8},    {0x0B, Kind::UInt64, Field::Unsigned, 8},
    {0x0C, Kind::Single, Field::Float, 4},    {0x0D, Kind::Double, Field::Float, 8},
    {0x0E, Kind::Decimal, Field::Bytes, 16},  {0x0F, Kind::DateTime, Field::Signed, 8},
    {0x10, Kind::TimeSpan, Field::Signed, 8}, {kByteArray, Kind::Bytes, Field::Bytes, 0},
    {kStream, Kind::Stream, Field::Bytes, 0},
};

// Null for a code without a row, such as 0x11. The result points into a constant table, so
// ReadData can keep it for its second pass.
const ValueType* FindValueType(int32_t code) {
    for (const ValueType& type : kValueTypes) {
        if (type.code == code) return &type;
    }
    return nullptr;
}

// ---- Unicode ----

// Decodes one UTF-8 sequence at s[pos], advancing pos. Rejects overlong
// forms, surrogates and values past U+10FFFF.
bool DecodeUtf8(std::string_view s, size_t& pos, char32_t& cp) {
    // The lead byte is read without a check, so the caller has to keep pos below s.size().
    auto lead = static_cast<uint8_t>(s[pos]);
    size_t extra;
    // The smallest code point that needs this sequence length. The bytes C0 80 decode to 0, which
    // is below 0x80, and are therefore refused as overlong.
    char32_t min;
    if (lead < 0x80) {
        cp = lead;
        ++pos;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, min = 0x80, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, min = 0x800, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, min = 0x10000, cp = lead & 0x07;
    } else {
        return false;
    }
    // The remaining count includes the lead byte, so it has to be greater than extra: a three-byte
    // form with exactly 3 bytes left passes as 3 > 2.
    if (s.size() - pos <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
        auto next = static_cast<uint8_t>(s[pos + k]);
        if ((next & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // pos moves only on success; after a failure it still marks the start of the bad sequence,
    // while cp may hold a partial value.
    pos += extra + 1;
    return true;
}

bool IsValidUtf8(std::string_view s) {
    char32_t cp;
    for (size_t pos = 0; pos < s.size();) {
        if (!DecodeUtf8(s, pos, cp)) return false;
    }
    return true;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // Enough for the whole result: a sequence of one to three bytes gives one unit and one of four
    // bytes gives two.
    out.reserve(s.size());
    char32_t cp;
    for (size_t pos = 0; pos < s.size();) {
        if (!DecodeUtf8(s, pos, cp)) return std::nullopt;
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Splits a code point beyond 16 bits into a surrogate pair. U+1F600 leaves 0xF600,
            // whose upper bits give 0xD83D and whose low ten bits give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

// Does not check cp; Utf16LeToUtf8 has already ruled out lone surrogates, and a surrogate pair
// cannot exceed U+10FFFF. For example, U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Hash over UTF-16 code units, as ResourceWriter stores it.
int32_t HashUtf16(std::u16string_view name) {
    // Unsigned arithmetic makes the overflow wrap instead of being undefined. An empty name hashes
    // to 5381, and "A" to 5381 * 33 = 177573, then XOR 65 = 177636.
    uint32_t hash = 5381;
    for (char16_t c : name) hash = ((hash << 5) + hash) ^ c;
    return static_cast<int32_t>(hash);
}

// ---- Reading ----

// Bounds-checked little-endian cursor over a byte range; every read fails
// instead of running past the end.
class Input {
public:
    // Only the view is kept, so the bytes have to outlive the cursor and the spans it hands out.
    explicit Input(std::span<const uint8_t> data) : _data(data) {}

    size_t Pos() const { return _pos; }
    size_t Remaining() const { return _data.size() - _pos; }

    // Seeking exactly to the end succeeds and leaves nothing to read, so a caller that needs a
    // byte there has to test Remaining as well.
    bool Seek(size_t pos) {
        if (pos > _data.size()) return false;
        _pos = pos;
        return true;
    }

    // Compares against Remaining instead of adding count to _pos, so a huge count cannot wrap
    // around. The result is a view into the data, and on failure neither it nor the cursor
    // changes.
    bool Bytes(size_t count, std::span<const uint8_t>& out) {
        if (count > Remaining()) return false;
        out = _data.subspan(_pos, count);
        _pos += count;
        return true;
    }

    template <typename T>
    bool Le(T& out) {
        static_assert(std::is_unsigned_v<T>);
        if (sizeof(T) > Remaining()) return false;
        T value = 0;
        // Building the value byte by byte gives the same result whatever the host's byte order: CE
        // CA EF BE reads as 0xBEEFCACE.
        for (size_t k = 0; k < sizeof(T); ++k) value |= static_cast<T>(_data[_pos + k]) << (8 * k);
        _pos += sizeof(T);
        out = value;
        return true;
    }

    // The bits are kept as they are, so FF FF FF FF reads as -1 and callers have to test for
    // negative values before using one as a size.
    bool I32(int32_t& out) {
        uint32_t raw;
        if (!Le(raw)) return false;
        out = static_cast<int32_t>(raw);
        return true;
    }

    // 7-bit encoded int32: at most 5 bytes, the 5th carrying only 4 bits.
    bool Int7(int32_t& out) {
        uint32_t value = 0;
        for (int k = 0; k < 5; ++k) {
            uint8_t byte;
            if (!Le(byte)) return false;
            // The fifth byte is shifted by 28, which leaves room for four bits. This also refuses
            // a continuation bit there, so the loop cannot ask for a sixth byte.
            if (k == 4 && byte > 0x0F) return false;
            // The low groups come first: AC 02 gives 0x2C + (2 << 7) = 300.
            value |= static_cast<uint32_t>(byte & 0x7F) << (7 * k);
            if ((byte & 0x80) == 0) {
                out = static_cast<int32_t>(value);
                return true;
            }
        }
        return false;
    }

    // A 7-bit length followed by that many bytes; false when the length is
    // malformed, negative or runs past the end.
    bool Counted(std::span<const uint8_t>& out) {
        int32_t length;
        // The order matters: length is set only when Int7 succeeds, and it has to be known
        // non-negative before the cast to size_t.
        return Int7(length) && length >= 0 && Bytes(static_cast<size_t>(length), out);
    }

private:
    std::span<const uint8_t> _data;
    size_t _pos = 0;
};

// The result shares the file's bytes and does not copy them.
std::string_view AsChars(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<std::string> Utf16LeToUtf8(std::span<const uint8_t> bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    auto unitAt = [&](size_t k) { return static_cast<char32_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)); };
    size_t units = bytes.size() / 2;
    for (size_t k = 0; k < units; ++k) {
        char32_t cp = unitAt(k);
        // A low surrogate seen here has no high one before it, since a proper pair is consumed in
        // one turn of the loop.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (k + 1 == units) return std::nullopt;
            // The increment uses up the second unit of the pair, so the loop does not meet it
            // again. D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            char32_t low = unitAt(++k);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Does not check pairing and would drop an odd last byte. ReadNames calls it only after
// Utf16LeToUtf8 has accepted the same bytes.
std::u16string Utf16LeUnits(std::span<const uint8_t> bytes) {
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = static_cast<char16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    return out;
}

// True when no two [begin, end) ranges share a byte.
bool Disjoint(std::vector<std::pair<size_t, size_t>> ranges) {
    // After sorting by start, comparing neighbours is enough. [0, 5) and [5, 9) may touch, while
    // [0, 5) and [4, 9) share byte 4. The vector is taken by value because it is reordered here.
    std::sort(ranges.begin(), ranges.end());
    for (size_t k = 1; k < ranges.size(); ++k) {
        if (ranges[k].first < ranges[k - 1].second) return false;
    }
    return true;
}

// Where one resource's name record and data item lie.
struct Record {
    std::span<const uint8_t> nameBytes;  // UTF-16LE
    size_t dataOffset;                   // relative to the data section
};

// Meant for a single Run: the passes append to the member lists, and the result is moved out at
// the end. The records hold views into the input, which has to stay alive until Run returns.
class Parser {
public:
    explicit Parser(std::span<const uint8_t> data) : _data(data), _in(data) {}

    std::optional<std::vector<ResourceEntry>> Run() {
        if (!ReadHeaders() || !ReadTables() || !ReadNames() || !ReadData()) return std::nullopt;
        // This has to come last, because until here entry k belongs to record k and hash k. The
        // new order is by the UTF-8 bytes of the names, not by hash or file position.
        std::sort(_entries.begin(), _entries.end(),
                  [](const ResourceEntry& a, const ResourceEntry& b) { return a.name < b.name; });
        return std::move(_entries);
    }

    const std::string& Error() const { return _error; }

private:
    // Returns false so that a pass can record its message and stop in one return statement.
    bool Fail(std::string message) {
        _error = "resource file: " + std::move(message);
        return false;
    }

    bool ReadHeaders() {
        uint32_t magic;
        if (!_in.Le(magic)) return Fail("too short for the magic number");
        if (magic != kMagic) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", magic);
            return Fail(std::string("bad magic number ") + hex + " (expected 0xBEEFCACE)");
        }
        int32_t headerVersion, headerSize;
        if (!_in.I32(headerVersion) || !_in.I32(headerSize)) return Fail("truncated header");
        if (headerVersion < 0) return Fail("negative header version " + std::to_string(headerVersion));
        if (headerSize < 0 || static_cast<size_t>(headerSize) > _in.Remaining()) {
            return Fail("header size " + std::to_string(headerSize) + " does not fit in the file");
        }
        // Taken from the declared size, not from where the type names end, so extra bytes in the
        // header are skipped.
        size_t headerEnd = _in.Pos() + static_cast<size_t>(headerSize);

        // Both type names lie inside the header's declared size.
        std::span<const uint8_t> header, readerType, setType;
        // Cannot fail, as the size was compared with the remaining bytes above. The separate
        // cursor keeps a type name length from reaching past the header.
        _in.Bytes(static_cast<size_t>(headerSize), header);
        Input headerIn(header);
        if (!headerIn.Counted(readerType) || !headerIn.Counted(setType)) {
            return Fail("reader or resource set type name does not fit in the header");
        }
        std::string_view reader = AsChars(readerType);
        // Without a comma, find gives npos and substr keeps the whole name, so a bare type name is
        // accepted too.
        if (reader.substr(0, reader.find(',')) != kReaderTypeName) {
            return Fail("unsupported reader type '" + Printable(reader) + "'");
        }
        _in.Seek(headerEnd);

        int32_t setVersion;
        if (!_in.I32(setVersion)) return Fail("truncated resource set header");
        if (setVersion != kSetVersion) {
            return Fail("unsupported resource set version " + std::to_string(setVersion) + " (expected 2)");
        }
        return true;
    }

    bool ReadTables() {
        int32_t count, typeCount;
        if (!_in.I32(count) || !_in.I32(typeCount)) return Fail("truncated resource and type counts");
        if (count < 0) return Fail("negative resource count " + std::to_string(count));
        // Every type name takes at least one byte.
        if (typeCount < 0 || static_cast<size_t>(typeCount) > _in.Remaining()) {
            return Fail("type count " + std::to_string(typeCount) + " does not fit in the file");
        }
        for (int32_t k = 0; k < typeCount; ++k) {
            std::span<const uint8_t> name;
            if (!_in.Counted(name)) return Fail("type name " + std::to_string(k) + " is truncated");
            // Kept only to name the type in ReadData's error message, which is why unprintable
            // names can be replaced already here.
            _typeNames.push_back(Printable(AsChars(name)));
        }
        // Alignment counts from the start of the file: position 169 needs 7 bytes, position 176
        // none. The padding bytes are skipped without looking at their content.
        size_t padding = (8 - _in.Pos() % 8) % 8;
        // Hashes and positions (8 bytes per resource) and the data section offset.
        if (padding + 4 + 8 * static_cast<uint64_t>(count) > _in.Remaining()) {
            return Fail("resource count " + std::to_string(count) + " does not fit in the file");
        }
        _in.Seek(_in.Pos() + padding);

        // The check above bounds count by the file's size before it decides an allocation. It also
        // covers the reads below, which is why their results are not tested.
        _hashes.resize(static_cast<size_t>(count));
        _positions.resize(static_cast<size_t>(count));
        for (auto& hash : _hashes) _in.I32(hash);
        for (auto& position : _positions) _in.I32(position);
        // The order is that of signed values, so hashes with the top bit set come first. Equal
        // neighbours pass, as different names can have the same hash.
        if (!std::is_sorted(_hashes.begin(), _hashes.end())) return Fail("name hashes are not sorted");

        int32_t dataSection = 0;  // in bounds: checked with the count above
        _in.I32(dataSection);
        // Name positions are relative to this point, right after the offset field, while the data
        // section offset counts from the start of the file.
        _nameSection = _in.Pos();
        // Equality is allowed at both ends: with no resources the name section is empty and the
        // data section may start at the end of the file.
        if (dataSection < 0 || static_cast<size_t>(dataSection) < _nameSection ||
            static_cast<size_t>(dataSection) > _data.size()) {
            return Fail("data section offset " + std::to_string(dataSection) + " is outside the file");
        }
        _dataSection = static_cast<size_t>(dataSection);
        return true;
    }

    // Locates every name record, then decodes names once the records are
    // known not to overlap, so the decoded text never outgrows the file.
    bool ReadNames() {
        // The cursor sees the name section alone, so a record that would run on into the data
        // section fails.
        Input names(_data.subspan(_nameSection, _dataSection - _nameSection));
        std::vector<std::pair<size_t, size_t>> extents;
        _records.reserve(_positions.size());
        for (size_t k = 0; k < _positions.size(); ++k) {
            std::string which = "resource " + std::to_string(k);
            Record record{};
            // A position equal to the section's length passes Seek, hence the extra test for
            // remaining bytes.
            if (_positions[k] < 0 || !names.Seek(static_cast<size_t>(_positions[k])) ||
                names.Remaining() == 0) {
                return Fail(which + ": name position " + std::to_string(_positions[k]) +
                            " is outside the name section");
            }
            size_t begin = names.Pos();
            int32_t dataOffset;
            if (!names.Counted(record.nameBytes) || !names.I32(dataOffset)) {
                return Fail(which + ": name record runs past the name section");
            }
            // The offset has to be strictly inside the section, because even a Null item takes one
            // byte for its type code. ReadTables has ensured that the subtraction does not wrap.
            if (dataOffset < 0 || static_cast<size_t>(dataOffset) >= _data.size() - _dataSection) {
                return Fail(which + ": data offset " + std::to_string(dataOffset) +
                            " is outside the data section");
            }
            record.dataOffset = static_cast<size_t>(dataOffset);
            extents.emplace_back(begin, names.Pos());
            _records.push_back(record);
        }
        if (!Disjoint(std::move(extents))) return Fail("name records overlap");

        std::unordered_set<std::string> seen;
        _entries.resize(_records.size());
        for (size_t k = 0; k < _records.size(); ++k) {
            std::string which = "resource " + std::to_string(k);
            std::optional<std::string> name = Utf16LeToUtf8(_records[k].nameBytes);
            if (!name) return Fail(which + ": name is not valid UTF-16");
            // Hash k and position k describe the same resource, so this also catches two arrays
            // that were put in different orders.
            if (HashUtf16(Utf16LeUnits(_records[k].nameBytes)) != _hashes[k]) {
                return Fail("resource '" + *name + "': stored name hash does not match the name");
            }
            // The comparison is on exact bytes, so names that differ only in case are two
            // resources. The set takes a copy, which leaves the name free to be moved into its
            // entry.
            if (!seen.insert(*name).second) return Fail("duplicate resource name '" + *name + "'");
            _entries[k].name = std::move(*name);
        }
        return true;
    }

    // Locates every data item first, like the names, then copies the values.
    bool ReadData() {
        Input data(_data.subspan(_dataSection));
        std::vector<std::pair<size_t, size_t>> extents;
        std::vector<std::pair<const ValueType*, std::span<const uint8_t>>> items;
        items.reserve(_records.size());
        for (size_t k = 0; k < _records.size(); ++k) {
            const std::string& name = _entries[k].name;
            // Cannot fail, as ReadNames has checked the offsets against this section.
            data.Seek(_records[k].dataOffset);
            int32_t code;
            std::span<const uint8_t> payload;
            if (!data.Int7(code)) return Fail("resource '" + name + "': truncated or malformed type code");
            // Types of this range are refused in either case; the index only decides which message
            // is given. A negative code does not come in here and fails in the table lookup below.
            if (code >= kFirstUserType) {
                size_t index = static_cast<size_t>(code - kFirstUserType);
                if (index >= _typeNames.size()) {
                    return Fail("resource '" + name + "': type index " + std::to_string(index) +
                                " is past the type table");
                }
                return Fail("resource '" + name + "' holds serialized type '" + _typeNames[index] +
                            "', which is not supported");
            }
            const ValueType* type = FindValueType(code);
            if (!type) return Fail("resource '" + name + "': invalid type code " + std::to_string(code));
            bool ok;
            int32_t length;
            // Three layouts follow the type code: a 7-bit length for String, a plain int32 length
            // for ByteArray and Stream, and otherwise the fixed width from the table. Null has
            // width 0, so its empty payload passes.
            if (code == kString) {
                ok = data.Counted(payload);
            } else if (code == kByteArray || code == kStream) {
                ok = data.I32(length) && length >= 0 && data.Bytes(static_cast<size_t>(length), payload);
            } else {
                ok = data.Bytes(type->size, payload);
            }
            if (!ok) return Fail("resource '" + name + "': value is truncated or has a bad length");
            // The range starts at the type code, so it is at least one byte long even for Null.
            extents.emplace_back(_records[k].dataOffset, data.Pos());
            items.emplace_back(type, payload);
        }
        if (!Disjoint(std::move(extents))) return Fail("data items overlap");

        for (size_t k = 0; k < items.size(); ++k) {
            if (!Decode(*items[k].first, items[k].second, _entries[k])) return false;
        }
        return true;
    }

    // Fills entry from a payload whose size already matches its type.
    bool Decode(const ValueType& type, std::span<const uint8_t> payload, ResourceEntry& entry) {
        entry.kind = type.kind;
        uint64_t raw = 0;
        // Collects at most the first 8 bytes. For a Decimal the number goes unused, since its 16
        // bytes are copied whole below.
        for (size_t k = 0; k < type.size && k < 8; ++k) raw |= static_cast<uint64_t>(payload[k]) << (8 * k);
        switch (type.field) {
            case Field::None:
                break;
            case Field::Text:
                entry.text = AsChars(payload);
                if (!IsValidUtf8(entry.text)) {
                    return Fail("resource '" + entry.name + "': string is not valid UTF-8");
                }
                break;
            case Field::Bytes:
                entry.bytes.assign(payload.begin(), payload.end());
                break;
            // An Int16 stored as FE FF gives raw 0xFFFE; bit 15 is set, so the upper 48 bits are
            // filled and the result is -2. Eight-byte values skip this, as shifting by 64 would be
            // undefined.
            case Field::Signed:
                // Sign-extends from the payload width.
                if (type.size < 8 && (raw >> (8 * type.size - 1)) != 0)
                    raw |= ~uint64_t{0} << (8 * type.size);
                entry.i = static_cast<int64_t>(raw);
                break;
            case Field::Unsigned:
                entry.u = raw;
                break;
            case Field::Float:
                // The low 32 bits are taken as a float and widened to double, which loses nothing.
                entry.f = type.size == 4 ? std::bit_cast<float>(static_cast<uint32_t>(raw))
                                         : std::bit_cast<double>(raw);
                break;
            case Field::Boolean:
                // Any byte other than 0 counts as true, not only 1.
                entry.b = raw != 0;
                break;
        }
        return true;
    }

    // Bytes from the file quoted in an error: invalid UTF-8 would make the
    // message itself malformed, so those are replaced.
    static std::string Printable(std::string_view text) {
        return IsValidUtf8(text) ? std::string(text) : std::string("<not UTF-8>");
    }

    std::span<const uint8_t> _data;
    // Shared by ReadHeaders and ReadTables, which leave it where the next read starts. ReadNames
    // and ReadData use cursors of their own.
    Input _in;
    std::string _error;
    std::vector<std::string> _typeNames;
    // Parallel to _positions: index k in both is the same resource, in hash order.
    std::vector<int32_t> _hashes;
    std::vector<int32_t> _positions;
    size_t _nameSection = 0;
    size_t _dataSection = 0;
    std::vector<Record> _records;
    std::vector<ResourceEntry> _entries;
};

// ---- Writing ----

void PutI32(std::vector<uint8_t>& out, int32_t value) {
    auto raw = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(raw >> (8 * k)));
}

// The inverse of Input::Int7. For 300 the first byte is the low seven bits with the continuation
// bit, AC, and the second is 300 >> 7 = 02.
void PutInt7(std::vector<uint8_t>& out, uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

// Has to agree with PutInt7, since the layout is computed from it: 127 takes one byte, 128 takes
// two. The 64-bit parameter keeps large sizes whole until the limit is checked.
size_t Int7Size(uint64_t value) {
    size_t size = 1;
    while (value >= 0x80) value >>= 7, ++size;
    return size;
}

void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    auto bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

void PutString(std::vector<uint8_t>& out, std::string_view text) {
    // The cast loses nothing in Generate, which compares the total size with kMaxOffset before it
    // writes a string.
    PutInt7(out, static_cast<uint32_t>(text.size()));
    PutBytes(out, text.data(), text.size());
}

// Throws for a kind without a table row, which can only come from a value cast into the
// enumeration.
const ValueType& TypeOf(Kind kind) {
    for (const ValueType& type : kValueTypes) {
        if (type.kind == kind) return type;
    }
    throw std::invalid_argument("unknown resource entry kind");
}

bool FitsSigned(int64_t value, size_t size) {
    // At 8 bytes the limit would be 2^63, which int64_t cannot hold, and the value fits anyway. At
    // 1 byte the limit is 128, so -128 to 127 pass.
    if (size >= 8) return true;
    const int64_t limit = int64_t{1} << (8 * size - 1);
    return value >= -limit && value < limit;
}

// Type code and payload bytes of an entry AddEntry accepted.
size_t EncodedSize(const ResourceEntry& entry) {
    // Has to match what PutValue writes byte for byte, as Generate bases its size check on it. The
    // string "ab" takes 1 + 1 + 2 = 4 bytes, and a ByteArray of 3 bytes takes 1 + 4 + 3 = 8.
    const ValueType& type = TypeOf(entry.kind);
    const size_t code = Int7Size(static_cast<uint32_t>(type.code));
    switch (type.field) {
        case Field::Text:
            return code + Int7Size(entry.text.size()) + entry.text.size();
        case Field::Bytes:
            return code + (entry.kind == Kind::Decimal ? type.size : 4 + entry.bytes.size());
        default:
            return code + type.size;
    }
}

void PutValue(std::vector<uint8_t>& out, const ResourceEntry& entry) {
    const ValueType& type = TypeOf(entry.kind);
    PutInt7(out, static_cast<uint32_t>(type.code));
    // Keeps only the low bytes the type has room for: -2 as an Int16 becomes FE FF. AddEntry's
    // range check ensures that the dropped bytes carry no value.
    auto putLe = [&](uint64_t raw) {
        for (size_t k = 0; k < type.size; ++k) out.push_back(static_cast<uint8_t>(raw >> (8 * k)));
    };
    switch (type.field) {
        case Field::None:
            break;
        case Field::Text:
            PutString(out, entry.text);
            break;
        case Field::Bytes:
            // A Decimal has a fixed width and so gets no length; ReadData takes its 16 bytes
            // directly after the type code.
            if (entry.kind != Kind::Decimal) PutI32(out, static_cast<int32_t>(entry.bytes.size()));
            PutBytes(out, entry.bytes.data(), entry.bytes.size());
            break;
        case Field::Signed:
            putLe(static_cast<uint64_t>(entry.i));
            break;
        case Field::Unsigned:
            putLe(entry.u);
            break;
        case Field::Float:
            // A Single is narrowed to float, so a double such as 0.1 does not read back exactly
            // equal.
            putLe(type.size == 4 ? std::bit_cast<uint32_t>(static_cast<float>(entry.f))
                                 : std::bit_cast<uint64_t>(entry.f));
            break;
        case Field::Boolean:
            putLe(entry.b ? 1 : 0);
            break;
    }
}

}  // namespace

std::string_view ResourceEntry::NameWithoutFirstCharacter() const {
    // An empty name gives an empty view. Otherwise the result points into name and is valid only
    // while that string is unchanged.
    if (name.empty()) return {};
    // Also skips the continuation bytes of the first character, so that the rest stays valid
    // UTF-8: "_item" gives "item", and a three-byte first character is dropped whole.
    size_t length = 1;
    while (length < name.size() && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80) ++length;
    return std::string_view(name).substr(length);
}

std::optional<std::vector<ResourceEntry>> ResourceReader::Read(std::span<const uint8_t> data,
                                                               std::string* error) {
    Parser parser(data);
    std::optional<std::vector<ResourceEntry>> entries = parser.Run();
    // The message is written only on failure, and error may be null when the caller does not need
    // it.
    if (!entries && error) *error = parser.Error();
    return entries;
}

int32_t ResourceWriter::NameHash(std::string_view utf8Name) {
    std::optional<std::u16string> name = Utf8ToUtf16(utf8Name);
    // Throws where the reader would return an error, as do the writer's other checks.
    if (!name) throw std::invalid_argument("resource name is not valid UTF-8");
    return HashUtf16(*name);
}

void ResourceWriter::AddString(std::string name, std::string value) {
    ResourceEntry entry;
    entry.name = std::move(name);
    entry.kind = Kind::String;
    entry.text = std::move(value);
    AddEntry(std::move(entry));
}

void ResourceWriter::AddBytes(std::string name, std::vector<uint8_t> value) {
    ResourceEntry entry;
    entry.name = std::move(name);
    entry.kind = Kind::Bytes;
    entry.bytes = std::move(value);
    AddEntry(std::move(entry));
}

// The checks come before the insertion, so an entry that is refused leaves the writer as it was.
void ResourceWriter::AddEntry(ResourceEntry entry) {
    const std::string& name = entry.name;
    const ValueType& type = TypeOf(entry.kind);
    switch (type.field) {
        case Field::Text:
            if (!IsValidUtf8(entry.text))
                throw std::invalid_argument("resource '" + name + "': value is not valid UTF-8");
            break;
        case Field::Bytes:
            if (entry.kind == Kind::Decimal && entry.bytes.size() != type.size)
                throw std::invalid_argument("resource '" + name + "': a Decimal has 16 bytes");
            if (entry.bytes.size() > kMaxOffset)
                throw std::invalid_argument("resource '" + name + "': byte array over 2 GiB");
            break;
        case Field::Signed:
            if (!FitsSigned(entry.i, type.size))
                throw std::invalid_argument("resource '" + name + "': value out of range");
            break;
        case Field::Unsigned:
            // The shift leaves the bits that do not fit: for a UInt16, 65535 leaves 0 and 65536
            // leaves 1. The width test comes first because shifting by 64 is undefined.
            if (type.size < 8 && entry.u >> (8 * type.size) != 0)
                throw std::invalid_argument("resource '" + name + "': value out of range");
            break;
        case Field::None:
        case Field::Float:
        case Field::Boolean:
            break;
    }
    std::optional<std::u16string> utf16 = Utf8ToUtf16(name);
    if (!utf16) throw std::invalid_argument("resource name is not valid UTF-8");
    // Items are keyed by UTF-16 units, the form in which names are hashed and stored. The message
    // below can still use name, which refers into entry.
    if (!_items.try_emplace(std::move(*utf16), std::move(entry)).second) {  // keeps entry when refused
        throw std::invalid_argument("duplicate resource name '" + name + "'");
    }
}

std::vector<uint8_t> ResourceWriter::Generate() const {
    size_t headerSize = Int7Size(kWrittenReaderType.size()) + kWrittenReaderType.size() +
                        Int7Size(kWrittenSetType.size()) + kWrittenSetType.size();
    // The first 12 bytes are magic number, header version and header size; the last 12 are set
    // version, resource count and type count.
    size_t tablesStart = 12 + headerSize + 12;
    // Rounds up to a multiple of 8. With the two type names above the header takes 1 + 108 + 1 +
    // 35 = 145 bytes, so the tables start at 169 and the hashes at 176.
    size_t hashesStart = (tablesStart + 7) / 8 * 8;

    // Sizes first, so an oversized file fails before anything large is built.
    uint64_t nameSize = 0, dataSize = 0;
    for (const auto& [name, value] : _items) {
        // A name of 5 units takes 1 length byte, 10 bytes of text and 4 bytes of data offset, 15
        // in all.
        nameSize += Int7Size(name.size() * 2) + name.size() * 2 + 4;
        dataSize += EncodedSize(value);
    }
    // Per resource 4 bytes of hash and 4 of position, then the 4-byte data section offset itself.
    // A file without items has its data section at 176 + 4 = 180.
    uint64_t dataStart = hashesStart + 8 * static_cast<uint64_t>(_items.size()) + 4 + nameSize;
    // This bound is what makes the int32 casts of counts, positions and offsets below lossless.
    if (dataStart + dataSize > kMaxOffset) throw std::length_error("resource file would exceed 2 GiB");

    std::vector<uint8_t> out;
    out.reserve(dataStart + dataSize);
    PutI32(out, static_cast<int32_t>(kMagic));
    PutI32(out, kHeaderVersion);
    PutI32(out, static_cast<int32_t>(headerSize));
    PutString(out, kWrittenReaderType);
    PutString(out, kWrittenSetType);
    PutI32(out, kSetVersion);
    PutI32(out, static_cast<int32_t>(_items.size()));
    PutI32(out, 0);  // no serialized types
    PutBytes(out, kPadding.data(), hashesStart - tablesStart);

    // Name and data records in name order; the hash table indexes them.
    std::vector<uint8_t> names, data;
    names.reserve(nameSize);
    data.reserve(dataSize);
    std::vector<std::pair<int32_t, int32_t>> index;  // hash, name position
    for (const auto& [name, value] : _items) {
        // The position is the size before the record is appended, so it counts from the start of
        // the name section; the data offset below is taken in the same way.
        index.emplace_back(HashUtf16(name), static_cast<int32_t>(names.size()));
        PutInt7(names, static_cast<uint32_t>(name.size() * 2));
        for (char16_t c : name) {
            names.push_back(static_cast<uint8_t>(c));
            names.push_back(static_cast<uint8_t>(c >> 8));
        }
        PutI32(names, static_cast<int32_t>(data.size()));
        PutValue(data, value);
    }
    // Signed order, as ReadTables requires. The stable sort keeps names with equal hashes in name
    // order, so the same items give the same bytes.
    std::stable_sort(index.begin(), index.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Two separate arrays in one order, first the hashes and then the positions, which lets the
    // reader match them by index.
    for (const auto& entry : index) PutI32(out, entry.first);
    for (const auto& entry : index) PutI32(out, entry.second);
    // Counted from the start of the file, unlike the name and data offsets, which are relative to
    // their sections.
    PutI32(out, static_cast<int32_t>(dataStart));
    PutBytes(out, names.data(), names.size());
    PutBytes(out, data.data(), data.size());
    return out;
}

}  // namespace cs
