/*
 * Encodes protocol-buffer values at the end of one growing buffer and computes ahead of time how
 * many bytes a value will take. The typed writers convert their value to a varint, a little-endian
 * word or a run of bytes, and these raw writers get their space from Grow, which enforces the size
 * limit before the buffer changes. The size functions share no state with a stream; they must
 * agree with the writers, because a nested message's length is written before its fields. Tags and
 * lengths are checked first, so a bad argument adds nothing to the buffer.
 */
#include "net/CodedOutputStream.h"

#include <fmt/format.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <bit>
#include <limits>
#include <stdexcept>
#include <string>

#include "engine/Reflect.h"

namespace cs {

namespace {

constexpr int32_t kMaxWireType = 5;

using Wire = google::protobuf::io::CodedOutputStream;
using google::protobuf::internal::WireFormatLite;

// Both parameters are 64 bits wide so that signed arguments and the parts of an unsigned tag
// arrive unchanged. The field number has 29 bits because the wire type takes the low three of a
// 32-bit tag.
void CheckField(int64_t fieldNumber, int64_t wireType) {
    if (fieldNumber < 1 || fieldNumber > CodedOutputStream::kMaxFieldNumber)
        throw std::invalid_argument(fmt::format("CodedOutputStream: field number {} is outside 1..{}",
                                                fieldNumber, CodedOutputStream::kMaxFieldNumber));
    if (wireType < 0 || wireType > kMaxWireType)
        throw std::invalid_argument(fmt::format("CodedOutputStream: wire type {} is outside 0..5", wireType));
}

// Takes 64 bits so that a container's size is checked before it is narrowed to int32_t.
void CheckLength(int64_t length) {
    if (length < 0)
        throw std::invalid_argument(fmt::format("CodedOutputStream: length {} is negative", length));
    if (length > std::numeric_limits<int32_t>::max())
        throw std::invalid_argument(
            fmt::format("CodedOutputStream: a length of {} bytes is beyond the format", length));
}

// A view, not a copy: the text must outlive the span.
std::span<const uint8_t> BytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::shared_ptr<CodedOutputStream> CodedOutputStream::New() {
    return std::make_shared<CodedOutputStream>();
}

// The buffer grows only through Grow, which calls this first, so its size never exceeds kMaxSize
// and the subtraction cannot wrap. Adding a huge count to the size instead could overflow and
// pass.
void CodedOutputStream::Ensure(size_t bytes) const {
    if (bytes > kMaxSize - _buffer.size())
        throw std::length_error(fmt::format(
            "CodedOutputStream: {} more bytes would pass the limit of {} bytes", bytes, kMaxSize));
}

// The caller must fill exactly the bytes it asked for. The pointer holds only until the next Grow,
// since resizing may move the buffer.
uint8_t* CodedOutputStream::Grow(size_t bytes) {
    Ensure(bytes);
    const size_t old = _buffer.size();
    _buffer.resize(old + bytes);
    return _buffer.data() + old;
}

// The size is worked out first so that Grow adds exactly what the varint fills: 300 takes two
// bytes, AC 02.
void CodedOutputStream::WriteRawVarint64(uint64_t value) {
    Wire::WriteVarint64ToArray(value, Grow(Wire::VarintSize64(value)));
}

void CodedOutputStream::WriteRawLittleEndian32(uint32_t value) {
    Wire::WriteLittleEndian32ToArray(value, Grow(4));
}

void CodedOutputStream::WriteRawLittleEndian64(uint64_t value) {
    Wire::WriteLittleEndian64ToArray(value, Grow(8));
}

void CodedOutputStream::WriteRawBytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;  // (an empty span may hold no pointer for the copy)
    // Grow throws above the 64 MiB limit before the copy is called, so the cast to int loses
    // nothing. The span must not point into this stream's own buffer, which Grow may move.
    Wire::WriteRawToArray(bytes.data(), static_cast<int>(bytes.size()), Grow(bytes.size()));
}

// Field 1 with wire type 2 becomes 1 << 3 | 2 = 10, the single byte 0A.
void CodedOutputStream::WriteTag(int32_t fieldNumber, int32_t wireType) {
    CheckField(fieldNumber, wireType);
    WriteRawVarint64(WireFormatLite::MakeTag(fieldNumber, static_cast<WireFormatLite::WireType>(wireType)));
}

void CodedOutputStream::WriteTag(uint32_t tag) {
    // A 32-bit tag cannot hold a field number that is too large, so only field 0 and wire types 6
    // and 7 are refused here.
    CheckField(tag >> 3, tag & 7);
    WriteRawVarint64(tag);
}

// Skips CheckField: the bytes go out unexamined, so the caller answers for their being a valid
// tag.
void CodedOutputStream::WriteRawTag(std::initializer_list<uint8_t> bytes) {
    WriteRawBytes(std::span<const uint8_t>(bytes.begin(), bytes.size()));
}

// -1 goes out as 2^64 - 1, nine FF bytes and a 01; ReadInt32 keeps the low 32 bits and gets -1
// back.
void CodedOutputStream::WriteInt32(int32_t value) {
    WriteRawVarint64(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

void CodedOutputStream::WriteInt64(int64_t value) {
    WriteRawVarint64(static_cast<uint64_t>(value));
}

// Widened with zeros, so it takes at most 5 bytes.
void CodedOutputStream::WriteUInt32(uint32_t value) {
    WriteRawVarint64(value);
}

void CodedOutputStream::WriteUInt64(uint64_t value) {
    WriteRawVarint64(value);
}

// Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short: -1 is one byte
// here and ten in WriteInt32. The field must be read with ReadSInt32, as ReadInt32 would return
// the zigzag number.
void CodedOutputStream::WriteSInt32(int32_t value) {
    WriteRawVarint64(WireFormatLite::ZigZagEncode32(value));
}

void CodedOutputStream::WriteSInt64(int64_t value) {
    WriteRawVarint64(WireFormatLite::ZigZagEncode64(value));
}

void CodedOutputStream::WriteFixed32(uint32_t value) {
    WriteRawLittleEndian32(value);
}

void CodedOutputStream::WriteFixed64(uint64_t value) {
    WriteRawLittleEndian64(value);
}

// Keeps the two's complement bits: -2 is written as FE FF FF FF.
void CodedOutputStream::WriteSFixed32(int32_t value) {
    WriteRawLittleEndian32(static_cast<uint32_t>(value));
}

void CodedOutputStream::WriteSFixed64(int64_t value) {
    WriteRawLittleEndian64(static_cast<uint64_t>(value));
}

void CodedOutputStream::WriteBool(bool value) {
    WriteRawVarint64(value ? 1 : 0);
}

// Writes the bit pattern, not a converted number: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
void CodedOutputStream::WriteFloat(float value) {
    WriteRawLittleEndian32(std::bit_cast<uint32_t>(value));
}

void CodedOutputStream::WriteDouble(double value) {
    WriteRawLittleEndian64(std::bit_cast<uint64_t>(value));
}

void CodedOutputStream::WriteString(std::string_view value) {
    WriteBytes(BytesOf(value));
}

// An empty value still writes its length, a single 00 byte.
void CodedOutputStream::WriteBytes(std::span<const uint8_t> value) {
    CheckLength(static_cast<int64_t>(value.size()));
    // No varint is longer than 10 bytes, so once this passes neither write below can hit the size
    // limit and leave a length without its bytes.
    Ensure(10 + value.size());  // the length and the bytes, or nothing
    WriteRawVarint64(value.size());
    WriteRawBytes(value);
}

void CodedOutputStream::WriteEnum(int32_t value) {
    WriteInt32(value);
}

// For a nested message the length must equal the total size of the fields and tags written after
// it; nothing here compares the two.
void CodedOutputStream::WriteLength(int32_t length) {
    CheckLength(length);
    WriteRawVarint64(static_cast<uint32_t>(length));
}

// Widening adds only zero bits, so the count is the same: 127 takes one byte, 128 two.
int CodedOutputStream::ComputeRawVarint32Size(uint32_t value) {
    return ComputeRawVarint64Size(value);
}

int CodedOutputStream::ComputeRawVarint64Size(uint64_t value) {
    return static_cast<int>(Wire::VarintSize64(value));
}

// The wire type sits in the low three bits and cannot change the length, so 0 serves for all of
// them. Field 15 gives 120, one byte; field 16 gives 128, two bytes.
int CodedOutputStream::ComputeTagSize(int32_t fieldNumber) {
    CheckField(fieldNumber, 0);
    return ComputeRawVarint32Size(static_cast<uint32_t>(fieldNumber) << 3);
}

int CodedOutputStream::ComputeLengthSize(int32_t length) {
    CheckLength(length);
    return ComputeRawVarint32Size(static_cast<uint32_t>(length));
}

// Counts 10 bytes for a negative value, matching WriteInt32. ComputeRawVarint32Size would give 5
// for the same bits and make an enclosing length too small.
int CodedOutputStream::ComputeInt32Size(int32_t value) {
    return static_cast<int>(WireFormatLite::Int32Size(value));
}

int CodedOutputStream::ComputeInt64Size(int64_t value) {
    return ComputeRawVarint64Size(static_cast<uint64_t>(value));
}

int CodedOutputStream::ComputeUInt32Size(uint32_t value) {
    return ComputeRawVarint32Size(value);
}

int CodedOutputStream::ComputeUInt64Size(uint64_t value) {
    return ComputeRawVarint64Size(value);
}

// The size after zigzag, so -1 counts as one byte.
int CodedOutputStream::ComputeSInt32Size(int32_t value) {
    return static_cast<int>(WireFormatLite::SInt32Size(value));
}

int CodedOutputStream::ComputeSInt64Size(int64_t value) {
    return static_cast<int>(WireFormatLite::SInt64Size(value));
}

int CodedOutputStream::ComputeStringSize(std::string_view value) {
    return ComputeBytesSize(BytesOf(value));
}

// Length prefix plus content: 300 bytes need 2 + 300 = 302.
int CodedOutputStream::ComputeBytesSize(std::span<const uint8_t> value) {
    CheckLength(static_cast<int64_t>(value.size()));
    const auto length = static_cast<int32_t>(value.size());
    return ComputeLengthSize(length) + length;
}

// Scripts see the unsigned 64-bit kinds as Ints holding their two's complement bits.
CS_REFLECT(CodedOutputStream, "CodedOutputStream",
           "Writes protocol-buffer fields to a buffer (what a script message's WriteTo gets)") {
    using Out = CodedOutputStream;
    t.Base<Object>();
    t.StaticMethod("New", [] { return New(); });
    // Registered twice under one name: field number and wire type, or the finished tag.
    t.Method("WriteTag",
             [](Out& out, int32_t fieldNumber, int32_t wireType) { out.WriteTag(fieldNumber, wireType); });
    t.Method("WriteTag", [](Out& out, uint32_t tag) { out.WriteTag(tag); });
    // A 32-bit tag takes at most 5 varint bytes, hence one entry for each length from 1 to 5.
    t.Method("WriteRawTag", [](Out& out, uint8_t b1) { out.WriteRawTag({b1}); });
    t.Method("WriteRawTag", [](Out& out, uint8_t b1, uint8_t b2) { out.WriteRawTag({b1, b2}); });
    t.Method("WriteRawTag", [](Out& out, uint8_t b1, uint8_t b2, uint8_t b3) {
        out.WriteRawTag({b1, b2, b3});
    });
    t.Method("WriteRawTag", [](Out& out, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
        out.WriteRawTag({b1, b2, b3, b4});
    });
    t.Method("WriteRawTag", [](Out& out, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5) {
        out.WriteRawTag({b1, b2, b3, b4, b5});
    });
    t.Method("WriteInt32", &Out::WriteInt32);
    t.Method("WriteInt64", &Out::WriteInt64);
    t.Method("WriteUInt32", &Out::WriteUInt32);
    // The cast keeps the bits, so a script's -1 is written as 2^64 - 1.
    t.Method("WriteUInt64", [](Out& out, int64_t bits) { out.WriteUInt64(static_cast<uint64_t>(bits)); });
    t.Method("WriteSInt32", &Out::WriteSInt32);
    t.Method("WriteSInt64", &Out::WriteSInt64);
    t.Method("WriteFixed32", &Out::WriteFixed32);
    t.Method("WriteFixed64", [](Out& out, int64_t bits) { out.WriteFixed64(static_cast<uint64_t>(bits)); });
    t.Method("WriteSFixed32", &Out::WriteSFixed32);
    t.Method("WriteSFixed64", &Out::WriteSFixed64);
    t.Method("WriteBool", &Out::WriteBool);
    t.Method("WriteFloat", &Out::WriteFloat);
    t.Method("WriteDouble", &Out::WriteDouble);
    // The lambda owns the string, which keeps the view passed to WriteString valid for the whole
    // call.
    t.Method("WriteString", [](Out& out, std::string value) { out.WriteString(value); });
    t.Method("WriteBytes", [](Out& out, Bytes value) { out.WriteBytes(value); });
    t.Method("WriteEnum", &Out::WriteEnum);
    t.Method("WriteLength", &Out::WriteLength);
    // Returns a copy, so writing may go on afterwards without changing it.
    t.Method("ToByteArray", &Out::ToByteArray);
    t.Property("Position", &Out::Position);
    t.StaticMethod("ComputeRawVarint32Size", &Out::ComputeRawVarint32Size);
    // Takes the same signed bits as WriteUInt64, so a negative Int counts as 10 bytes.
    t.StaticMethod("ComputeRawVarint64Size",
                   [](int64_t bits) { return ComputeRawVarint64Size(static_cast<uint64_t>(bits)); });
    t.StaticMethod("ComputeTagSize", &Out::ComputeTagSize);
    t.StaticMethod("ComputeLengthSize", &Out::ComputeLengthSize);
    t.StaticMethod("ComputeInt32Size", &Out::ComputeInt32Size);
    t.StaticMethod("ComputeInt64Size", &Out::ComputeInt64Size);
    t.StaticMethod("ComputeUInt32Size", &Out::ComputeUInt32Size);
    t.StaticMethod("ComputeUInt64Size",
                   [](int64_t bits) { return ComputeUInt64Size(static_cast<uint64_t>(bits)); });
    t.StaticMethod("ComputeSInt32Size", &Out::ComputeSInt32Size);
    t.StaticMethod("ComputeSInt64Size", &Out::ComputeSInt64Size);
    t.StaticMethod("ComputeFixed32Size", &Out::ComputeFixed32Size);
    t.StaticMethod("ComputeFixed64Size",
                   [](int64_t bits) { return ComputeFixed64Size(static_cast<uint64_t>(bits)); });
    t.StaticMethod("ComputeSFixed32Size", &Out::ComputeSFixed32Size);
    t.StaticMethod("ComputeSFixed64Size", &Out::ComputeSFixed64Size);
    t.StaticMethod("ComputeBoolSize", &Out::ComputeBoolSize);
    t.StaticMethod("ComputeFloatSize", &Out::ComputeFloatSize);
    t.StaticMethod("ComputeDoubleSize", &Out::ComputeDoubleSize);
    t.StaticMethod("ComputeStringSize", [](std::string value) { return ComputeStringSize(value); });
    t.StaticMethod("ComputeBytesSize", [](Bytes value) { return ComputeBytesSize(value); });
    t.StaticMethod("ComputeEnumSize", &Out::ComputeEnumSize);
}

}  // namespace cs
