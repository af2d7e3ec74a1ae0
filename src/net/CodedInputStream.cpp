/*
 * Reads protocol-buffer values one after another from a byte buffer that the stream owns. The
 * typed readers are thin casts or decoders over a few raw reads (varint, little-endian, byte
 * span), and these raw reads turn a failure into an exception. The current limit is held twice, in
 * _limit and inside libprotobuf's _in, so PushLimit and PopLimit must change both together.
 * ReadTag leaves its tag in _lastTag, from which SkipLastField learns what to skip; groups are
 * skipped by SkipField and SkipGroup calling each other. Error paths look at the buffer again from
 * a position saved before the read.
 */
#include "net/CodedInputStream.h"

#include <fmt/format.h>

#include <bit>
#include <limits>

#include "engine/Reflect.h"

namespace cs {

namespace {

// The low three bits of a tag. They can also hold 6 and 7, which have no name here and end in
// SkipField's default case.
enum WireType : uint32_t {
    kVarint = 0,
    kFixed64 = 1,
    kLengthDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5
};

// Tag 26, for example, is 3 << 3 | 2: field 3, length-delimited.
constexpr uint32_t FieldOf(uint32_t tag) {
    return tag >> 3;
}
constexpr uint32_t WireTypeOf(uint32_t tag) {
    return tag & 7;
}

// Undoes zigzag, where even numbers stand for 0, 1, 2... and odd ones for -1, -2... The low bit
// becomes a mask of all zeros or all ones: 3 gives 1 ^ 0xFFFFFFFF, the bits of -2, and 4 gives 2.
// Unsigned arithmetic keeps the negation well defined.
constexpr uint32_t DecodeZigZag32(uint32_t n) {
    return (n >> 1) ^ (0u - (n & 1));
}
constexpr uint64_t DecodeZigZag64(uint64_t n) {
    return (n >> 1) ^ (uint64_t{0} - (n & 1));
}

constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by
// U+FFFD (the Unicode recommendation, which the C# runtime's decoder follows).
std::string DecodeUtf8(std::span<const uint8_t> bytes) {
    std::string text;
    // Enough for well-formed input; a replacement takes three bytes, so text may still grow past
    // it.
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Continuation bytes needed and the range of the first one (well-formed UTF-8 table).
        size_t need = 0;
        // The narrower ranges below shut out overlong forms, surrogates and values above U+10FFFF
        // at the second byte. A lead that matches no branch (80..C1, F5..FF) keeps need at 0 and
        // is replaced on its own.
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        }
        size_t end = i + 1;
        // Takes continuation bytes while they fit. Only the first one has a special range, so low
        // and high go back to 80..BF after it.
        while (end - i <= need && end < bytes.size() && bytes[end] >= low && bytes[end] <= high) {
            ++end;
            low = 0x80;
            high = 0xBF;
        }
        // A sequence cut short yields one U+FFFD for the bytes accepted so far, and the byte that
        // broke it is decoded afresh. E2 82 41 gives U+FFFD and then "A"; ED A0 80 gives three
        // U+FFFD, because A0 is refused after ED.
        if (need > 0 && end - i == need + 1) {
            text.append(reinterpret_cast<const char*>(bytes.data() + i), end - i);
        } else {
            text += kReplacement;
        }
        i = end;
    }
    return text;
}

// libprotobuf's stream takes its size as an int. This bound also keeps the later casts of
// positions, limits and byte counts to 32 bits from losing anything.
int CheckedSize(const Bytes& buffer) {
    if (buffer.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw InvalidProtocolBufferException(
            fmt::format("CodedInputStream: an input of {} bytes is larger than 2 GiB", buffer.size()));
    return static_cast<int>(buffer.size());
}

}  // namespace

// _in points into _buffer, so _buffer must be declared before it and must not be resized or
// replaced while the stream lives. The size check runs before _in is built.
CodedInputStream::CodedInputStream(Bytes buffer, int recursionLimit)
    : _buffer(std::move(buffer)),
      _in(_buffer.data(), CheckedSize(_buffer)),
      _limit(_buffer.size()),
      _recursionLimit(recursionLimit) {}

// Leaves the recursion limit at its default of 100.
std::shared_ptr<CodedInputStream> CodedInputStream::New(Bytes buffer) {
    return std::make_shared<CodedInputStream>(std::move(buffer));
}

