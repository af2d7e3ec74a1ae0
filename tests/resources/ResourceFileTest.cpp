/*
 * Tests ResourceWriter and ResourceReader on complete .resources files. Fixtures written by .NET
 * pin the format in both directions: the reader must find the expected contents and the writer
 * must reproduce the same bytes. Round trips then cover awkward names, large data and colliding
 * hashes, and hand-made data items cover the value type codes. The last group starts from a
 * 226-byte file whose offsets are known, damages one place at a time, and expects the reader to
 * refuse with a message.
 */
#include "resources/ResourceFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef CARDSALON_FIXTURE_DIR
// Used only if the build does not define the folder. It is a relative path, so the tests then
// depend on the directory they are started from.
#define CARDSALON_FIXTURE_DIR "../shared/fixtures"
#endif

namespace {

using cs::ResourceEntry;
using cs::ResourceReader;
using cs::ResourceWriter;
using Bytes = std::vector<uint8_t>;
using Kind = ResourceEntry::Kind;

const std::string kFixtureDir = std::string(CARDSALON_FIXTURE_DIR) + "/resources/";
// Each stem stands for a pair of files: the .resources file itself and a .json that lists what it
// must contain.
const char* const kFixtures[] = {"a_code_package", "c_config_strings"};

// Opened in binary mode so that no line ending is translated. A file that cannot be opened records
// a failure but does not stop the test, and the result is then empty.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes two digits at a time, so "00FF" gives the bytes 0 and 255. Writing the bound as k + 1 <
// size keeps an empty string from underflowing; an odd last digit is ignored.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    return out;
}

// Reads four bytes with the lowest first, so FE FF FF FF gives -2. The top byte is widened to
// unsigned before the shift, because shifting it into the sign bit of an int would overflow. There
// is no bounds check: the file must reach at least pos + 4 bytes.
int32_t GetI32(const Bytes& file, size_t pos) {
    return static_cast<int32_t>(file[pos] | file[pos + 1] << 8 | file[pos + 2] << 16 |
                                static_cast<uint32_t>(file[pos + 3]) << 24);
}

// The counterpart of GetI32. Negative fields are passed in their unsigned form, so 0xFFFFFFFF
// stores -1.
void SetI32(Bytes& file, size_t pos, uint32_t value) {
    for (int k = 0; k < 4; ++k) file[pos + k] = static_cast<uint8_t>(value >> (8 * k));
}

// A failed read is recorded and yields an empty list, so callers should check the size before they
// index into it.
std::vector<ResourceEntry> ReadOk(const Bytes& file) {
    std::string error;
    auto entries = ResourceReader::Read(file, &error);
    EXPECT_TRUE(entries.has_value()) << error;
    return entries.value_or(std::vector<ResourceEntry>{});
}

// The result points into the given vector, so the vector has to outlive it and must not change
// meanwhile. Returns null if no entry has that name.
const ResourceEntry* Find(const std::vector<ResourceEntry>& entries, const std::string& name) {
    auto it =
        std::find_if(entries.begin(), entries.end(), [&](const ResourceEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

nlohmann::json FixtureJson(const std::string& stem) {
    std::ifstream in(kFixtureDir + stem + ".json");
    EXPECT_TRUE(in) << "cannot open " << stem << ".json";
    return nlohmann::json::parse(in);
}

// ---- Files written by .NET ----

TEST(ResourceFixtures, ReadMatchesExpectedContents) {
    // The entry count is compared first, so an extra entry that the JSON does not list is noticed
    // as well.
    for (const char* stem : kFixtures) {
        SCOPED_TRACE(stem);
        nlohmann::json expected = FixtureJson(stem);
        std::vector<ResourceEntry> entries = ReadOk(ReadFile(kFixtureDir + stem + ".resources"));

        ASSERT_EQ(entries.size(), expected["count"].get<size_t>());
        EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                                   [](const auto& a, const auto& b) { return a.name < b.name; }));
        for (const auto& [name, value] : expected["entries"].items()) {
            SCOPED_TRACE(name);
            const ResourceEntry* entry = Find(entries, name);
            ASSERT_NE(entry, nullptr);
            if (value["type"] == "ByteArray") {
                EXPECT_EQ(entry->kind, Kind::Bytes);
                EXPECT_EQ(entry->bytes, FromHex(value["hex"]));
                EXPECT_EQ(entry->bytes.size(), value["length"].get<size_t>());
            } else {
                ASSERT_EQ(value["type"], "String");
                EXPECT_EQ(entry->kind, Kind::String);
                EXPECT_EQ(entry->text, value["value"].get<std::string>());
                // Compares the raw UTF-8 bytes too, which does not rely on how the JSON parser
                // decoded the string.
                EXPECT_EQ(Bytes(entry->text.begin(), entry->text.end()), FromHex(value["utf8_hex"]));
            }
        }
    }
}

TEST(ResourceFixtures, WriterReproducesDotNetBytesExactly) {
    for (const char* stem : kFixtures) {
        SCOPED_TRACE(stem);
        nlohmann::json expected = FixtureJson(stem);
        std::vector<std::pair<std::string, nlohmann::json>> items;
        for (const auto& [name, value] : expected["entries"].items()) items.emplace_back(name, value);
        // Added in reverse, so the output order must come from the writer's sort.
        ResourceWriter writer;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (it->second["type"] == "ByteArray") {
                writer.AddBytes(it->first, FromHex(it->second["hex"]));
            } else {
                writer.AddString(it->first, it->second["value"]);
            }
        }
        EXPECT_EQ(writer.Generate(), ReadFile(kFixtureDir + stem + ".resources"));
    }
}

