// libFuzzer target: CodedInputStream reading arbitrary bytes as a message,
// with every field kind.
//
// The tag read picks the read: its wire type the family, its field number
// the kind within it; length-delimited fields are strings, bytes, nested
// messages (inside PushLimit / PopLimit) or skipped. Malformed input may
// only throw InvalidProtocolBufferException (anything else escapes and is
// reported), the position never passes the input's end, and every value
// read is written again in the size its Compute*Size gives and reads back
// as itself.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "net/CodedInputStream.h"
#include "net/CodedOutputStream.h"

namespace {

using cs::CodedInputStream;
using cs::CodedOutputStream;

void Require(bool holds) {
    if (!holds) __builtin_trap();
}

template <class T>
bool Same(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    } else {
        return a == b;
    }
}

// Reads one value with `read`, then writes it alone and reads it back.
template <class Read, class Write, class Size>
void Echo(CodedInputStream& in, Read read, Write write, Size size) {
    const auto value = (in.*read)();
    CodedOutputStream out;
    (out.*write)(value);
    Require(out.Position() == size(value));
    CodedInputStream again(out.ToByteArray());
    Require(Same((again.*read)(), value) && again.IsAtEnd());
}

void ReadVarint(CodedInputStream& in, uint32_t field) {
    using In = CodedInputStream;
    using Out = CodedOutputStream;
    switch (field % 8) {
        case 0:
            return Echo(in, &In::ReadInt32, &Out::WriteInt32, &Out::ComputeInt32Size);
        case 1:
            return Echo(in, &In::ReadInt64, &Out::WriteInt64, &Out::ComputeInt64Size);
        case 2:
            return Echo(in, &In::ReadUInt32, &Out::WriteUInt32, &Out::ComputeUInt32Size);
        case 3:
            return Echo(in, &In::ReadUInt64, &Out::WriteUInt64, &Out::ComputeUInt64Size);
        case 4:
            return Echo(in, &In::ReadSInt32, &Out::WriteSInt32, &Out::ComputeSInt32Size);
        case 5:
            return Echo(in, &In::ReadSInt64, &Out::WriteSInt64, &Out::ComputeSInt64Size);
        case 6:
            return Echo(in, &In::ReadBool, &Out::WriteBool, &Out::ComputeBoolSize);
        default:
            return Echo(in, &In::ReadEnum, &Out::WriteEnum, &Out::ComputeEnumSize);
    }
}

void ReadFixed64(CodedInputStream& in, uint32_t field) {
    using In = CodedInputStream;
    using Out = CodedOutputStream;
    switch (field % 3) {
        case 0:
            return Echo(in, &In::ReadFixed64, &Out::WriteFixed64, &Out::ComputeFixed64Size);
        case 1:
            return Echo(in, &In::ReadSFixed64, &Out::WriteSFixed64, &Out::ComputeSFixed64Size);
        default:
            return Echo(in, &In::ReadDouble, &Out::WriteDouble, &Out::ComputeDoubleSize);
    }
}

void ReadFixed32(CodedInputStream& in, uint32_t field) {
    using In = CodedInputStream;
    using Out = CodedOutputStream;
    switch (field % 3) {
        case 0:
            return Echo(in, &In::ReadFixed32, &Out::WriteFixed32, &Out::ComputeFixed32Size);
        case 1:
            return Echo(in, &In::ReadSFixed32, &Out::WriteSFixed32, &Out::ComputeSFixed32Size);
        default:
            return Echo(in, &In::ReadFloat, &Out::WriteFloat, &Out::ComputeFloatSize);
    }
}

void ReadMessage(CodedInputStream& in);

void ReadLengthDelimited(CodedInputStream& in, uint32_t field) {
    using Out = CodedOutputStream;
    switch (field % 4) {
        case 0: {
            const std::string text = in.ReadString();
            // Text comes out well-formed: it reads back unchanged.
            CodedOutputStream out;
            out.WriteString(text);
            Require(out.Position() == Out::ComputeStringSize(text));
            Require(CodedInputStream(out.ToByteArray()).ReadString() == text);
            return;
        }
        case 1: {
            const cs::Bytes bytes = in.ReadBytes();
            CodedOutputStream out;
            out.WriteBytes(bytes);
            Require(out.Position() == Out::ComputeBytesSize(bytes));
            Require(CodedInputStream(out.ToByteArray()).ReadBytes() == bytes);
            return;
        }
        case 2: {
            const int32_t old = in.PushLimit(in.ReadLength());
            ReadMessage(in);
            Require(in.ReachedLimit());
            in.PopLimit(old);
            return;
        }
        default:
            in.SkipLastField();
            return;
    }
}

void ReadMessage(CodedInputStream& in) {
    while (const uint32_t tag = in.ReadTag()) {
        const int64_t before = in.Position();
        const uint32_t field = tag >> 3;
        switch (tag & 7) {
            case 0:
                ReadVarint(in, field);
                break;
            case 1:
                ReadFixed64(in, field);
                break;
            case 2:
                ReadLengthDelimited(in, field);
                break;
            case 5:
                ReadFixed32(in, field);
                break;
            default:
                in.SkipLastField();
                break;  // groups and invalid wire types
        }
        Require(in.Position() >= before);
    }
    Require(in.IsAtEnd());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CodedInputStream in(cs::Bytes(data, data + size));
    try {
        ReadMessage(in);
    } catch (const cs::InvalidProtocolBufferException&) {
    }
    Require(in.Position() >= 0 && static_cast<size_t>(in.Position()) <= size);
    return 0;
}