void CodedInputStream::ThrowTruncated() const {
    throw InvalidProtocolBufferException(
        fmt::format("CodedInputStream: the {} ends at byte {} inside a field",
                    _limits.empty() ? "input" : "embedded message", _limit));
}

// The bytes with a continuation bit from `start` on, at most 10 (the longest varint).
size_t CodedInputStream::ContinuedBytes(size_t start) const {
    // Looks at the buffer directly and leaves _in where it is, so it can examine a varint whose
    // read has already failed.
    size_t continued = 0;
    while (continued < kMaxVarintBytes && start + continued < _limit && (_buffer[start + continued] & 0x80))
        ++continued;
    return continued;
}

// True when a byte without the continuation bit comes within 10 bytes and inside the limit, so the
// varint is complete.
bool CodedInputStream::VarintEndsBeforeLimit(size_t start) const {
    const size_t continued = ContinuedBytes(start);
    return continued < kMaxVarintBytes && start + continued < _limit;
}

void CodedInputStream::ThrowBadVarint(size_t start) const {
    if (ContinuedBytes(start) == kMaxVarintBytes)
        throw InvalidProtocolBufferException(
            fmt::format("CodedInputStream: the varint at byte {} is longer than 10 bytes", start));
    ThrowTruncated();
}

uint64_t CodedInputStream::ReadRawVarint64() {
    // Saved first, since a failed read may already have moved _in.
    const size_t start = Pos();
    uint64_t value = 0;
    if (!_in.ReadVarint64(&value)) ThrowBadVarint(start);
    return value;
}

// A 32-bit varint may come sign-extended to 10 bytes (a negative int32): the high bits are dropped.
uint32_t CodedInputStream::ReadRawVarint32() {
    const size_t start = Pos();
    uint32_t value = 0;
    if (!_in.ReadVarint32(&value)) ThrowBadVarint(start);
    return value;
}

uint32_t CodedInputStream::ReadRawLittleEndian32() {
    uint32_t value = 0;
    if (!_in.ReadLittleEndian32(&value)) ThrowTruncated();
    return value;
}

uint64_t CodedInputStream::ReadRawLittleEndian64() {
    uint64_t value = 0;
    if (!_in.ReadLittleEndian64(&value)) ThrowTruncated();
    return value;
}

// The bytes stay in the buffer: a span of it, then skipped.
std::span<const uint8_t> CodedInputStream::ReadRawBytes(size_t count) {
    // Pos() never passes _limit, so the subtraction cannot wrap, whereas adding a huge count to
    // Pos() could. The check comes before the span is formed, and the span stays valid only as
    // long as the stream's buffer.
    if (count > _limit - Pos()) ThrowTruncated();
    const std::span<const uint8_t> bytes(_buffer.data() + Pos(), count);
    if (!_in.Skip(static_cast<int>(count))) ThrowTruncated();
    return bytes;
}

uint32_t CodedInputStream::ReadTag() {
    if (IsAtEnd()) {
        // With the tag cleared, SkipLastField refuses to run after the end was reached.
        _lastTag = 0;
        return 0;
    }
    const size_t start = Pos();
    const uint32_t tag = _in.ReadTagNoLastTag();
    // libprotobuf answers 0 for a tag it cannot read as well as for a zero tag.
    if (tag == 0 && !VarintEndsBeforeLimit(start)) ThrowBadVarint(start);
    if (FieldOf(tag) == 0)
        throw InvalidProtocolBufferException(
            fmt::format("CodedInputStream: the tag at byte {} has field number 0", start));
    // Set only once the tag has passed the checks; a throw above leaves the previous tag in place.
    return _lastTag = tag;
}

int32_t CodedInputStream::ReadInt32() {
    return static_cast<int32_t>(ReadRawVarint32());
}

int64_t CodedInputStream::ReadInt64() {
    return static_cast<int64_t>(ReadRawVarint64());
}

uint32_t CodedInputStream::ReadUInt32() {
    return ReadRawVarint32();
}

uint64_t CodedInputStream::ReadUInt64() {
    return ReadRawVarint64();
}

int32_t CodedInputStream::ReadSInt32() {
    return static_cast<int32_t>(DecodeZigZag32(ReadRawVarint32()));
}