// The hash starts at 5381 and for each UTF-16 unit multiplies by 33 and XORs the unit in, wrapping
// at 32 bits. For "a" that is 5381 * 33 = 177573, and XOR 97 gives 177604. "a0", "fW" and "gv" are
// listed because they collide, which later tests use. A name that is not valid UTF-8 has no UTF-16
// form and throws.
TEST(ResourceWriter, NameHashMatchesDotNet) {
    const std::pair<const char*, int32_t> cases[] = {
        {"", 5381},
        {"a", 177604},
        {"aHotFixProject", -550045227},
        {"_ipconfig", -1004518135},
        {"_buff", 235985773},
        {"a0", 5860980},
        {"fW", 5860980},
        {"gv", 5860980},
        {"表", 146893},
        {"😀", 5308056},  // a surrogate pair hashes as two code units
    };
    for (const auto& [name, hash] : cases) EXPECT_EQ(ResourceWriter::NameHash(name), hash) << name;
    EXPECT_THROW(ResourceWriter::NameHash("\xC0\xAF"), std::invalid_argument);
}

// ---- Writer to reader ----

TEST(ResourceRoundTrip, StringsAndByteArrays) {
    Bytes mebibyte(1 << 20);
    // The first term alone repeats every 256 bytes, which would make all 4096-byte blocks equal.
    // Adding k >> 12 shifts the pattern from block to block, so a lost or swapped block is
    // detected.
    for (size_t k = 0; k < mebibyte.size(); ++k) mebibyte[k] = static_cast<uint8_t>(k * 131 + (k >> 12));
    std::string longText(20000, 'x');  // needs a 3-byte length prefix
    // This character adds three UTF-8 bytes, giving 20003 in all, while a two-byte length of 7-bit
    // groups reaches only 16383.
    longText += "尾";

    // Covers an empty name, an empty value, names outside ASCII, and two names that differ only in
    // case and must stay separate.
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"", "empty name"},
        {"empty", ""},
        {"中文名", "攻击力提升\t10%\r\n"},
        {"emoji😀", "😀 🂡"},
        {"long", longText},
        {"Case", "upper"},
        {"case", "lower"},
        {"\xEF\xBF\xBF", "U+FFFF sorts before supplementary names in UTF-16 order"},
    };
    // The array without bytes must come back as an entry of kind Bytes, not as null or missing.
    const std::vector<std::pair<std::string, Bytes>> arrays = {
        {"noBytes", {}},
        {"mebibyte", mebibyte},
        {"binary", {0x00, 0xFF, 0x80, 0x7F, 0xCE, 0xCA, 0xEF, 0xBE}}};

    ResourceWriter writer;
    for (const auto& [name, text] : strings) writer.AddString(name, text);
    for (const auto& [name, bytes] : arrays) writer.AddBytes(name, bytes);
    std::vector<ResourceEntry> entries = ReadOk(writer.Generate());

    ASSERT_EQ(entries.size(), strings.size() + arrays.size());
    for (const auto& [name, text] : strings) {
        const ResourceEntry* entry = Find(entries, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->kind, Kind::String) << name;
        EXPECT_EQ(entry->text, text) << name;
    }
    for (const auto& [name, bytes] : arrays) {
        const ResourceEntry* entry = Find(entries, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->kind, Kind::Bytes) << name;
        EXPECT_EQ(entry->bytes, bytes) << name;
    }
}

