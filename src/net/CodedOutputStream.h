#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

// Writes protocol-buffer fields to a growing buffer, shaped after the C#
// runtime's CodedOutputStream that script messages (WriteTo(output),
// CalculateSize()) are written against: WriteTag (or WriteRawTag with the
// tag's bytes) before each value; a nested message is WriteLength(its
// size) then its fields. ToByteArray gives what was written.
//
// The encoding itself is libprotobuf's (io::CodedOutputStream's array writers
// and sizes, WireFormatLite's tags and zigzag); this class adds the checks
// and the size limit scripts get.
//
// The Compute*Size functions give the bytes of a value without its tag, as
// the matching Write* writes it; ComputeTagSize gives those of a tag.
// Field numbers outside 1..2^29-1, wire types outside 0..5 and negative
// lengths are programming errors (std::invalid_argument). Script values map
// as for CodedInputStream: WriteUInt64 and WriteFixed64 take an Int and
// write its two's complement bits.
class CodedOutputStream : public Object {
    CS_OBJECT(CodedOutputStream)

    static constexpr int32_t kMaxFieldNumber = (1 << 29) - 1;
    // Bytes one stream holds at most: a write that would pass it throws
    // std::length_error and writes nothing (scripts size these buffers).
    static constexpr size_t kMaxSize = size_t{64} << 20;

    CodedOutputStream() = default;
    static std::shared_ptr<CodedOutputStream> New();

    void WriteTag(int32_t fieldNumber, int32_t wireType);
    void WriteTag(uint32_t tag);
    // The bytes of a tag as they are (generated code writes its tags precomputed).
    void WriteRawTag(std::initializer_list<uint8_t> bytes);
    // Negative values take 10 bytes, as the format sign-extends them.
    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    void WriteUInt32(uint32_t value);
    void WriteUInt64(uint64_t value);
    void WriteSInt32(int32_t value);
    void WriteSInt64(int64_t value);
    void WriteFixed32(uint32_t value);
    void WriteFixed64(uint64_t value);
    void WriteSFixed32(int32_t value);
    void WriteSFixed64(int64_t value);
    void WriteBool(bool value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    // The bytes as given (script strings are UTF-8), after their length.
    void WriteString(std::string_view value);
    void WriteBytes(std::span<const uint8_t> value);
    void WriteEnum(int32_t value);
    void WriteLength(int32_t length);

    Bytes ToByteArray() const { return _buffer; }
    int64_t Position() const { return static_cast<int64_t>(_buffer.size()); }

    static int ComputeRawVarint32Size(uint32_t value);
    static int ComputeRawVarint64Size(uint64_t value);
    static int ComputeTagSize(int32_t fieldNumber);
    static int ComputeLengthSize(int32_t length);
    static int ComputeInt32Size(int32_t value);
    static int ComputeInt64Size(int64_t value);
    static int ComputeUInt32Size(uint32_t value);
    static int ComputeUInt64Size(uint64_t value);
    static int ComputeSInt32Size(int32_t value);
    static int ComputeSInt64Size(int64_t value);
    static int ComputeFixed32Size(uint32_t) { return 4; }
    static int ComputeFixed64Size(uint64_t) { return 8; }
    static int ComputeSFixed32Size(int32_t) { return 4; }
    static int ComputeSFixed64Size(int64_t) { return 8; }
    static int ComputeBoolSize(bool) { return 1; }
    static int ComputeFloatSize(float) { return 4; }
    static int ComputeDoubleSize(double) { return 8; }
    static int ComputeStringSize(std::string_view value);
    static int ComputeBytesSize(std::span<const uint8_t> value);
    static int ComputeEnumSize(int32_t value) { return ComputeInt32Size(value); }

private:
    void Ensure(size_t bytes) const;
    // `bytes` more at the end of the buffer, to be written.
    uint8_t* Grow(size_t bytes);
    void WriteRawVarint64(uint64_t value);
    void WriteRawLittleEndian32(uint32_t value);
    void WriteRawLittleEndian64(uint64_t value);
    void WriteRawBytes(std::span<const uint8_t> bytes);

    Bytes _buffer;
};

}  // namespace cs