int64_t CodedInputStream::ReadSInt64() {
    return static_cast<int64_t>(DecodeZigZag64(ReadRawVarint64()));
}

uint32_t CodedInputStream::ReadFixed32() {
    return ReadRawLittleEndian32();
}

uint64_t CodedInputStream::ReadFixed64() {
    return ReadRawLittleEndian64();
}

int32_t CodedInputStream::ReadSFixed32() {
    return static_cast<int32_t>(ReadRawLittleEndian32());
}

int64_t CodedInputStream::ReadSFixed64() {
    return static_cast<int64_t>(ReadRawLittleEndian64());
}

bool CodedInputStream::ReadBool() {
    // Reads all 64 bits: a 32-bit read would drop the high half and turn 2^32 into false.
    return ReadRawVarint64() != 0;
}

float CodedInputStream::ReadFloat() {
    return std::bit_cast<float>(ReadRawLittleEndian32());
}

double CodedInputStream::ReadDouble() {
    return std::bit_cast<double>(ReadRawLittleEndian64());
}

std::string CodedInputStream::ReadString() {
    return DecodeUtf8(ReadRawBytes(static_cast<size_t>(ReadLength())));
}

Bytes CodedInputStream::ReadBytes() {
    const std::span<const uint8_t> bytes = ReadRawBytes(static_cast<size_t>(ReadLength()));
    // Copies the bytes out, so the result does not depend on the stream's lifetime.
    return Bytes(bytes.begin(), bytes.end());
}

int32_t CodedInputStream::ReadEnum() {
    return ReadInt32();
}

// Checks the sign only; whether that many bytes are left is checked by ReadRawBytes or PushLimit,
// which take the result. A varint of 4294967295 becomes -1 here and is refused.
int32_t CodedInputStream::ReadLength() {
    const size_t start = Pos();
    const auto length = static_cast<int32_t>(ReadRawVarint32());
    if (length < 0)
        throw InvalidProtocolBufferException(
            fmt::format("CodedInputStream: the length at byte {} is negative ({})", start, length));
    return length;
}

// Call it right after ReadTag, before the value is read, as skipping starts at the current
// position. After a group, _lastTag holds the end-group tag, because SkipGroup reads through
// ReadTag.
void CodedInputStream::SkipLastField() {
    if (_lastTag == 0) throw std::logic_error("CodedInputStream.SkipLastField: no tag was read");
    SkipField(_lastTag, 0);
}

void CodedInputStream::SkipField(uint32_t tag, int groupDepth) {
    switch (WireTypeOf(tag)) {
        case kVarint:
            // Read only to move past it; a malformed varint still throws.
            ReadRawVarint64();
            return;
        case kFixed64:
            ReadRawBytes(8);
            return;
        case kLengthDelimited:
            ReadRawBytes(static_cast<size_t>(ReadLength()));
            return;
        case kStartGroup:
            SkipGroup(tag, groupDepth + 1);
            return;
        case kEndGroup:
            throw InvalidProtocolBufferException(fmt::format(
                "CodedInputStream: end-group tag of field {} without its start group", FieldOf(tag)));
        case kFixed32:
            ReadRawBytes(4);
            return;
        default:
            throw InvalidProtocolBufferException(fmt::format(
                "CodedInputStream: field {} has the invalid wire type {}", FieldOf(tag), WireTypeOf(tag)));
    }
}

// Reads fields until the end-group tag that matches startTag, going through SkipField for each,
// which comes back here for inner groups. The depth check bounds that recursion: with 98 limits
// pushed and a recursion limit of 100, two nested groups pass and the third throws.
void CodedInputStream::SkipGroup(uint32_t startTag, int groupDepth) {
    if (_limits.size() + static_cast<size_t>(groupDepth) > static_cast<size_t>(_recursionLimit))
        throw InvalidProtocolBufferException(
            fmt::format("CodedInputStream: messages and groups nest deeper than {}", _recursionLimit));
    for (;;) {
        const uint32_t tag = ReadTag();
        // ReadTag gives 0 only at the limit, which here means that the group was never closed.
        if (tag == 0) ThrowTruncated();
        if (WireTypeOf(tag) != kEndGroup) {
            SkipField(tag, groupDepth);
            continue;
        }
        if (FieldOf(tag) != FieldOf(startTag))
            throw InvalidProtocolBufferException(
                fmt::format("CodedInputStream: the group of field {} ends with an end-group tag of field {}",
                            FieldOf(startTag), FieldOf(tag)));
        return;
    }
}