// The names from "key0" to "key2999" are joined by three names that share one hash, so an entry
// can be told apart there only by its name.
TEST(ResourceRoundTrip, ManyEntriesWithHashCollisions) {
    ResourceWriter writer;
    const int count = 3000;
    for (int k = 0; k < count; ++k) writer.AddString("key" + std::to_string(k), "value" + std::to_string(k));
    for (const char* name : {"a0", "fW", "gv"}) writer.AddBytes(name, Bytes(name, name + 2));
    Bytes file = writer.Generate();

    // The hash table .NET binary-searches: sorted, one slot per entry.
    const size_t entriesTotal = count + 3;
    // The count is at offset 161 and the hashes begin at 176, four bytes each. Both offsets hold
    // for files without a type table, as written here.
    ASSERT_EQ(GetI32(file, 161), static_cast<int32_t>(entriesTotal));
    std::vector<int32_t> hashes;
    for (size_t k = 0; k < entriesTotal; ++k) hashes.push_back(GetI32(file, 176 + 4 * k));
    // The hashes are read as signed numbers, so negative ones must come first; neighbours may be
    // equal because of the collisions.
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));

    std::vector<ResourceEntry> entries = ReadOk(file);
    ASSERT_EQ(entries.size(), entriesTotal);
    for (int k = 0; k < count; ++k) {
        const ResourceEntry* entry = Find(entries, "key" + std::to_string(k));
        ASSERT_NE(entry, nullptr) << k;
        EXPECT_EQ(entry->text, "value" + std::to_string(k));
    }
    for (const char* name : {"a0", "fW", "gv"}) {
        const ResourceEntry* entry = Find(entries, name);
        ASSERT_NE(entry, nullptr) << name;
        // Each colliding name has its own two letters as its value, so a mix-up among the three
        // would show here.
        EXPECT_EQ(entry->bytes, Bytes(name, name + 2));
    }
}

// With no entries the hash and position tables take no room, so only the four-byte data section
// offset follows the padding: 176 + 4 = 180. The seven padding bytes bring the tables from offset
// 169 to 176, a multiple of 8.
TEST(ResourceRoundTrip, EmptyFileIsTheBare180ByteLayout) {
    Bytes file = ResourceWriter().Generate();
    EXPECT_EQ(file.size(), 180u);
    EXPECT_EQ(std::string(file.begin() + 169, file.begin() + 176), "PADPADP");
    EXPECT_TRUE(ReadOk(file).empty());
}

// Names and values are both checked: FF never occurs in UTF-8, ED A0 80 would encode a surrogate,
// and E4 B8 is a three-byte character without its last byte. A name is taken whatever the kind of
// its first value.
TEST(ResourceWriter, RejectsDuplicateNamesAndInvalidUtf8) {
    ResourceWriter writer;
    writer.AddString("name", "first");
    EXPECT_THROW(writer.AddString("name", "again"), std::invalid_argument);
    EXPECT_THROW(writer.AddBytes("name", {1}), std::invalid_argument);
    EXPECT_THROW(writer.AddString("bad\xFF", "x"), std::invalid_argument);
    EXPECT_THROW(writer.AddString("lone surrogate", "\xED\xA0\x80"), std::invalid_argument);
    EXPECT_THROW(writer.AddString("truncated", "\xE4\xB8"), std::invalid_argument);

    // The refused calls must leave no trace: the writer stays usable and still holds just the
    // first entry.
    std::vector<ResourceEntry> entries = ReadOk(writer.Generate());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "first");
}

// ---- Reader on hand-made data items ----

// A one-entry file named "v" whose data item is replaced by `item`.
Bytes WithDataItem(const Bytes& item) {
    ResourceWriter writer;
    writer.AddBytes("v", {});
    Bytes file = writer.Generate();
    // One entry needs one hash and one position, so the offset field is at 176 + 4 + 4 = 184.
    // Cutting the file there drops the old item; the entry's data offset stays valid because the
    // new item starts at the same place.
    file.resize(static_cast<size_t>(GetI32(file, 184)));  // the data section offset for one entry
    file.insert(file.end(), item.begin(), item.end());
    return file;
}

