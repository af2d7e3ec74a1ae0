#pragma once

#include <cstdint>
#include <string>

#include "engine/Object.h"

namespace cs {

// One manifest entry: a content file's name, the MD5 text of its served
// bytes ("0": never compared nor downloaded), its kind (FileType), its
// version (the key of the opened bundle in the bundle cache) and its size.
// Held by shared_ptr; scripts read and write every member by name.
class FileMD5Obj : public Object {
    CS_OBJECT(FileMD5Obj)

    FileMD5Obj() = default;
    FileMD5Obj(std::string fileName, std::string fileMD5, int32_t type, int32_t version, int64_t size,
               std::string otherInfo);

    std::string fileName;
    std::string fileMD5;
    int32_t type = 0;
    int32_t version = 0;
    std::string otherInfo;  // always empty when parsed from a manifest
    int64_t size = 0;
};

}  // namespace cs