// Returns the previous end, not the new one. At byte 12 of a 100-byte input, PushLimit(20) returns
// 100 and reading now stops at byte 32. All checks come before the first change, so a refused
// limit leaves the stream as it was.
int32_t CodedInputStream::PushLimit(int32_t byteLimit) {
    if (byteLimit < 0)
        throw InvalidProtocolBufferException(
            fmt::format("CodedInputStream: a limit of {} bytes is negative", byteLimit));
    // An inner limit may not reach past the one around it.
    if (static_cast<size_t>(byteLimit) > _limit - Pos()) ThrowTruncated();
    if (_limits.size() >= static_cast<size_t>(_recursionLimit))
        throw InvalidProtocolBufferException(
            fmt::format("CodedInputStream: messages and groups nest deeper than {}", _recursionLimit));
    _limits.push_back({_limit, _in.PushLimit(byteLimit)});
    _limit = Pos() + static_cast<size_t>(byteLimit);
    return static_cast<int32_t>(_limits.back().end);
}

// Limits come off in reverse order, each with the value its PushLimit returned. The position does
// not move: bytes left unread in the embedded message are read next under the outer limit, so ask
// ReachedLimit before popping.
void CodedInputStream::PopLimit(int32_t oldLimit) {
    if (_limits.empty() || oldLimit < 0 || _limits.back().end != static_cast<size_t>(oldLimit))
        throw std::logic_error(fmt::format(
            "CodedInputStream.PopLimit({}): not the limit the last PushLimit returned", oldLimit));
    _in.PopLimit(_limits.back().token);
    _limit = _limits.back().end;
    _limits.pop_back();
}

CS_REFLECT(CodedInputStream, "CodedInputStream",
           "Reads protocol-buffer fields from bytes (what a script message's MergeFrom gets)") {
    t.Base<Object>();
    t.StaticMethod("New", [](Bytes buffer) { return New(std::move(buffer)); });
    t.Method("ReadTag", &CodedInputStream::ReadTag);
    t.Method("ReadInt32", &CodedInputStream::ReadInt32);
    t.Method("ReadInt64", &CodedInputStream::ReadInt64);
    t.Method("ReadUInt32", &CodedInputStream::ReadUInt32);
    // Goes through a lambda to cast the result to a signed Int; the 32-bit unsigned readers need
    // no cast, as their values fit.
    t.Method("ReadUInt64", [](CodedInputStream& in) { return static_cast<int64_t>(in.ReadUInt64()); });
    t.Method("ReadSInt32", &CodedInputStream::ReadSInt32);
    t.Method("ReadSInt64", &CodedInputStream::ReadSInt64);
    t.Method("ReadFixed32", &CodedInputStream::ReadFixed32);
    t.Method("ReadFixed64", [](CodedInputStream& in) { return static_cast<int64_t>(in.ReadFixed64()); });
    t.Method("ReadSFixed32", &CodedInputStream::ReadSFixed32);
    t.Method("ReadSFixed64", &CodedInputStream::ReadSFixed64);
    t.Method("ReadBool", &CodedInputStream::ReadBool);
    t.Method("ReadFloat", &CodedInputStream::ReadFloat);
    t.Method("ReadDouble", &CodedInputStream::ReadDouble);
    t.Method("ReadString", &CodedInputStream::ReadString);
    t.Method("ReadBytes", &CodedInputStream::ReadBytes);
    t.Method("ReadEnum", &CodedInputStream::ReadEnum);
    t.Method("ReadLength", &CodedInputStream::ReadLength);
    t.Method("SkipLastField", &CodedInputStream::SkipLastField);
    t.Method("PushLimit", &CodedInputStream::PushLimit);
    t.Method("PopLimit", &CodedInputStream::PopLimit);
    t.Property("IsAtEnd", &CodedInputStream::IsAtEnd);
    t.Property("ReachedLimit", &CodedInputStream::ReachedLimit);
    t.Property("Position", &CodedInputStream::Position);
    t.Property("LastTag", &CodedInputStream::LastTag);
    t.Property("RecursionLimit", &CodedInputStream::RecursionLimit);
}

}  // namespace cs