TEST(ResourceReader, DecodesEveryValueTypeCode) {
    struct Case {
        Bytes item;
        Kind kind;
        // Fields a case leaves out stay zero, false or empty, and are compared as well, so the
        // reader must not touch a field that the kind does not use.
        int64_t i = 0;
        uint64_t u = 0;
        double f = 0;
        bool b = false;
        Bytes bytes = {};
        std::string text = {};
    };
    const Bytes decimal = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x80};  // -0.01
    // Each item is a type code followed by its value, lowest byte first: 06 00 80 is the Int16
    // -32768. A string has a 7-bit encoded length, but byte arrays and streams have a fixed
    // four-byte one. A Boolean byte of 2 still means true. Dates and time spans are kept as raw
    // 64-bit numbers.
    const Case cases[] = {
        {{0x00}, Kind::Null},
        {{0x01, 0x03, 'a', 'b', 'c'}, Kind::String, 0, 0, 0, false, {}, "abc"},
        {{0x02, 0x01}, Kind::Boolean, 0, 0, 0, true},
        {{0x02, 0x00}, Kind::Boolean, 0, 0, 0, false},
        {{0x02, 0x02}, Kind::Boolean, 0, 0, 0, true},
        {{0x03, 0x2D, 0x4E}, Kind::Char, 0, 0x4E2D},
        {{0x04, 0xFF}, Kind::Byte, 0, 255},
        {{0x05, 0x80}, Kind::SByte, -128},
        {{0x06, 0x00, 0x80}, Kind::Int16, -32768},
        {{0x06, 0xFF, 0x7F}, Kind::Int16, 32767},
        {{0x07, 0xFF, 0xFF}, Kind::UInt16, 0, 65535},
        {{0x08, 0xFE, 0xFF, 0xFF, 0xFF}, Kind::Int32, -2},
        {{0x09, 0xFF, 0xFF, 0xFF, 0xFF}, Kind::UInt32, 0, 0xFFFFFFFFu},
        {{0x0A, 0, 0, 0, 0, 0, 0, 0, 0x80}, Kind::Int64, INT64_MIN},
        {{0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Kind::UInt64, 0, UINT64_MAX},
        {{0x0C, 0x00, 0x00, 0xC0, 0x3F}, Kind::Single, 0, 0, 1.5},
        {{0x0D, 0, 0, 0, 0, 0, 0, 0xD0, 0xBF}, Kind::Double, 0, 0, -0.25},
        {[&] {
             // Puts the type code in front of the same 16 bytes that the entry must return
             // unchanged.
             Bytes b{0x0E};
             b.insert(b.end(), decimal.begin(), decimal.end());
             return b;
         }(),
         Kind::Decimal, 0, 0, 0, false, decimal},
        {{0x0F, 0x01, 0, 0, 0, 0, 0, 0, 0x40}, Kind::DateTime, 0x4000000000000001},
        {{0x10, 0x00, 0xE4, 0x0B, 0x54, 0x02, 0, 0, 0}, Kind::TimeSpan, 10000000000},
        {{0x21, 0x02, 0, 0, 0, 0xAB, 0xCD}, Kind::Stream, 0, 0, 0, false, {0xAB, 0xCD}},
        {{0x20, 0x01, 0, 0, 0, 0x00}, Kind::Bytes, 0, 0, 0, false, {0x00}},
    };
    for (const Case& c : cases) {
        // Prints the item's bytes with a failure, since the cases have no names.
        SCOPED_TRACE(::testing::PrintToString(c.item));
        std::vector<ResourceEntry> entries = ReadOk(WithDataItem(c.item));
        ASSERT_EQ(entries.size(), 1u);
        const ResourceEntry& e = entries[0];
        EXPECT_EQ(e.name, "v");
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.i, c.i);
        EXPECT_EQ(e.u, c.u);
        EXPECT_EQ(e.f, c.f);
        EXPECT_EQ(e.b, c.b);
        EXPECT_EQ(e.bytes, c.bytes);
        EXPECT_EQ(e.text, c.text);
    }
}

// ---- Malformed input ----

// Two colliding names, so one can be turned into a duplicate with a valid hash.
// Layout: set version @157, count @161, type count @165, padding @169, hashes
// @176, positions @184, data section offset @192, name section @196 ("a0" @196,
// its data offset @201; "fW" @205, its data offset @210), data section @214
// ("a0": 01 02 'h' 'i' @214; "fW": 20 03000000 010203 @218).
Bytes SmallFile() {
    ResourceWriter writer;
    writer.AddString("a0", "hi");
    writer.AddBytes("fW", {1, 2, 3});
    return writer.Generate();
}

