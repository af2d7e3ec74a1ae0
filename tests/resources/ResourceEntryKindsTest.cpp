/*
 * Checks single resource entries of each kind, apart from whole-file layout. A ResourceEntry keeps
 * its value in the field that suits its kind, so the tests fill that field, send the entry through
 * ResourceWriter and ResourceReader, and compare all fields. They also check that the writer
 * refuses a value its kind cannot hold, and how a name loses its first character.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "resources/ResourceFile.h"

namespace cs::test {
namespace {

using Kind = ResourceEntry::Kind;

// Sets the name and kind only; the value fields keep their defaults until the caller fills one.
ResourceEntry Entry(std::string name, Kind kind) {
    ResourceEntry entry;
    entry.name = std::move(name);
    entry.kind = kind;
    return entry;
}

// Every kind the writer takes reads back with the value it was given,
// at the edges of each kind's range.
TEST(ResourceWriterEntries, EveryKindRoundTrips) {
    std::vector<ResourceEntry> written;
    // The setter fills the one field that the kind uses: i for signed numbers, dates and time
    // spans, u for Char and unsigned numbers, f for floating point, b for Boolean, text for
    // strings, and bytes for Decimal, streams and byte arrays.
    auto add = [&](const char* name, Kind kind, auto set) {
        ResourceEntry entry = Entry(name, kind);
        set(entry);
        written.push_back(entry);
    };
    add("null", Kind::Null, [](ResourceEntry&) {});
    add("boolean", Kind::Boolean, [](ResourceEntry& e) { e.b = true; });
    add("char", Kind::Char, [](ResourceEntry& e) { e.u = 0x8868; });
    add("byte", Kind::Byte, [](ResourceEntry& e) { e.u = 255; });
    add("sbyte", Kind::SByte, [](ResourceEntry& e) { e.i = -128; });
    add("int16", Kind::Int16, [](ResourceEntry& e) { e.i = -32768; });
    add("uint16", Kind::UInt16, [](ResourceEntry& e) { e.u = 65535; });
    add("int32", Kind::Int32, [](ResourceEntry& e) { e.i = std::numeric_limits<int32_t>::min(); });
    add("uint32", Kind::UInt32, [](ResourceEntry& e) { e.u = 4294967295u; });
    add("int64", Kind::Int64, [](ResourceEntry& e) { e.i = std::numeric_limits<int64_t>::min(); });
    add("uint64", Kind::UInt64, [](ResourceEntry& e) { e.u = std::numeric_limits<uint64_t>::max(); });
    // 0.5 has an exact single-precision form, so narrowing it and widening it again gives the same
    // double and the plain comparison below holds.
    add("single", Kind::Single, [](ResourceEntry& e) { e.f = 0.5; });
    add("double", Kind::Double, [](ResourceEntry& e) { e.f = -1e300; });
    add("decimal", Kind::Decimal,
        [](ResourceEntry& e) { e.bytes = {0x39, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0x80}; });
    add("datetime", Kind::DateTime, [](ResourceEntry& e) { e.i = 0x48D4A1B6C0E1F000; });
    add("timespan", Kind::TimeSpan, [](ResourceEntry& e) { e.i = -1; });
    add("stream", Kind::Stream, [](ResourceEntry& e) { e.bytes = {0, 1, 2}; });
    add("string", Kind::String, [](ResourceEntry& e) { e.text = "攻击\t10%"; });
    // 70000 is more than 16 bits can count, so a length cut to 65535 or less would show.
    add("bytes", Kind::Bytes, [](ResourceEntry& e) { e.bytes = std::vector<uint8_t>(70000, 7); });

    ResourceWriter writer;
    for (const ResourceEntry& entry : written) writer.AddEntry(entry);
    std::string error;
    const auto read = ResourceReader::Read(writer.Generate(), &error);
    ASSERT_TRUE(read) << error;
    ASSERT_EQ(read->size(), written.size());
    for (const ResourceEntry& expected : written) {
        SCOPED_TRACE(expected.name);
        // Found by name, so the test does not depend on the order in which the reader returns the
        // entries.
        auto it =
            std::find_if(read->begin(), read->end(), [&](const auto& e) { return e.name == expected.name; });
        ASSERT_NE(it, read->end());
        EXPECT_EQ(it->kind, expected.kind);
        // All fields are compared, not just the one in use, so a value that lands in the wrong
        // field is caught too.
        EXPECT_EQ(it->text, expected.text);
        EXPECT_EQ(it->bytes, expected.bytes);
        EXPECT_EQ(it->i, expected.i);
        EXPECT_EQ(it->u, expected.u);
        EXPECT_EQ(it->f, expected.f);
        EXPECT_EQ(it->b, expected.b);
    }
}

TEST(ResourceWriterEntries, RefusesValuesOutsideTheirKind) {
    auto entry = [](Kind kind, int64_t i, uint64_t u) {
        ResourceEntry e = Entry("v", kind);
        e.i = i;
        e.u = u;
        return e;
    };
    // Most of these lie one step outside the range: SByte ends at 127 and gets 128, Int16 starts
    // at -32768 and gets -32769, Byte ends at 255 and gets 256. The Decimal has an empty byte
    // vector.
    const ResourceEntry refused[] = {
        entry(Kind::SByte, 128, 0), entry(Kind::Int16, -32769, 0), entry(Kind::Int32, int64_t{1} << 31, 0),
        entry(Kind::Byte, 0, 256),  entry(Kind::Char, 0, 0x10000), entry(Kind::UInt32, 0, uint64_t{1} << 32),
        Entry("v", Kind::Decimal),  // not 16 bytes
    };
    for (const ResourceEntry& e : refused) {
        // A new writer for each entry: all are named "v", and a repeated name throws the same
        // exception type, which would hide a missing range check.
        ResourceWriter writer;
        EXPECT_THROW(writer.AddEntry(e), std::invalid_argument) << static_cast<int>(e.kind);
    }
}

// The unit is a whole UTF-8 character, not a byte: three bytes go for "表" and four for the emoji.
// An empty name stays empty.
TEST(ResourceEntryName, WithoutFirstCharacterDropsAWholeCharacter) {
    const std::pair<const char*, const char*> cases[] = {
        {"xHotFixProject", "HotFixProject"},
        {"_buff", "buff"},
        {"表buff", "buff"},
        {"😀x", "x"},
        {"x", ""},
        {"", ""},
    };
    for (const auto& [name, rest] : cases) {
        ResourceEntry entry = Entry(name, Kind::Null);
        EXPECT_EQ(entry.NameWithoutFirstCharacter(), rest) << name;
    }
}

}  // namespace
}  // namespace cs::test
