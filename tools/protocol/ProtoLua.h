#pragma once

#include <string>

namespace google::protobuf {
class FileDescriptor;
}

namespace cs::protocol {

// Writes the Lua message classes of a .proto file for the script host: one
// class a message ("Proto.<Name>", an IMessage with WriteTo, CalculateSize
// and MergeFrom over the script wire streams), each with its frame command
// from the (main_command, sub_command) options when it has them, and one
// table an enumeration. proto3 semantics: a field at its default is left out,
// a missing one reads as its default, unknown fields and fields of another
// wire type are skipped, repeated numbers are written packed and read either
// way.
//
// Maps, oneofs, proto3 `optional` and names that are Lua keywords are not
// supported: Generate throws std::runtime_error naming the field.
class ProtoLua {
public:
    static std::string Generate(const google::protobuf::FileDescriptor& file);
};

}  // namespace cs::protocol