// The malformed cases patch fixed offsets, so this test fails first if the layout moves. A name
// record takes 9 bytes: the length 4, two UTF-16 units and a four-byte data offset. That puts the
// records at 196 and 205 and the data at 214; the items of 4 and 8 bytes end the file at 226.
TEST(ResourceReader, SmallFileLayoutIsAsTheMalformedCasesAssume) {
    Bytes file = SmallFile();
    ASSERT_EQ(file.size(), 226u);
    EXPECT_EQ(GetI32(file, 192), 214);
    EXPECT_EQ(file[196], 4);
    EXPECT_EQ(file[205], 4);
    EXPECT_EQ(file[214], 0x01);
    EXPECT_EQ(file[218], 0x20);
    EXPECT_EQ(ReadOk(file).size(), 2u);
}

TEST(ResourceReader, RejectsMalformedFiles) {
    struct Case {
        const char* what;
        // Edits a new copy of the small file in place, or replaces it completely.
        std::function<void(Bytes&)> corrupt;
        const char* errorPart;
    };
    // Each case keeps the rest of the file consistent so that the intended check is the one that
    // fires. Both hashes become 1 in the mismatch case, because changing one would trip the order
    // check. Position 0 is the first name's record and 1 lies inside it, since the second starts
    // at 9. The data section is 12 bytes long, so offset 12 is the first outside. Renaming "fW" to
    // "a0" keeps the hash valid.
    const Case cases[] = {
        {"bad magic", [](Bytes& f) { f[3] = 0xBF; }, "magic"},
        {"negative header version", [](Bytes& f) { SetI32(f, 4, 0xFFFFFFFF); }, "header version"},
        {"huge header size", [](Bytes& f) { SetI32(f, 8, 0x7FFFFFFF); }, "header size"},
        {"negative header size", [](Bytes& f) { SetI32(f, 8, 0x80000000); }, "header size"},
        {"header size cutting the type names", [](Bytes& f) { SetI32(f, 8, 100); }, "type name"},
        {"other reader type", [](Bytes& f) { f[13] = 'X'; }, "reader type"},
        {"reader type with a suffix", [](Bytes& f) { f[44] = 'X'; },
         "reader type"},  // "...ResourceReaderX mscorlib"
        {"set version 3", [](Bytes& f) { SetI32(f, 157, 3); }, "version 3"},
        {"huge resource count", [](Bytes& f) { SetI32(f, 161, 0x7FFFFFFF); }, "resource count"},
        {"negative resource count", [](Bytes& f) { SetI32(f, 161, 0xFFFFFFFF); }, "resource count"},
        {"huge type count", [](Bytes& f) { SetI32(f, 165, 0x7FFFFFFF); }, "type count"},
        {"type name running past the end", [](Bytes& f) { SetI32(f, 165, 1), f[169] = 0xFF, f[170] = 0x7F; },
         "type name 0"},
        {"hashes out of order", [](Bytes& f) { SetI32(f, 176, 0x7FFFFFFF); }, "not sorted"},
        {"hash not matching the name", [](Bytes& f) { SetI32(f, 176, 1), SetI32(f, 180, 1); }, "hash"},
        {"name position past the section", [](Bytes& f) { SetI32(f, 188, 1000); }, "name position"},
        {"negative name position", [](Bytes& f) { SetI32(f, 188, 0xFFFFFFFF); }, "name position"},
        {"name position inside a record", [](Bytes& f) { SetI32(f, 188, 1); }, "name record"},
        {"shared name record", [](Bytes& f) { SetI32(f, 188, 0); }, "overlap"},
        {"data section past the end", [](Bytes& f) { SetI32(f, 192, 10000); }, "data section"},
        {"data section before the names", [](Bytes& f) { SetI32(f, 192, 100); }, "data section"},
        {"data offset past the section", [](Bytes& f) { SetI32(f, 201, 12); }, "data offset"},
        {"negative data offset", [](Bytes& f) { SetI32(f, 201, 0xFFFFFFFF); }, "data offset"},
        {"shared data item", [](Bytes& f) { SetI32(f, 210, 0); }, "overlap"},
        {"duplicate names", [](Bytes& f) { f[206] = 'a', f[208] = '0'; }, "duplicate"},
        {"lone high surrogate in a name", [](Bytes& f) { f[199] = 0x00, f[200] = 0xD8; }, "UTF-16"},
        {"lone low surrogate in a name", [](Bytes& f) { f[197] = 0x00, f[198] = 0xDC; }, "UTF-16"},
        {"odd name byte count", [](Bytes& f) { f[196] = 3; }, "UTF-16"},
        {"huge string length", [](Bytes& f) { f[215] = 0x7F; }, "length"},
        {"string not UTF-8", [](Bytes& f) { f[216] = 0xFF; }, "UTF-8"},
        {"huge byte array length", [](Bytes& f) { SetI32(f, 219, 0x7FFFFFFF); }, "length"},
        {"negative byte array length", [](Bytes& f) { SetI32(f, 219, 0x80000000); }, "length"},
        // 80 80 80 80 10 would wrap to 0 (null) if the 5th byte's range went unchecked.
        {"7-bit code with bits past 32",
         [](Bytes& f) { f[218] = f[219] = f[220] = f[221] = 0x80, f[222] = 0x10; }, "malformed type code"},
        {"7-bit code over 5 bytes", [](Bytes& f) { std::fill(f.begin() + 218, f.begin() + 223, 0xFF); },
         "malformed type code"},
        {"negative type code", [](Bytes& f) { f[218] = f[219] = f[220] = f[221] = 0xFF, f[222] = 0x0F; },
         "type code -1"},
        {"reserved type code", [](Bytes& f) { f[218] = 0x11; }, "type code 17"},
        {"type code between arrays and user types", [](Bytes& f) { f[218] = 0x3F; }, "type code 63"},
        {"user type past the type table", [](Bytes& f) { f[218] = 0x40; }, "type index 0"},
        {"serialized user type",
         [](Bytes& f) {
             // A one-entry type table fitted into the padding, then pointed at.
             SetI32(f, 165, 1);
             // The leading 5 is the length of "My.Tx". Only six bytes are copied, without the
             // terminating zero, so they fill 169 to 174 and fit in the seven bytes of padding.
             // The tables still begin at 176, the next multiple of 8 after 175.
             const char name[] = "\x05My.Tx";
             std::copy(name, name + 6, f.begin() + 169);
             // User types start at code 64, so 0x40 refers to index 0 of the type table.
             f[218] = 0x40;
         },
         "'My.Tx'"},
        {"truncated Int64",
         [](Bytes& f) {
             f = WithDataItem({0x0A, 1, 2, 3});
         },
         "truncated"},
        {"truncated Decimal", [](Bytes& f) { f = WithDataItem(Bytes(16, 0x0E)); }, "truncated"},
        {"set version 1", [](Bytes& f) { SetI32(f, 157, 1); }, "version 1"},
    };
    for (const Case& c : cases) {
        Bytes file = SmallFile();
        c.corrupt(file);
        std::string error;
        EXPECT_FALSE(ResourceReader::Read(file, &error).has_value()) << c.what;
        // Checking part of the message shows that the file was refused for the intended reason and
        // not by some other check.
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.what << ": " << error;
    }
}

// Cuts the file at each length from 0 to 225. No prefix may pass, because the last item ends
// exactly at the end of the file.
TEST(ResourceReader, RejectsEveryTruncation) {
    Bytes file = SmallFile();
    for (size_t size = 0; size < file.size(); ++size) {
        Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        std::string error;
        EXPECT_FALSE(ResourceReader::Read(prefix, &error).has_value()) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
    // The error pointer is optional: a caller that passes null still gets the refusal.
    EXPECT_FALSE(ResourceReader::Read({}, nullptr).has_value());
}

// Tries five values at each of the 226 positions. Some changes are harmless, such as another
// letter in the string or a value equal to the old byte, so either outcome is accepted, but a
// refusal has to come with a message. The entries themselves are not compared.
TEST(ResourceReader, SurvivesEverySingleByteCorruption) {
    const Bytes original = SmallFile();
    for (size_t pos = 0; pos < original.size(); ++pos) {
        for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            Bytes file = original;
            file[pos] = value;
            std::string error;
            auto entries = ResourceReader::Read(file, &error);
            EXPECT_TRUE(entries.has_value() || !error.empty()) << pos << " " << int{value};
        }
    }
}

}  // namespace
