/*
 * Checks the protobuf wire format as written by CodedOutputStream and read by CodedInputStream.
 * Fixed byte sequences pin the encoding first, then round trips tie each writer to its reader and
 * its Compute*Size function. Later tests cover nested messages read under a pushed limit, input
 * that must raise InvalidProtocolBufferException, caller mistakes that must raise
 * std::logic_error, and UTF-8 repair. The last test repeats the main path through TypeRegistry, as
 * scripts reach it. Byte strings are given as spaced hex, which Hex, FromHex and Repeat produce or
 * consume.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/TypeInfo.h"
#include "net/CodedInputStream.h"
#include "net/CodedOutputStream.h"

namespace cs::test {
namespace {

using In = CodedInputStream;
using Out = CodedOutputStream;
using ::testing::HasSubstr;
using ::testing::ThrowsMessage;

// Two lower-case digits per byte with single spaces between them, the same layout the expected
// strings use, so a mismatch can be read byte by byte.
std::string Hex(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t b : bytes) text += fmt::format("{}{:02x}", text.empty() ? "" : " ", b);
    return text;
}

// Expects two digits and one separator per byte, hence the step of 3. An empty string gives no
// bytes, and the separators are not checked.
Bytes FromHex(std::string_view hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

// Builds long inputs in the layout FromHex reads: Repeat("ff", 3) gives "ff ff ff". Zero times
// gives an empty string.
std::string Repeat(std::string_view hexByte, int times) {
    std::string hex;
    for (int i = 0; i < times; ++i) hex += fmt::format("{}{}", hex.empty() ? "" : " ", hexByte);
    return hex;
}

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr uint32_t kUInt32Max = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kUInt64Max = std::numeric_limits<uint64_t>::max();

TEST(CodedStreamTest, WritesAndReadsTheFormatsKnownEncodings) {
    struct Case {
        const char* what;
        std::function<void(Out&)> write;
        const char* hex;
        std::function<void(In&)> read;  // checks what it reads
    };
    // Write and read are both held against the same literal bytes. A round trip alone would also
    // pass if the two streams shared the same mistake.
    const Case cases[] = {
        {"field 1 int32 150",
         [](Out& o) {
             // A tag is field << 3 | wire type, here 1 << 3 | 0 = 8. 150 is 128 + 22, so the low
             // seven bits go first with the continuation bit set, 22 | 0x80 = 0x96, followed by
             // 01.
             o.WriteTag(1, 0);
             o.WriteInt32(150);
         },
         "08 96 01",
         [](In& i) {
             EXPECT_EQ(i.ReadTag(), 8u);
             EXPECT_EQ(i.ReadInt32(), 150);
         }},
        {"field 2 string",
         [](Out& o) {
             // 2 << 3 | 2 = 0x12. The length 7 comes next, then the seven letters as they are.
             o.WriteTag(2, 2);
             o.WriteString("testing");
         },
         "12 07 74 65 73 74 69 6e 67",
         [](In& i) {
             EXPECT_EQ(i.ReadTag(), 0x12u);
             EXPECT_EQ(i.ReadString(), "testing");
         }},
        {"field 16 takes a two-byte tag",
         [](Out& o) {
             // 16 << 3 is 128, the first tag that no longer fits in seven bits. WriteRawTag takes
             // bytes that are already encoded, so both calls must give 80 01.
             o.WriteTag(16, 0);
             o.WriteRawTag({0x80, 0x01});
         },
         "80 01 80 01",
         [](In& i) {
             EXPECT_EQ(i.ReadTag(), 128u);
             EXPECT_EQ(i.ReadTag(), 128u);
         }},
        {"int32 -1 sign-extends to 10 bytes", [](Out& o) { o.WriteInt32(-1); },
         "ff ff ff ff ff ff ff ff ff 01", [](In& i) { EXPECT_EQ(i.ReadInt32(), -1); }},
        {"enum -1 as int32", [](Out& o) { o.WriteEnum(-1); }, "ff ff ff ff ff ff ff ff ff 01",
         [](In& i) { EXPECT_EQ(i.ReadEnum(), -1); }},
        {"int64 min", [](Out& o) { o.WriteInt64(kInt64Min); }, "80 80 80 80 80 80 80 80 80 01",
         [](In& i) { EXPECT_EQ(i.ReadInt64(), kInt64Min); }},
        {"uint32 max", [](Out& o) { o.WriteUInt32(kUInt32Max); }, "ff ff ff ff 0f",
         [](In& i) { EXPECT_EQ(i.ReadUInt32(), kUInt32Max); }},
        {"uint64 max", [](Out& o) { o.WriteUInt64(kUInt64Max); }, "ff ff ff ff ff ff ff ff ff 01",
         [](In& i) { EXPECT_EQ(i.ReadUInt64(), kUInt64Max); }},
        {"zigzag 0 -1 1 -2",
         [](Out& o) {
             // Zigzag maps n >= 0 to 2n and n < 0 to -2n - 1, so small negative numbers stay
             // short: -1 becomes 1 and -2 becomes 3. By the same rule the int32 minimum becomes
             // 2^32 - 1, which takes five bytes.
             o.WriteSInt32(0);
             o.WriteSInt32(-1);
             o.WriteSInt32(1);
             o.WriteSInt64(-2);
         },
         "00 01 02 03",
         [](In& i) {
             EXPECT_EQ(i.ReadSInt32(), 0);
             EXPECT_EQ(i.ReadSInt32(), -1);
             EXPECT_EQ(i.ReadSInt32(), 1);
             EXPECT_EQ(i.ReadSInt64(), -2);
         }},
        {"zigzag int32 min", [](Out& o) { o.WriteSInt32(kInt32Min); }, "ff ff ff ff 0f",
         [](In& i) { EXPECT_EQ(i.ReadSInt32(), kInt32Min); }},
        {"fixed32 little-endian", [](Out& o) { o.WriteFixed32(0x01020304); }, "04 03 02 01",
         [](In& i) { EXPECT_EQ(i.ReadFixed32(), 0x01020304u); }},
        {"fixed64 little-endian", [](Out& o) { o.WriteFixed64(0x0102030405060708); },
         "08 07 06 05 04 03 02 01", [](In& i) { EXPECT_EQ(i.ReadFixed64(), 0x0102030405060708u); }},
        {"sfixed32 -2", [](Out& o) { o.WriteSFixed32(-2); }, "fe ff ff ff",
         [](In& i) { EXPECT_EQ(i.ReadSFixed32(), -2); }},
        {"sfixed64 -2", [](Out& o) { o.WriteSFixed64(-2); }, "fe ff ff ff ff ff ff ff",
         [](In& i) { EXPECT_EQ(i.ReadSFixed64(), -2); }},
        {"bool",
         [](Out& o) {
             o.WriteBool(true);
             o.WriteBool(false);
         },
         "01 00",
         [](In& i) {
             EXPECT_TRUE(i.ReadBool());
             EXPECT_FALSE(i.ReadBool());
         }},
        {"float 1", [](Out& o) { o.WriteFloat(1.0f); }, "00 00 80 3f",
         [](In& i) { EXPECT_EQ(i.ReadFloat(), 1.0f); }},
        {"double -2", [](Out& o) { o.WriteDouble(-2.0); }, "00 00 00 00 00 00 00 c0",
         [](In& i) { EXPECT_EQ(i.ReadDouble(), -2.0); }},
        {"bytes",
         [](Out& o) {
             // The payload is preceded by its length, 02. Its 00 and ff bytes must pass through as
             // plain data.
             o.WriteBytes(Bytes{0x00, 0xff});
         },
         "02 00 ff",
         [](In& i) {
             EXPECT_EQ(i.ReadBytes(), (Bytes{0x00, 0xff}));
         }},
        {"length 300", [](Out& o) { o.WriteLength(300); }, "ac 02",
         [](In& i) { EXPECT_EQ(i.ReadLength(), 300); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Out out;
        c.write(out);
        EXPECT_EQ(Hex(out.ToByteArray()), c.hex);
        In in(FromHex(c.hex));
        c.read(in);
        EXPECT_TRUE(in.IsAtEnd());
        // No valid tag is 0, because field numbers start at 1. That lets a reading loop use 0 as
        // its end condition.
        EXPECT_EQ(in.ReadTag(), 0u) << "0 at the end";
    }
}

template <class T>
bool Same(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(a) ==
               std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(b);
    } else {
        return a == b;
    }
}

// Each value written alone takes the bytes its Compute*Size says and reads back as itself.
template <class T, class Write, class Read, class Size>
void ExpectRoundTrips(const char* kind, std::initializer_list<T> values, Write write, Read read, Size size) {
    for (const T& value : values) {
        // Iterating by reference makes &value - begin() the index of the value; a loop over copies
        // would break this.
        SCOPED_TRACE(fmt::format("{} #{}", kind, &value - values.begin()));
        Out out;
        // std::invoke lets one helper take both kinds of function: write and read are member
        // functions called on a stream, while size is a static function that needs only the value.
        std::invoke(write, out, value);
        // The stream is new, so its position is the number of bytes this one value took.
        EXPECT_EQ(out.Position(), std::invoke(size, value));
        In in(out.ToByteArray());
        EXPECT_TRUE(Same<T>(std::invoke(read, in), value));
        EXPECT_TRUE(in.IsAtEnd());
    }
}

TEST(CodedStreamTest, EveryKindRoundTripsInTheSizeItsComputeSizeGives) {
    // The values sit where the encoded size changes: 127 takes one byte, 128 takes two, and -1
    // takes ten because it is sign-extended to 64 bits.
    ExpectRoundTrips<int32_t>("int32", {0, 1, 127, 128, 300, kInt32Max, -1, kInt32Min}, &Out::WriteInt32,
                              &In::ReadInt32, &Out::ComputeInt32Size);
    ExpectRoundTrips<int64_t>("int64", {0, 127, 128, kInt64Max, -1, kInt64Min}, &Out::WriteInt64,
                              &In::ReadInt64, &Out::ComputeInt64Size);
    // 16383 is 2^14 - 1, the largest value for two bytes; 16384 takes three.
    ExpectRoundTrips<uint32_t>("uint32", {0, 16383, 16384, kUInt32Max}, &Out::WriteUInt32, &In::ReadUInt32,
                               &Out::ComputeUInt32Size);
    // 2^35 needs 36 bits, one more than five groups of seven hold, so it takes six bytes.
    ExpectRoundTrips<uint64_t>("uint64", {0, 1ull << 35, kUInt64Max}, &Out::WriteUInt64, &In::ReadUInt64,
                               &Out::ComputeUInt64Size);
    // After zigzag, -64 is 127 and 63 is 126, both one byte, while 64 is 128 and takes two.
    ExpectRoundTrips<int32_t>("sint32", {0, -64, 63, 64, kInt32Max, kInt32Min}, &Out::WriteSInt32,
                              &In::ReadSInt32, &Out::ComputeSInt32Size);
    ExpectRoundTrips<int64_t>("sint64", {0, -1, kInt64Max, kInt64Min}, &Out::WriteSInt64, &In::ReadSInt64,
                              &Out::ComputeSInt64Size);
    ExpectRoundTrips<uint32_t>("fixed32", {0, kUInt32Max}, &Out::WriteFixed32, &In::ReadFixed32,
                               &Out::ComputeFixed32Size);
    ExpectRoundTrips<uint64_t>("fixed64", {0, kUInt64Max}, &Out::WriteFixed64, &In::ReadFixed64,
                               &Out::ComputeFixed64Size);
    ExpectRoundTrips<int32_t>("sfixed32", {kInt32Min, kInt32Max}, &Out::WriteSFixed32, &In::ReadSFixed32,
                              &Out::ComputeSFixed32Size);
    ExpectRoundTrips<int64_t>("sfixed64", {kInt64Min, kInt64Max}, &Out::WriteSFixed64, &In::ReadSFixed64,
                              &Out::ComputeSFixed64Size);
    ExpectRoundTrips<bool>("bool", {true, false}, &Out::WriteBool, &In::ReadBool, &Out::ComputeBoolSize);
    // The awkward values are here for the sign of zero, the NaN payload and the smallest denormal,
    // each of which must survive bit for bit.
    ExpectRoundTrips<float>(
        "float",
        {0.1f, -0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
         std::numeric_limits<float>::denorm_min()},
        &Out::WriteFloat, &In::ReadFloat, &Out::ComputeFloatSize);
    ExpectRoundTrips<double>(
        "double",
        {0.1, -0.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()},
        &Out::WriteDouble, &In::ReadDouble, &Out::ComputeDoubleSize);
    ExpectRoundTrips<int32_t>("enum", {0, 5, -3}, &Out::WriteEnum, &In::ReadEnum, &Out::ComputeEnumSize);
    ExpectRoundTrips<int32_t>("length", {0, 127, 128, kInt32Max}, &Out::WriteLength, &In::ReadLength,
                              &Out::ComputeLengthSize);
    // Sizes count UTF-8 bytes, not characters: the second string is 3 + 3 + 1 + 3 = 10 bytes plus
    // one for its length. 200 letters need a two-byte length, 202 bytes in all.
    ExpectRoundTrips<std::string>("string", {"", "牌局 ♠", std::string(200, 'x')}, &Out::WriteString,
                                  &In::ReadString, &Out::ComputeStringSize);
    // 128 bytes is the shortest payload whose length takes two bytes.
    ExpectRoundTrips<Bytes>("bytes", {Bytes{}, Bytes(128, 0xAB)}, &Out::WriteBytes, &In::ReadBytes,
                            &Out::ComputeBytesSize);
    // Field 15 is the last with a one-byte tag and 2047 the last with a two-byte one: 2047 << 3 |
    // 2 = 16378, still below 16384.
    for (const int32_t field : {1, 15, 16, 2047, 2048, Out::kMaxFieldNumber}) {
        Out out;
        out.WriteTag(field, 2);
        EXPECT_EQ(out.Position(), Out::ComputeTagSize(field)) << field;
        In in(out.ToByteArray());
        // The cast comes before the shift because the largest field number shifted by 3 does not
        // fit in an int32.
        EXPECT_EQ(in.ReadTag(), static_cast<uint32_t>(field) << 3 | 2) << field;
    }
}

// message Outer { int32 a = 1; Inner inner = 2; int32 c = 3; } message Inner { string s = 1; sint32 n = 2; },
// written as a script's WriteTo writes it, with a fixed64 field 9 inside Inner that the reader does not know.
TEST(CodedStreamTest, ANestedMessageIsReadInsideItsLengthAndTheOuterOneResumesAfterIt) {
    // The unknown field 9 stands between the two known ones, so reading field 2 proves that the
    // skip stopped at exactly the right byte.
    auto writeInner = [](Out& o) {
        o.WriteTag(1, 2);
        o.WriteString("in");
        o.WriteTag(9, 1);
        o.WriteFixed64(42);
        o.WriteTag(2, 0);
        o.WriteSInt32(-3);
    };
    // The length goes before the content, so it has to be worked out first: 1 + 3 for the string
    // field, 1 + 8 for field 9 and 1 + 1 for the sint32 make 15.
    const int innerSize = Out::ComputeTagSize(1) + Out::ComputeStringSize("in") + Out::ComputeTagSize(9) +
                          Out::ComputeFixed64Size(42) + Out::ComputeTagSize(2) + Out::ComputeSInt32Size(-3);
    Out outer;
    outer.WriteTag(1, 0);
    outer.WriteInt32(7);
    outer.WriteTag(2, 2);
    outer.WriteLength(innerSize);
    // Taken after the length is written, so that the difference below covers the inner content
    // alone.
    const int64_t innerStart = outer.Position();
    writeInner(outer);
    ASSERT_EQ(outer.Position() - innerStart, innerSize);
    outer.WriteTag(3, 0);
    outer.WriteInt32(9);

    In in(outer.ToByteArray());
    std::vector<std::string> read;
    while (const uint32_t tag = in.ReadTag()) {
        if (tag == 0x12) {
            // 0x12 is field 2 with wire type 2. ReadLength runs before PushLimit, so the limit
            // counts from the first byte of the content. The returned value is the enclosing limit
            // and has to be kept for PopLimit.
            const int32_t old = in.PushLimit(in.ReadLength());
            while (const uint32_t innerTag = in.ReadTag()) {
                // 0x0A is 1 << 3 | 2, a string in field 1; 0x10 below is 2 << 3 | 0, a varint in
                // field 2.
                if (innerTag == 0x0A) {
                    read.push_back("s=" + in.ReadString());
                } else if (innerTag == 0x10) {
                    read.push_back(fmt::format("n={}", in.ReadSInt32()));
                } else {
                    read.push_back(fmt::format("skip {}", innerTag >> 3));
                    // Goes by the tag just read: wire type 1 means eight bytes to pass over.
                    // Without it the next ReadTag would take the value's first byte for a tag.
                    in.SkipLastField();
                }
            }
            EXPECT_TRUE(in.ReachedLimit());
            EXPECT_TRUE(in.IsAtEnd()) << "at the inner limit";
            // Restores the enclosing limit. If it were left out, ReadTag would go on returning 0
            // at the inner end, the outer loop would stop and field 3 would be lost.
            in.PopLimit(old);
            EXPECT_FALSE(in.IsAtEnd());
        } else {
            read.push_back(fmt::format("{}={}", tag >> 3, in.ReadInt32()));
        }
    }
    EXPECT_THAT(read, ::testing::ElementsAre("1=7", "s=in", "skip 9", "n=-3", "3=9"));
    EXPECT_EQ(in.Position(), outer.Position());
}

// Each input must fail with a message that names the cause, so a case cannot pass by failing for
// some other reason.
TEST(CodedStreamTest, MalformedInputThrowsInvalidProtocolBufferNeverReadingPastTheEnd) {
    struct Case {
        const char* what;
        std::string hex;
        std::function<void(In&)> read;
        const char* message;
    };
    // In the length cases, ff ff ff ff 07 decodes to 2^31 - 1, a valid length with no data behind
    // it, while ff ff ff ff 0f decodes to -1. The lone 96 has its continuation bit set but no byte
    // after it.
    const Case cases[] = {
        {"empty input", "", [](In& i) { i.ReadInt32(); }, "input ends at byte 0 inside a field"},
        {"truncated varint", "96", [](In& i) { i.ReadInt32(); }, "inside a field"},
        {"varint over 10 bytes", Repeat("ff", 10) + " 01", [](In& i) { i.ReadUInt64(); },
         "longer than 10 bytes"},
        {"truncated fixed32", "01 02 03", [](In& i) { i.ReadFixed32(); }, "inside a field"},
        {"truncated double", "01", [](In& i) { i.ReadDouble(); }, "inside a field"},
        {"string past the end", "05 61 62", [](In& i) { i.ReadString(); }, "inside a field"},
        {"2 GiB of bytes claimed, none there", "ff ff ff ff 07", [](In& i) { i.ReadBytes(); },
         "inside a field"},
        {"negative length", "ff ff ff ff 0f", [](In& i) { i.ReadLength(); }, "negative (-1)"},
        {"negative string length, sign-extended", Repeat("ff", 9) + " 01", [](In& i) { i.ReadString(); },
         "negative"},
        {"negative limit", "00", [](In& i) { i.PushLimit(-1); }, "negative"},
        {"limit past the end", "01 02", [](In& i) { i.PushLimit(3); }, "inside a field"},
        {"varint across an embedded message's end", "02 08 96 01",
         [](In& i) {
             // The length 2 covers only 08 and 96. The 96 asks for another byte, and although 01
             // is there in the input it lies beyond the limit, which ends at byte 3.
             i.PushLimit(i.ReadLength());
             EXPECT_EQ(i.ReadTag(), 8u);
             i.ReadInt32();
         },
         "embedded message ends at byte 3 inside a field"},
        {"field number 0", "00", [](In& i) { i.ReadTag(); }, "field number 0"},
        {"wire type 6", "0e",
         [](In& i) {
             // 0x0e is 1 << 3 | 6, and 6 is not a wire type the format defines, so there is no way
             // to tell how long the field is.
             i.ReadTag();
             i.SkipLastField();
         },
         "invalid wire type 6"},
        {"end group alone", "0c",
         [](In& i) {
             // 0x0c is 1 << 3 | 4, an end-group tag with no group open.
             i.ReadTag();
             i.SkipLastField();
         },
         "without its start group"},
        {"group never ends", "0b 08 01",
         [](In& i) {
             // 0x0b opens a group for field 1 and 08 01 is a complete field inside it; the input
             // then stops before the matching 0c.
             i.ReadTag();
             i.SkipLastField();
         },
         "inside a field"},
        {"group ends with another field's tag", "0b 14",
         [](In& i) {
             // 0x14 is 2 << 3 | 4, which closes field 2 while the open group belongs to field 1.
             i.ReadTag();
             i.SkipLastField();
         },
         "ends with an end-group tag of field 2"},
        {"groups nested 101 deep", Repeat("0b", 101) + " " + Repeat("0c", 101),
         [](In& i) {
             // Every group here is closed properly, so depth is the one thing left to object to.
             i.ReadTag();
             i.SkipLastField();
         },
         "nest deeper than 100"},
        {"limits nested 101 deep", "00",
         [](In& i) {
             // The <= makes 101 pushes. Limits of length 0 fit inside one another at any position,
             // so length cannot be the cause of the failure.
             for (int n = 0; n <= In::kDefaultRecursionLimit; ++n) i.PushLimit(0);
         },
         "nest deeper than 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes input = FromHex(c.hex);
        In in(input);
        EXPECT_THAT([&] { c.read(in); }, ThrowsMessage<InvalidProtocolBufferException>(HasSubstr(c.message)));
        // Holds after the failure too: a refused read must not leave the position beyond the
        // input.
        EXPECT_LE(in.Position(), static_cast<int64_t>(input.size()));
    }
    // 100 nested groups are within the limit.
    In deep(FromHex(Repeat("0b", 100) + " " + Repeat("0c", 100)));
    // ReadTag takes the outermost start tag, and SkipLastField then consumes the other 99 groups
    // up to the matching end tag.
    deep.ReadTag();
    deep.SkipLastField();
    EXPECT_TRUE(deep.IsAtEnd());
}

TEST(CodedStreamTest, MisuseIsAProgrammingError) {
    // These are errors in the calling code rather than in the data, hence std::logic_error. The
    // raw tag 2 fails because 2 >> 3 is field number 0.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"PopLimit without PushLimit", [] { In(FromHex("00")).PopLimit(1); }},
        {"PopLimit of another limit",
         [] {
             In in(FromHex("00 00"));
             // PushLimit returns the limit to restore; one less than that is a value PopLimit must
             // not accept.
             in.PopLimit(in.PushLimit(1) - 1);
         }},
        {"SkipLastField before a tag", [] { In(FromHex("08 01")).SkipLastField(); }},
        {"SkipLastField at the end",
         [] {
             In in(FromHex("08 01"));
             // The comma operators run the calls in order. The second ReadTag meets the end and
             // returns 0, which leaves no field to skip.
             in.ReadTag(), in.ReadInt32(), in.ReadTag(), in.SkipLastField();
         }},
        {"field number 0", [] { Out().WriteTag(0, 0); }},
        {"field number above 2^29 - 1", [] { Out().WriteTag(Out::kMaxFieldNumber + 1, 0); }},
        {"wire type 6", [] { Out().WriteTag(1, 6); }},
        {"raw tag of field 0", [] { Out().WriteTag(2u); }},
        {"negative length", [] { Out().WriteLength(-1); }},
        {"size of a negative length", [] { Out::ComputeLengthSize(-1); }},
    };
    for (const auto& [what, misuse] : cases) EXPECT_THROW(misuse(), std::logic_error) << what;
}

TEST(CodedStreamTest, IllFormedUtf8ReadsAsReplacementCharacters) {
    // A cut-off but valid start such as e2 82 is replaced as one unit. Where the second byte is
    // already impossible, as with a0 after ed or 90 after f4, each byte gets its own replacement.
    const std::pair<const char*, const char*> cases[] = {
        {"c3 28", "\uFFFD("},                         // lead byte without its continuation
        {"e2 82", "\uFFFD"},                          // one replacement for a cut-off sequence
        {"ed a0 80", "\uFFFD\uFFFD\uFFFD"},           // a surrogate is no character
        {"c0 af", "\uFFFD\uFFFD"},                    // overlong form
        {"f4 90 80 80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"f0 9f 82 a1 e7 89 8c", "\U0001F0A1牌"},     // well-formed text stays as it is
    };
    for (const auto& [hex, text] : cases) {
        Bytes field = FromHex(hex);
        // ReadString expects a length first. The longest case has seven bytes, so the length fits
        // in a single byte.
        field.insert(field.begin(), static_cast<uint8_t>(field.size()));
        EXPECT_EQ(In(field).ReadString(), text) << hex;
    }
}

// What a script message's WriteTo, CalculateSize and MergeFrom see through the registry.
TEST(CodedStreamTest, ScriptsWriteAndReadIntsFloatsStringsAndBytesThroughTheRegistry) {
    // Both types must be registered under these names, as the results are dereferenced at once.
    const TypeInfo& outType = *TypeRegistry::Instance().Find("CodedOutputStream");
    const TypeInfo& inType = *TypeRegistry::Instance().Find("CodedInputStream");
    // An empty Value as self stands for a call without an object, used for New and the Compute
    // functions. A failed outcome is reported with its method name and the test goes on with
    // whatever value came back.
    auto call = [](const TypeInfo& type, const Value& self, const char* method,
                   std::vector<Value> args = {}) {
        const Outcome outcome = type.Invoke(self.AsObject(), method, args);
        EXPECT_TRUE(outcome.Ok()) << method << ": " << outcome.error;
        return outcome.value;
    };
    const Value out = call(outType, Value(), "New");
    ASSERT_TRUE(out.IsRecord());
    call(outType, out, "WriteTag", {Value(1), Value(0)});
    // Script integers are signed 64-bit, so the largest uint64 is passed as -1 with the same bits
    // and takes ten bytes.
    call(outType, out, "WriteUInt64", {Value(int64_t{-1})});  // 2^64 - 1
    call(outType, out, "WriteRawTag", {Value(0x15)});         // field 2, fixed32
    // 0.5 is exact as a float as well as a double, so the value read back can be compared with ==.
    call(outType, out, "WriteFloat", {Value(0.5)});
    call(outType, out, "WriteTag", {Value(3), Value(2)});
    call(outType, out, "WriteString", {Value("牌")});
    call(outType, out, "WriteTag", {Value(4), Value(2)});
    call(outType, out, "WriteBytes", {Value(Bytes{0x00, 0xff})});
    // Adds up the script-side sizes as a CalculateSize would: 1 + 10, 1 + 4, 1 + 4 and 1 + 3 make
    // 25, which must equal the stream's Position.
    int64_t size = 0;
    for (const auto& [method, arg] :
         std::vector<std::pair<const char*, Value>>{{"ComputeTagSize", Value(1)},
                                                    {"ComputeUInt64Size", Value(-1)},
                                                    {"ComputeTagSize", Value(2)},
                                                    {"ComputeFloatSize", Value(0.5)},
                                                    {"ComputeTagSize", Value(3)},
                                                    {"ComputeStringSize", Value("牌")},
                                                    {"ComputeTagSize", Value(4)},
                                                    {"ComputeBytesSize", Value(Bytes(2))}})
        size += call(outType, Value(), method, {arg}).AsInt();
    EXPECT_EQ(outType.Get(out.AsObject(), "Position").value, Value(size));

    const Value bytes = call(outType, out, "ToByteArray");
    ASSERT_TRUE(bytes.IsBytes());
    const Value in = call(inType, Value(), "New", {bytes});
    EXPECT_EQ(call(inType, in, "ReadTag"), Value(8));
    EXPECT_EQ(call(inType, in, "ReadUInt64"), Value(int64_t{-1})) << "two's complement";
    EXPECT_EQ(call(inType, in, "ReadTag"), Value(0x15));
    EXPECT_EQ(call(inType, in, "ReadFloat"), Value(0.5));
    // 0x1A is 3 << 3 | 2 and 0x22 below is 4 << 3 | 2, the tags of the string and bytes fields.
    EXPECT_EQ(call(inType, in, "ReadTag"), Value(0x1A));
    EXPECT_EQ(call(inType, in, "ReadString"), Value("牌"));
    EXPECT_EQ(call(inType, in, "ReadTag"), Value(0x22));
    EXPECT_EQ(call(inType, in, "ReadBytes").AsBytes(), (Bytes{0x00, 0xff}));
    EXPECT_EQ(inType.Get(in.AsObject(), "IsAtEnd").value, Value(true));

    // Malformed input reaches the caller (a Lua error for scripts), not a silent default.
    const Value truncated = call(inType, Value(), "New", {Value(Bytes{0x96})});
    EXPECT_THROW(inType.Invoke(truncated.AsObject(), "ReadInt32", {}), InvalidProtocolBufferException);
}

}  // namespace
}  // namespace cs::test
