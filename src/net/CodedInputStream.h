#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <google/protobuf/io/coded_stream.h>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

// Input that is not the protocol-buffer wire format: a field or length
// running past the end, a varint over 10 bytes, a negative length, a zero
// field number, a bad wire type or group, nesting past the recursion limit.
class InvalidProtocolBufferException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads protocol-buffer fields from a byte array, shaped after the C#
// runtime's CodedInputStream that script messages (MergeFrom(input)) are
// written against: ReadTag, then one Read* per field, or SkipLastField for
// fields the message does not know; nested messages are read inside
// PushLimit(ReadLength()) ... PopLimit(old).
//
// The wire format itself (varints, little-endian fixed values, tags, limits)
// is read by libprotobuf's io::CodedInputStream; this class adds the checks
// and messages scripts get, groups and the recursion limit.
//
// Malformed input throws InvalidProtocolBufferException (a Lua error for
// scripts); no length is trusted before it is checked against the bytes
// left, so nothing is allocated beyond the input's size. Misuse (PopLimit
// out of turn, SkipLastField before a tag) throws std::logic_error.
//
// As script values (through the registry): every integer is an Int; the
// unsigned 64-bit kinds (ReadUInt64, ReadFixed64) above INT64_MAX come back
// as their two's complement, e.g. 2^64 - 1 as -1, and the writers take them
// back the same way. Floats are Float, strings UTF-8 String (ill-formed
// sequences become U+FFFD, as the C# runtime decodes them), bytes Bytes.
class CodedInputStream : public Object {
    CS_OBJECT(CodedInputStream)

    // Nested limits and groups together; the C# runtime's default.
    static constexpr int kDefaultRecursionLimit = 100;

    // Inputs of more than INT32_MAX bytes (beyond the format's lengths) are refused.
    explicit CodedInputStream(Bytes buffer, int recursionLimit = kDefaultRecursionLimit);
    static std::shared_ptr<CodedInputStream> New(Bytes buffer);

    // The next tag, or 0 at the end of the input or of the current limit.
    uint32_t ReadTag();
    int32_t ReadInt32();
    int64_t ReadInt64();
    uint32_t ReadUInt32();
    uint64_t ReadUInt64();
    int32_t ReadSInt32();
    int64_t ReadSInt64();
    uint32_t ReadFixed32();
    uint64_t ReadFixed64();
    int32_t ReadSFixed32();
    int64_t ReadSFixed64();
    bool ReadBool();
    float ReadFloat();
    double ReadDouble();
    std::string ReadString();
    Bytes ReadBytes();
    int32_t ReadEnum();
    // The length of a length-delimited field; never negative.
    int32_t ReadLength();
    // Skips the field of the last tag read (a whole group for a start-group tag).
    void SkipLastField();

    // Limits reading to the next `byteLimit` bytes; returns the limit to hand back to PopLimit.
    int32_t PushLimit(int32_t byteLimit);
    void PopLimit(int32_t oldLimit);

    // At the end of the input or of the current limit.
    bool IsAtEnd() const { return Pos() == _limit; }
    // A limit is pushed and every byte before it was read.
    bool ReachedLimit() const { return !_limits.empty() && Pos() == _limit; }
    int64_t Position() const { return static_cast<int64_t>(Pos()); }
    // The last tag ReadTag returned (0 at the end).
    uint32_t LastTag() const { return _lastTag; }
    int RecursionLimit() const { return _recursionLimit; }

private:
    // An outer limit: where it ends, and libprotobuf's token for it.
    struct OuterLimit {
        size_t end;
        google::protobuf::io::CodedInputStream::Limit token;
    };

    size_t Pos() const { return static_cast<size_t>(_in.CurrentPosition()); }
    uint64_t ReadRawVarint64();
    uint32_t ReadRawVarint32();
    uint32_t ReadRawLittleEndian32();
    uint64_t ReadRawLittleEndian64();
    // The next `count` bytes, checked against the current limit first.
    std::span<const uint8_t> ReadRawBytes(size_t count);
    void SkipField(uint32_t tag, int groupDepth);
    void SkipGroup(uint32_t startTag, int groupDepth);
    [[noreturn]] void ThrowTruncated() const;
    // Why the varint at `start` could not be read: too long, else cut off by the limit.
    [[noreturn]] void ThrowBadVarint(size_t start) const;
    static constexpr size_t kMaxVarintBytes = 10;
    size_t ContinuedBytes(size_t start) const;
    bool VarintEndsBeforeLimit(size_t start) const;

    Bytes _buffer;
    google::protobuf::io::CodedInputStream _in;
    size_t _limit;                    // end of the innermost limit, else of the buffer
    std::vector<OuterLimit> _limits;  // the outer limits, innermost last
    uint32_t _lastTag = 0;
    int _recursionLimit;
};

}  // namespace cs
