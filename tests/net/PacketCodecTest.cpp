/*
 * Checks a binary packet codec by feeding it literal bytes and comparing frames, leftover bytes,
 * error texts and logged warnings with exact expectations. Well-formed input goes through small
 * helpers that render a result as one line of text for a table of cases; malformed input runs in a
 * fixture that captures the log, and those tests also check what state is left afterwards. The
 * splitters carry unfinished bytes in an array owned by the caller, while StickPackDeal holds them
 * itself. The maximum frame length, the pass phrase and the log echo are shared by the whole
 * process, so tests that change them put them back.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/TypeInfo.h"
#include "net/PacketOperate.h"
#include "net/SerializerObject.h"
#include "net/StickPackDeal.h"
#include "schedule/LogCapture.h"

namespace cs::test {
namespace {

using Splitter = CodecResult<std::vector<Bytes>> (*)(std::span<const uint8_t>, Bytes&);

// Separates bytes by single spaces and puts none in front, because the separator depends on
// whether text is still empty. An empty span gives "", which the transcripts show as "[]".
std::string Hex(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t b : bytes) text += fmt::format("{}{:02X}", text.empty() ? "" : " ", b);
    return text;
}

// One line per read: the frames cut, then what stays pending.
std::string Feed(Splitter split, const std::vector<Bytes>& reads) {
    std::string transcript;
    // Lives across the whole loop, since the splitter leaves an unfinished frame here and expects
    // it back with the next read.
    Bytes pending;
    for (const Bytes& read : reads) {
        const CodecResult<std::vector<Bytes>> cut = split(read, pending);
        if (!transcript.empty()) transcript += " / ";
        // An error does not end the loop, so a transcript can also show how the splitter behaves
        // on the reads after it.
        if (!cut.Ok()) transcript += "error " + cut.error + "; ";
        for (const Bytes& frame : cut.value) transcript += "[" + Hex(frame) + "] ";
        transcript += "pending [" + Hex(pending) + "]";
    }
    return transcript;
}

// Takes the content of a frame, without the 4-byte length that SplitPacket cuts off. HeadLen
// prints the body-length field as it was read, so it can be compared with the bytes that really
// ended up in Body.
std::string Decode(const Bytes& content) {
    const CodecResult<std::shared_ptr<PacketObject>> decoded = PacketOperate::AnalyticalPacket(content);
    if (!decoded.Ok()) return "error " + decoded.error;
    const PacketObject& p = *decoded.value;
    return fmt::format("main {} sub {} token {} HeadLen {} body [{}]", p.MainCommand, p.SubCommand, p.Token,
                       p.HeadLen, Hex(p.Body));
}

// One line per call: the payload of a completed frame, or "-".
std::string StickPack(const std::vector<Bytes>& reads) {
    // One deal serves all reads of a case, because it keeps the bytes of an incomplete frame
    // inside itself between calls.
    StickPackDeal deal;
    std::string transcript;
    for (const Bytes& read : reads) {
        Bytes payload{0xEE};  // stays as it is unless a frame completes
        const CodecResult<bool> result = deal.packSplit(read, payload);
        if (!transcript.empty()) transcript += " / ";
        // The error is tested first, since a failed result also carries value false and would
        // otherwise print as "-". A completed frame with no payload prints "[]", which keeps it
        // apart from "-".
        transcript += !result.Ok() ? "error " + result.error : result.value ? "[" + Hex(payload) + "]" : "-";
        if (!result.value) {
            EXPECT_EQ(payload, Bytes{0xEE});
        }
    }
    return transcript;
}

// Takes data by value, so the caller's bytes stay as they are however often the scramble is
// applied. The key repeats over the data: with "ab" (61 62), the bytes 0 1 2 3 become 0^61, 1^62,
// 2^61, 3^62, which is 61 63 63 61.
std::string Xor(Bytes data, int len, const char* paswd, int times) {
    for (int i = 0; i < times; ++i) EXPECT_TRUE(SerializerObject::PackXor(data, len, paswd));
    return Hex(data);
}

// One row of the table: run does the work and renders it, and expected is the exact text it must
// give. Keeping the call in a function lets rows for quite different codec functions share one
// loop.
struct CodecCase {
    const char* name;
    std::function<std::string()> run;
    const char* expected;
};

TEST(PacketCodecTest, CodecVectors) {
    // Layout of a frame: a 4-byte little-endian length that counts itself, two 2-byte commands, a
    // 4-byte body length, then the body. Here 4 + 2 + 2 + 4 + 0 = 12 = 0x0C.
    const Bytes empty10_5{0x0C, 0, 0, 0, 0x0A, 0, 0x05, 0, 0, 0, 0, 0};
    // Written by hand with a little-endian body length, the order AnalyticalPacket reads. Packet
    // writes that one field big-endian, so its output for a body of 3 bytes would differ from this
    // array in bytes 8 to 11.
    const Bytes frame101_2{0x0F, 0, 0, 0, 0x65, 0, 0x02, 0, 0x03, 0, 0, 0, 0xAA, 0xBB, 0xCC};
    Bytes bothFrames = empty10_5;
    bothFrames.insert(bothFrames.end(), frame101_2.begin(), frame101_2.end());

    // The rows that capture by reference use the arrays above, which is sound because each row
    // runs before this test returns.
    const CodecCase cases[] = {
        {"Packet of an empty body", [] { return Hex(PacketOperate::Packet(10, 5, {})); },
         "0C 00 00 00 0A 00 05 00 00 00 00 00"},
        {"Packet writes the body length big-endian",
         [] {
             // The leading length is 4 + 2 + 2 + 4 + 3 = 15 = 0x0F and is little-endian, while the
             // 3 of the body length lands in the last of its four bytes.
             return Hex(PacketOperate::Packet(101, 2, Bytes{0xAA, 0xBB, 0xCC}));
         },
         "0F 00 00 00 65 00 02 00 00 00 00 03 AA BB CC"},
        {"Packet of negative commands", [] { return Hex(PacketOperate::Packet(-1, -2, {})); },
         "0C 00 00 00 FF FF FE FF 00 00 00 00"},
        {"two whole frames in one read", [&] { return Feed(&PacketOperate::SplitPacket, {bothFrames}); },
         "[0A 00 05 00 00 00 00 00] [65 00 02 00 03 00 00 00 AA BB CC] pending []"},
        {"a frame split 3 + 9",
         [&] {
             // The first read ends inside the length field, so the splitter can't know the frame's
             // size yet and must keep all 3 bytes.
             return Feed(&PacketOperate::SplitPacket, {Bytes(empty10_5.begin(), empty10_5.begin() + 3),
                                                       Bytes(empty10_5.begin() + 3, empty10_5.end())});
         },
         "pending [0C 00 00] / [0A 00 05 00 00 00 00 00] pending []"},
        {"a complete length field with an incomplete body",
         [&] {
             // After 13 bytes the length 15 is known but 2 bytes are still to come. Pending keeps
             // the frame from its length field on, so the next call can start reading it from the
             // beginning again.
             return Feed(&PacketOperate::SplitPacket, {Bytes(frame101_2.begin(), frame101_2.begin() + 13),
                                                       Bytes(frame101_2.begin() + 13, frame101_2.end())});
         },
         "pending [0F 00 00 00 65 00 02 00 03 00 00 00 AA] / [65 00 02 00 03 00 00 00 AA BB CC] pending []"},
        {"a whole frame and the start of the next",
         [&] {
             // The read holds 12 + 2 bytes: the whole frame comes out at once, and only the 2
             // bytes after it wait.
             Bytes read = empty10_5;
             read.insert(read.end(), frame101_2.begin(), frame101_2.begin() + 2);
             return Feed(&PacketOperate::SplitPacket,
                         {read, Bytes(frame101_2.begin() + 2, frame101_2.end())});
         },
         "[0A 00 05 00 00 00 00 00] pending [0F 00] / [65 00 02 00 03 00 00 00 AA BB CC] pending []"},
        {"AnalyticalPacket",
         [] {
             // Content starts at the commands: main 0A 00 = 10, sub 05 00 = 5, body length 02 00
             // 00 00 = 2, then two body bytes. No byte of it supplies the token, which shows as 0.
             return Decode({0x0A, 0, 0x05, 0, 0x02, 0, 0, 0, 0x11, 0x22});
         },
         "main 10 sub 5 token 0 HeadLen 2 body [11 22]"},
        {"a body-length field shorter than the body",
         [] {
             // The field decides how much becomes the body: 3 of the 5 bytes are taken and the
             // last two are left out without an error. The opposite case, a field larger than what
             // follows, is refused in a later test.
             return Decode({0x0A, 0, 0x05, 0, 0x03, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55});
         },
         "main 10 sub 5 token 0 HeadLen 3 body [11 22 33]"},
        {"commands read unsigned",
         [] {
             // The bytes 00 80 are 0x8000, read as 32768 and not as -32768. Packet takes negative
             // commands, so a -1 written there comes back as 65535.
             return Decode({0xFF, 0xFF, 0x00, 0x80, 0, 0, 0, 0});
         },
         "main 65535 sub 32768 token 0 HeadLen 0 body []"},
        {"SplitPacketNew keeps a frame 1 byte short",
         [] {
             // This form has two leading bytes, then a 2-byte little-endian length that counts the
             // whole frame, and it hands out frames with that header still on. The second frame
             // declares 9 bytes and has 8, so it waits for the final 5.
             return Feed(&PacketOperate::SplitPacketNew,
                         {{0xA1, 0xB2, 0x06, 0, 0xCC, 0xDD, 0xA1, 0xB2, 0x09, 0, 1, 2, 3, 4}, {5}});
         },
         "[A1 B2 06 00 CC DD] pending [A1 B2 09 00 01 02 03 04] / [A1 B2 09 00 01 02 03 04 05] pending []"},
        {"SplitPacketNew keeps a frame 4 bytes short",
         [] {
             // The header alone is complete here. Its length 8 includes those 4 bytes, so exactly
             // 4 more finish the frame.
             return Feed(&PacketOperate::SplitPacketNew, {{0xA1, 0xB2, 0x08, 0}, {1, 2, 3, 4}});
         },
         "pending [A1 B2 08 00] / [A1 B2 08 00 01 02 03 04] pending []"},
        {"packSplit in one call",
         [] {
             // The first byte counts the prefix after it, whose first 4 bytes are the
             // little-endian payload length. Prefix 4 and length 3 make a frame of 1 + 4 + 3 = 8
             // bytes, of which only the payload is handed out.
             return StickPack({{0x04, 0x03, 0, 0, 0, 0x41, 0x42, 0x43}});
         },
         "[41 42 43]"},
        {"packSplit over two calls",
         [] {
             // The cut falls inside the 4-byte payload length, so the deal must remember part of a
             // number between calls.
             return StickPack({{0x04, 0x03, 0}, {0, 0, 0x41, 0x42, 0x43}});
         },
         "- / [41 42 43]"},
        {"packSplit skips the prefix past the length",
         [] {
             // A prefix of 6 has 2 bytes beyond the payload length; both 77 are passed over, and
             // the payload 41 42 starts after them.
             return StickPack({{0x06, 0x02, 0, 0, 0, 0x77, 0x77, 0x41}, {0x42}});
         },
         "- / [41 42]"},
        {"packSplit of an empty payload",
         [] {
             // A payload length of 0 completes the frame as soon as the prefix is in, and the out
             // array is emptied, as opposed to being left untouched when no frame completes.
             return StickPack({{0x04, 0, 0, 0, 0}});
         },
         "[]"},
        {"PackXor once",
         [] {
             return Xor({0, 1, 2, 3}, 4, "ab", 1);
         },
         "61 63 63 61"},
        {"PackXor twice restores the bytes",
         [] {
             return Xor({0, 1, 2, 3}, 4, "ab", 2);
         },
         "00 01 02 03"},
        {"PackXor leaves the bytes from len on",
         [] {
             return Xor({0, 1, 2, 3}, 2, "ab", 1);
         },
         "61 63 02 03"},
        {"Check2ByteArrIsTheSame",
         [] {
             // Covers two empty arrays, equal ones, one that is a prefix of the other, and equal
             // sizes with a different last byte, so neither size nor a common start is enough to
             // count as the same.
             return fmt::format("{} {} {} {}", PacketOperate::Check2ByteArrIsTheSame(Bytes{}, Bytes{}),
                                PacketOperate::Check2ByteArrIsTheSame(Bytes{1, 2}, Bytes{1, 2}),
                                PacketOperate::Check2ByteArrIsTheSame(Bytes{1, 2}, Bytes{1, 2, 3}),
                                PacketOperate::Check2ByteArrIsTheSame(Bytes{1, 2}, Bytes{1, 3}));
         },
         "true true false false"},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.expected);
    }
}

// Sets the maximum frame length for one test.
class MaxFrame {
public:
    // The old limit is read in the initializer, before the body changes it; the other way round,
    // the destructor would restore the new one.
    explicit MaxFrame(int32_t length) : _saved(PacketOperate::MaxFrameLength()) {
        EXPECT_TRUE(PacketOperate::SetMaxFrameLength(length));
    }
    // Restoring here also covers a test that leaves early through a failed ASSERT, so the limit
    // can't leak into later tests of the process.
    ~MaxFrame() { PacketOperate::SetMaxFrameLength(_saved); }
    // A copy would restore the limit a second time, at whatever moment it went out of scope.
    MaxFrame(const MaxFrame&) = delete;
    MaxFrame& operator=(const MaxFrame&) = delete;

private:
    int32_t _saved;
};

// Fixture for input that is meant to be refused. Echo is off while a test runs, since the warnings
// are expected, and the captured lines are what the tests compare.
class PacketCodecMalformedTest : public ::testing::Test {
protected:
    PacketCodecMalformedTest() { Log::SetEcho(false); }
    ~PacketCodecMalformedTest() override { Log::SetEcho(true); }
    LogCapture log;
};

// One refused read. The pending bytes are part of the case because a bad length may be spread over
// old and new bytes: 05 00 pending and 00 80 read join to 0x80000005, which is -2147483643.
struct MalformedCase {
    const char* name;
    Splitter split;
    Bytes pending;
    Bytes read;
    const char* error;
};

TEST_F(PacketCodecMalformedTest, SplittersDropEverythingPendingAtABadLengthAndGoOn) {
    const MalformedCase cases[] = {
        {"length 3 after a whole frame",
         &PacketOperate::SplitPacket,
         {},
         {8, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0, 0},
         "SplitPacket: frame length 3 is below 4"},
        {"length 0",
         &PacketOperate::SplitPacket,
         {},
         {0, 0, 0, 0, 9, 9},
         "SplitPacket: frame length 0 is below 4"},
        {"negative length across pending and read",
         &PacketOperate::SplitPacket,
         {0x05, 0},
         {0, 0x80},
         "SplitPacket: frame length -2147483643 is below 4"},
        {"length one above the maximum",
         &PacketOperate::SplitPacket,
         {},
         {0x01, 0, 0, 0x01},
         "SplitPacket: frame length 16777217 is above the maximum 16777216"},
        {"largest length",
         &PacketOperate::SplitPacket,
         {0x0C, 0, 0},
         {0, 1, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},
         "SplitPacket: frame length 2147483647 is above the maximum 16777216"},
        {"new form: length 0, which would never advance",
         &PacketOperate::SplitPacketNew,
         {},
         {1, 2, 0, 0, 5},
         "SplitPacketNew: frame length 0 is below 4"},
        {"new form: length 3 after a whole frame",
         &PacketOperate::SplitPacketNew,
         {},
         {1, 2, 4, 0, 1, 2, 3, 0},
         "SplitPacketNew: frame length 3 is below 4"},
        {"new form: negative length",
         &PacketOperate::SplitPacketNew,
         {1, 2},
         {0xFF, 0xFF},
         "SplitPacketNew: frame length -1 is below 4"},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture spans all cases of the test, so lines of earlier cases must go before one
        // exact warning can be expected.
        log.lines.clear();
        // The splitter changes its pending array, so it works on a copy of the constant row.
        Bytes pending = c.pending;
        const CodecResult<std::vector<Bytes>> cut = c.split(c.read, pending);
        EXPECT_EQ(cut.error, c.error);
        EXPECT_TRUE(cut.value.empty()) << "no frame of a malformed read is handed out";
        EXPECT_TRUE(pending.empty());
        // Comparing the whole list proves that exactly one warning was logged and that it has the
        // same text as the returned error.
        EXPECT_EQ(log.Of(LogType::Warning), std::vector<std::string>{c.error});

        // The two forms frame differently, so each gets its own good frame of 5 bytes: a 4-byte
        // length and 1 byte, or two leading bytes, a 2-byte length and 1 byte.
        const Bytes next =
            c.split == &PacketOperate::SplitPacket ? Bytes{5, 0, 0, 0, 0x42} : Bytes{7, 7, 5, 0, 0x42};
        const CodecResult<std::vector<Bytes>> after = c.split(next, pending);
        EXPECT_TRUE(after.Ok());
        EXPECT_EQ(after.value.size(), 1u) << "the stream goes on with the next read";
    }
}

TEST_F(PacketCodecMalformedTest, DeclaredLengthsNeverSizeABuffer) {
    // A length at the maximum is well formed and waits; the pending array
    // holds what arrived, not what the length promises.
    Bytes pending;
    // 00 00 00 01 is 0x01000000 = 16777216, exactly the default maximum. Only a greater length is
    // refused, so this is a valid start of a frame with 5 bytes held.
    EXPECT_TRUE(PacketOperate::SplitPacket(Bytes{0, 0, 0, 0x01, 0x11}, pending).Ok());
    EXPECT_EQ(pending.size(), 5u);
    EXPECT_LT(pending.capacity(), 1024u);

    StickPackDeal deal;
    Bytes payload;
    // The whole frame is what gets compared with the limit: 1 + 4 + 16777211 = 16777216 still
    // fits. Just the 2 payload bytes that arrived need room.
    EXPECT_TRUE(deal.packSplit(Bytes{4, 0xFB, 0xFF, 0xFF, 0x00, 0x11, 0x22}, payload).Ok());  // 16 MiB - 5
    EXPECT_LT(deal.HeldBytes(), 1024u);

    // Declared after the checks above, which depend on the default maximum. From here to the end
    // of the test the limit is 64.
    const MaxFrame max(64);
    pending.clear();
    EXPECT_TRUE(PacketOperate::SplitPacketNew(Bytes{1, 2, 64, 0}, pending).Ok());
    EXPECT_EQ(pending.size(), 4u);
    pending.clear();
    // 64 was accepted and 65 is refused, which pins the limit as inclusive.
    EXPECT_EQ(PacketOperate::SplitPacketNew(Bytes{1, 2, 65, 0}, pending).error,
              "SplitPacketNew: frame length 65 is above the maximum 64");
    EXPECT_TRUE(pending.empty());
    // A payload of 60 alone would fit in 64; with the 5 bytes in front of it the frame is 65. A
    // temporary deal is used because the one above is still in the middle of a frame.
    EXPECT_EQ(StickPackDeal().packSplit(Bytes{4, 60, 0, 0, 0}, payload).error,
              "StickPackDeal packSplit: frame length 65 is above the maximum 64");

    // A frame can't be shorter than its 4 header bytes, so a maximum of 3 is refused and the limit
    // in force stays.
    EXPECT_FALSE(PacketOperate::SetMaxFrameLength(3));
    EXPECT_EQ(PacketOperate::MaxFrameLength(), 64);
}

TEST_F(PacketCodecMalformedTest, StickPackDealDropsAMalformedFrameAndStartsAfresh) {
    const struct {
        const char* name;
        Bytes read;
        const char* error;
    } cases[] = {
        {"prefix below 4",
         {2, 1, 0, 0, 0, 0x41},
         "StickPackDeal packSplit: length prefix of 2 bytes is below 4"},
        {"prefix 0", {0}, "StickPackDeal packSplit: length prefix of 0 bytes is below 4"},
        {"negative payload",
         {4, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2},
         "StickPackDeal packSplit: payload length -1 is negative"},
        {"payload beyond the maximum",
         {4, 0xFF, 0xFF, 0xFF, 0x7F},
         "StickPackDeal packSplit: frame length 2147483652 is above the maximum 16777216"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        StickPackDeal deal;
        Bytes payload{0xEE};
        // The bad frame follows the tail of a whole one, so it is met from pending bytes.
        Bytes read{4, 1, 0, 0, 0, 0x30};
        // One call completes at most one frame, so the first call returns 0x30 and leaves the bad
        // bytes held without having reported them.
        read.insert(read.end(), c.read.begin(), c.read.end());
        ASSERT_TRUE(deal.packSplit(read, payload).value);
        EXPECT_EQ(payload, Bytes{0x30});

        // An empty read adds nothing but still lets the deal work through the bytes it holds,
        // which is how the bad frame is met here.
        const CodecResult<bool> bad = deal.packSplit({}, payload);
        EXPECT_EQ(bad.error, c.error);
        EXPECT_FALSE(bad.value);
        EXPECT_EQ(payload, Bytes{0x30}) << "the out array is left as it was";
        EXPECT_EQ(deal.HeldBytes(), 0u);
        EXPECT_EQ(log.Of(LogType::Warning), std::vector<std::string>{c.error});

        EXPECT_TRUE(deal.packSplit({}, payload).Ok()) << "the dropped bytes are not met again";
        // After a refusal the deal reads the next byte as the start of a new frame, so a sender
        // has to resume at a frame boundary.
        ASSERT_TRUE(deal.packSplit(Bytes{4, 1, 0, 0, 0, 0x31}, payload).value);
        EXPECT_EQ(payload, Bytes{0x31});
    }
}

TEST(PacketCodecTest, StickPackDealCompletesOneFramePerCall) {
    StickPackDeal deal;
    Bytes payload;
    // Frames with payloads of 1, 2 and 3 bytes; the third is one byte short.
    const Bytes threeFrames{4, 1, 0, 0, 0, 'a', 4, 2, 0, 0, 0, 'b', 'b', 4, 3, 0, 0, 0, 'c', 'c'};
    std::vector<Bytes> payloads;
    // Only the first pass feeds data. Clearing read afterwards makes later calls draw on held
    // bytes, and the loop ends at the call that completes nothing, which leaves the third frame
    // unfinished.
    for (Bytes read = threeFrames; deal.packSplit(read, payload).value; read.clear())
        payloads.push_back(payload);
    EXPECT_EQ(payloads, (std::vector<Bytes>{{'a'}, {'b', 'b'}}));
    ASSERT_TRUE(deal.packSplit(Bytes{'c'}, payload).value) << "the third frame waited for its last byte";
    EXPECT_EQ(payload, (Bytes{'c', 'c', 'c'}));

    // A long payload over many small reads grows with what arrives.
    Bytes frame{4, 0xE8, 0x03, 0, 0};  // 1000 bytes
    for (int i = 0; i < 1000; ++i) frame.push_back(static_cast<uint8_t>(i));
    int completed = 0;
    for (size_t at = 0; at < frame.size(); at += 7) {
        const std::span<const uint8_t> read =
            std::span<const uint8_t>(frame).subspan(at, std::min<size_t>(7, frame.size() - at));
        completed += deal.packSplit(read, payload).value;
        // After 143 reads, 143 * 7 = 1001 bytes have arrived. A deal that held the whole frame,
        // prefix included, would exceed 1000 here.
        EXPECT_LE(deal.HeldBytes(), 1000u);
    }
    // The results are added up as 0 or 1, so this proves that the frame completes once and not on
    // any earlier read.
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(payload, Bytes(frame.begin() + 5, frame.end()));
}

TEST(PacketCodecTest, SplitPacketJoinsAFrameOverManyReads) {
    Bytes body(1000);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
    Bytes stream = PacketOperate::Packet(0, 0, {});     // its big-endian 0 reads the same either way
    const Bytes content{1, 0, 2, 0, 0xE8, 0x03, 0, 0};  // body length 1000, little-endian
    // 0x03F4 = 1012 = 4 + 8 + 1000. The frame is put together by hand because AnalyticalPacket
    // needs the little-endian body length in content.
    Bytes frame{0xF4, 0x03, 0, 0};                      // 1012
    frame.insert(frame.end(), content.begin(), content.end());
    frame.insert(frame.end(), body.begin(), body.end());
    stream.insert(stream.end(), frame.begin(), frame.end());

    Bytes pending;
    std::vector<Bytes> frames;
    // Reads of 13 don't line up with the frames: the first one holds the whole 12-byte frame and 1
    // byte of the next, and the 1024 bytes take 79 reads.
    for (size_t at = 0; at < stream.size(); at += 13) {
        const auto read =
            std::span<const uint8_t>(stream).subspan(at, std::min<size_t>(13, stream.size() - at));
        CodecResult<std::vector<Bytes>> cut = PacketOperate::SplitPacket(read, pending);
        ASSERT_TRUE(cut.Ok());
        for (Bytes& f : cut.value) frames.push_back(std::move(f));
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(pending.empty());
    const CodecResult<std::shared_ptr<PacketObject>> decoded = PacketOperate::AnalyticalPacket(frames[1]);
    ASSERT_TRUE(decoded.Ok());
    EXPECT_EQ(decoded.value->Body, body);

    // A read that views the pending array itself is joined as a copy.
    pending = {4, 0, 0};
    // The view is the single byte 0, so the joined bytes are 4 0 0 0: a frame of only its length,
    // with empty content. Appending straight from the view would be unsound, since growing a
    // vector can move the storage the view points into.
    const CodecResult<std::vector<Bytes>> self =
        PacketOperate::SplitPacket(std::span(pending).subspan(1, 1), pending);
    EXPECT_EQ(self.value, std::vector<Bytes>{Bytes{}});
    EXPECT_TRUE(pending.empty());
}

TEST_F(PacketCodecMalformedTest, AnalyticalPacketRefusesContentsItsLengthDoesNotFit) {
    const struct {
        Bytes content;
        const char* error;
    } cases[] = {
        {{}, "AnalyticalPacket: content of 0 bytes is shorter than its 8-byte header"},
        {{1, 0, 2, 0, 0, 0, 0}, "AnalyticalPacket: content of 7 bytes is shorter than its 8-byte header"},
        {{1, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9}, "AnalyticalPacket: body length -1 is negative"},
        {{1, 0, 2, 0, 3, 0, 0, 0, 9, 9},
         "AnalyticalPacket: body length 3 exceeds the 2 bytes after the header"},
    };
    // Each refusal must give a null object together with the error, so callers have to check Ok()
    // before they dereference the value.
    for (const auto& c : cases) {
        log.lines.clear();
        const CodecResult<std::shared_ptr<PacketObject>> decoded = PacketOperate::AnalyticalPacket(c.content);
        EXPECT_EQ(decoded.error, c.error);
        EXPECT_EQ(decoded.value, nullptr);
        EXPECT_EQ(log.Of(LogType::Warning), std::vector<std::string>{c.error});
    }
}

// Structural equality (Value's own == compares lists and maps by identity).
bool SameValue(const Value& a, const Value& b) {
    // Kinds are compared first, so the accessors below are used only when both sides are of that
    // kind.
    if (a.GetKind() != b.GetKind()) return false;
    if (a.IsList()) {
        if (a.AsList().size() != b.AsList().size()) return false;
        for (size_t i = 0; i < a.AsList().size(); ++i)
            if (!SameValue(a.AsList()[i], b.AsList()[i])) return false;
        return true;
    }
    if (a.IsMap()) {
        // With equal sizes and unique keys, finding every key of a in b proves the key sets equal,
        // so no second pass from b to a is needed. The recursion needs finite values; a list
        // holding itself would never end.
        if (a.AsMap().size() != b.AsMap().size()) return false;
        for (const auto& [key, item] : a.AsMap())
            if (!b.AsMap().contains(key) || !SameValue(item, b.AsMap().at(key))) return false;
        return true;
    }
    return a == b;
}

TEST(PacketCodecTest, SerializerObjectRoundTripsPlainValues) {
    // The integers sit around MessagePack's size steps: 127 still fits in one byte, 128 and -33
    // don't, 70000 needs more than 16 bits, and the two limits need all 64. The text is given an
    // explicit length of 5 because it holds a zero byte, where a plain C string would end.
    const Value value = Value::MakeMap({
        {"nil", Value()},
        {"yes", Value(true)},
        {"no", Value(false)},
        {"ints", Value::MakeList({Value(0), Value(-1), Value(127), Value(128), Value(-33), Value(70000),
                                  Value(std::numeric_limits<int64_t>::min()),
                                  Value(std::numeric_limits<int64_t>::max())})},
        {"floats", Value::MakeList({Value(0.5), Value(-1e300), Value(3.0)})},
        {"text", Value(std::string("牌\0x", 5))},
        {"bytes", Value(Bytes{0, 0xFF, 0x10})},
        {"nested", Value::MakeList({Value::MakeMap({{"", Value::MakeList()}}), Value::MakeMap()})},
    });
    const CodecResult<Bytes> packed = SerializerObject::SerializeBinary(value);
    ASSERT_TRUE(packed.Ok()) << packed.error;
    const CodecResult<Value> back = SerializerObject::DeserializeBinary(packed.value);
    ASSERT_TRUE(back.Ok()) << back.error;
    EXPECT_TRUE(SameValue(back.value, value)) << back.value.ToString();
    // Checked by kind, because 3.0 could otherwise come back as the integer 3.
    EXPECT_TRUE(back.value.Get("floats").At(2).IsFloat()) << "a whole float stays a float";
    EXPECT_TRUE(back.value.Get("bytes").IsBytes()) << "bytes stay bytes, not text";

    // Plain MessagePack, readable by any other implementation.
    const Value small = Value::MakeMap({{"a", Value::MakeList({Value(1), Value(true), Value("x")})}});
    EXPECT_EQ(Hex(SerializerObject::SerializeBinary(small).value), "81 A1 61 93 01 C3 A1 78");
    EXPECT_EQ(Hex(SerializerObject::SerializeBinary(Value(1.0)).value), "CB 3F F0 00 00 00 00 00 00");
}

TEST_F(PacketCodecMalformedTest, SerializerObjectRefusesWhatIsNotPlainData) {
    const Value cycle = Value::MakeList();
    // Lists are shared by handle, so this makes the list its own first item and gives it endless
    // depth. The serializer stops it through its nesting limit.
    cycle.AsList().push_back(cycle);
    const struct {
        const char* name;
        Value value;
        const char* error;
    } refused[] = {
        {"record", Value(std::make_shared<PacketObject>()),
         "SerializeBinary: a value of kind record cannot be serialized"},
        {"callable", Value::MakeList({Value::FromFunction([](std::span<const Value>) { return Value(); })}),
         "SerializeBinary: a value of kind function cannot be serialized"},
        {"list holding itself", cycle, "SerializeBinary: values nest deeper than 64"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const CodecResult<Bytes> packed = SerializerObject::SerializeBinary(c.value);
        EXPECT_EQ(packed.error, c.error);
        EXPECT_TRUE(packed.value.empty());
    }
    // Has to wait until the loop is done, because the copy in refused is the same list and would
    // no longer be nested.
    cycle.AsList().clear();  // lets the list go

    // 100 levels are well past the limit of 64. The parentheses matter: braces would make an array
    // of the two bytes 100 and 0x91.
    Bytes deep(100, 0x91);  // a list in a list in ... a nil
    deep.push_back(0xC0);
    const struct {
        const char* name;
        Bytes data;
        const char* error;
    } unreadable[] = {
        {"nothing", {}, "DeserializeBinary: the data ends inside a value"},
        {"a list declaring 2^32 - 1 items",
         {0xDD, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0},
         "DeserializeBinary: the data ends inside a value"},
        {"trailing bytes", {0xC0, 0xC0}, "DeserializeBinary: 1 bytes follow the value"},
        {"integer key", {0x81, 0x01, 0x02}, "DeserializeBinary: map keys must be strings"},
        {"list key", {0x81, 0x90, 0x02}, "DeserializeBinary: map keys must be strings"},
        {"duplicate key",
         {0x82, 0xA1, 0x61, 0x01, 0xA1, 0x61, 0x02},
         "DeserializeBinary: map key \"a\" appears twice"},
        {"uint64 beyond int64",
         {0xCF, 0x80, 0, 0, 0, 0, 0, 0, 0},
         "DeserializeBinary: integer 9223372036854775808 does not fit in 64 signed bits"},
        {"extension type", {0xD4, 0x01, 0x00}, "DeserializeBinary: extension types are not supported"},
        {"reserved byte", {0x91, 0xC1}, "DeserializeBinary: no MessagePack value at byte 1"},
        {"deep nesting", deep, "DeserializeBinary: values nest deeper than 64"},
    };
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        // Failures must leave a nil value and log the error once. The list that declares 2^32 - 1
        // items fails because the data runs out, and the 2^63 integer is refused and not wrapped
        // to a negative one.
        const CodecResult<Value> back = SerializerObject::DeserializeBinary(c.data);
        EXPECT_EQ(back.error, c.error);
        EXPECT_TRUE(back.value.IsNil());
        EXPECT_EQ(log.Of(LogType::Warning), std::vector<std::string>{c.error});
    }
}

TEST_F(PacketCodecMalformedTest, ThePassPhraseIsASettingThatIsNeverLogged) {
    // Kept so that the setting can be put back at the end, as it is shared by the whole process.
    const std::string saved = SerializerObject::Passwd();
    ASSERT_EQ(saved.size(), 32u);
    const Bytes plain{'v', 'e', 'r', 's', 'i', 'o', 'n', 0, 1, 2};
    Bytes expected = plain;
    // Builds the expected bytes with the plain scramble over the full length, which pins
    // Decryption as PackXor with the current pass phrase. XOR undoes itself, so applying
    // Decryption twice must give plain again.
    SerializerObject::PackXor(expected, static_cast<int>(expected.size()), saved);
    EXPECT_EQ(SerializerObject::Decryption(plain), expected);
    EXPECT_EQ(SerializerObject::Decryption(SerializerObject::Decryption(plain)), plain);

    const std::string other = "0123456789abcdefghijklmnopqrstuv";
    const std::string tooShort = "0123456789abcdefghijklmnopqrstu";
    // 31 characters and a newline make the required 32, so it is the control character and not the
    // size that gets this one refused.
    const std::string control = "0123456789abcdefghijklmnopqrstu\n";
    EXPECT_FALSE(SerializerObject::SetPasswd(tooShort));
    EXPECT_FALSE(SerializerObject::SetPasswd(control));
    EXPECT_EQ(SerializerObject::Passwd(), saved);
    // Both refused phrases begin with these digits, so finding them in a message would mean that
    // part of a phrase was logged.
    for (const LogCapture::Line& line : log.lines)
        EXPECT_EQ(line.message.find("0123456789"), std::string::npos);

    ASSERT_TRUE(SerializerObject::SetPasswd(other));
    // Shows that the new phrase is in force from its first character: '0' ^ '0' is 0, and the
    // second byte is scrambled with '1'.
    EXPECT_EQ(SerializerObject::Decryption(Bytes{'0', 'b'}), (Bytes{0, 'b' ^ '1'}));
    ASSERT_TRUE(SerializerObject::SetPasswd(saved));

    Bytes data{1, 2, 3};
    // Refused are an empty key, a length beyond the 3 bytes of data and a negative length.
    EXPECT_FALSE(SerializerObject::PackXor(data, 3, ""));
    EXPECT_FALSE(SerializerObject::PackXor(data, 4, "ab"));
    EXPECT_FALSE(SerializerObject::PackXor(data, -1, "ab"));
    EXPECT_EQ(data, (Bytes{1, 2, 3})) << "a refused scramble changes nothing";
}

TEST(PacketCodecTest, ScriptsReachTheCodecByName) {
    const TypeInfo* packet = TypeRegistry::Instance().Find("PacketOperate");
    const TypeInfo* stick = TypeRegistry::Instance().Find("StickPackDeal");
    const TypeInfo* serializer = TypeRegistry::Instance().Find("SerializerObject");
    // The pointers are used without further checks below, so a missing type has to stop the test
    // here.
    ASSERT_TRUE(packet && stick && serializer);
    ASSERT_NE(TypeRegistry::Instance().Find("PacketObject"), nullptr);

    // SplitPacket answers frames and the pending bytes in a map.
    const Value split[] = {Value(Bytes{12, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 6, 0}), Value()};
    const Outcome cut = packet->Invoke(nullptr, "SplitPacket", split);
    ASSERT_TRUE(cut.Ok()) << cut.error;
    ASSERT_EQ(cut.value.Get("frames").AsList().size(), 1u);
    EXPECT_EQ(cut.value.Get("untreatedByteArr").AsBytes(), (Bytes{6, 0}));

    const Value content[] = {cut.value.Get("frames").At(0), Value()};
    const Outcome decoded = packet->Invoke(nullptr, "AnalyticalPacket", content);
    ASSERT_TRUE(decoded.Ok()) << decoded.error;
    // Fields are read through the record's own type information, the way they are reached by name,
    // and not through the C++ struct.
    const TypeInfo& record = decoded.value.AsRecord()->GetType();
    EXPECT_EQ(record.Get(decoded.value.AsObject(), "SubCommand").value, Value(2));
    EXPECT_EQ(record.Get(decoded.value.AsObject(), "HeadLen").value, Value(0));

    // packSplit needs an instance to hold bytes between calls, so one is made through New and
    // passed to Invoke; the other calls here pass a null object.
    const Outcome deal = stick->Invoke(nullptr, "New", {});
    ASSERT_TRUE(deal.Ok()) << deal.error;
    const Value bytes[] = {Value(Bytes{4, 1, 0, 0, 0, 0x5A})};
    // Called by name, packSplit returns the payload as its value, where the C++ form fills an out
    // array and returns a bool.
    EXPECT_EQ(stick->Invoke(deal.value.AsObject(), "packSplit", bytes).value.AsBytes(), Bytes{0x5A});

    const Value scramble[] = {Value(Bytes{0, 1}), Value(2), Value("ab")};
    EXPECT_EQ(serializer->Invoke(nullptr, "PackXor", scramble).value.AsBytes(), (Bytes{0x61, 0x63}));
    EXPECT_FALSE(serializer->Get(nullptr, "Passwd").Ok()) << "the pass phrase stays native";
}

}  // namespace
}  // namespace cs::test

namespace cs::test {

// The view form cuts every stream as the array form does, whatever the reads,
// and hands out nothing of a malformed read; pending bytes that already hold
// whole frames (a script's own array) are cut with the read.
TEST(PacketCodecTest, SplitPacketViewsCutsAsSplitPacketDoes) {
    Bytes stream;
    for (uint8_t i = 0; i < 5; ++i) {
        // Body sizes are 0, 97, 194, 291 and 388, so the frames take 12, 109, 206, 303 and 400
        // bytes, 1030 in all. Packet's big-endian body length has no effect here, because
        // splitting looks only at the leading length.
        const Bytes frame = PacketOperate::Packet(i, 0, Bytes(i * 97u, i));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    // Sizes 1 and 3 break up the length field, 4 ends right after the first one, 13 runs over a
    // frame's end, and 100000 delivers everything in a single read.
    for (size_t readSize : {1u, 3u, 4u, 13u, 100u, 1000u, 100000u}) {
        SCOPED_TRACE(readSize);
        Bytes arrayPending, viewPending;
        std::vector<Bytes> arrays, views;
        for (size_t at = 0; at < stream.size(); at += readSize) {
            const auto read =
                std::span<const uint8_t>(stream).subspan(at, std::min(readSize, stream.size() - at));
            CodecResult<std::vector<Bytes>> cut = PacketOperate::SplitPacket(read, arrayPending);
            ASSERT_TRUE(cut.Ok());
            arrays.insert(arrays.end(), cut.value.begin(), cut.value.end());
            // The callback copies each view, because the pending array changes with later reads
            // and the frames are compared only after the last one.
            const CodecResult<size_t> viewed = PacketOperate::SplitPacketViews(
                read, viewPending,
                [&](std::span<const uint8_t> f) { views.emplace_back(f.begin(), f.end()); });
            ASSERT_TRUE(viewed.Ok());
            EXPECT_EQ(viewPending, arrayPending);
        }
        EXPECT_EQ(arrays.size(), 5u);
        EXPECT_EQ(views, arrays);
    }

    // A complete frame, then a malformed length, in one read after a straddling frame.
    Bytes pending(stream.begin(), stream.begin() + 5);
    // The 5 pending bytes and these 7 complete the first frame, and a length of 2 comes right
    // after it.
    Bytes read(stream.begin() + 5, stream.begin() + 12);
    read.insert(read.end(), {2, 0, 0, 0});
    int handed = 0;
    const CodecResult<size_t> bad =
        PacketOperate::SplitPacketViews(read, pending, [&](std::span<const uint8_t>) { ++handed; });
    EXPECT_EQ(bad.error, "SplitPacket: frame length 2 is below 4");
    // The good frame must not reach the callback either, so all lengths of a read have to be
    // checked before the first frame is handed out.
    EXPECT_EQ(handed, 0);
    EXPECT_TRUE(pending.empty());

    // Pending bytes holding two whole frames and the start of a third.
    pending.assign(stream.begin(), stream.begin() + 12 + 109 + 3);
    std::vector<Bytes> fromPending;
    const CodecResult<size_t> joined = PacketOperate::SplitPacketViews(
        std::span<const uint8_t>(stream).subspan(12 + 109 + 3, 10), pending,
        [&](std::span<const uint8_t> f) { fromPending.emplace_back(f.begin(), f.end()); });
    ASSERT_TRUE(joined.Ok());
    ASSERT_EQ(fromPending.size(), 2u);
    // Skips the 4 length bytes of the second frame, since a view covers only the content.
    EXPECT_EQ(fromPending[1], Bytes(stream.begin() + 12 + 4, stream.begin() + 12 + 109));
    // The third frame is 206 bytes long and has only 3 + 10 = 13 so far, so those stay pending,
    // starting at its own length field.
    EXPECT_EQ(pending, Bytes(stream.begin() + 12 + 109, stream.begin() + 12 + 109 + 13));
}

}  // namespace cs::test
