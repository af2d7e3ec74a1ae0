/*
 * Builds a manifest entry from its parts and registers its members under the names scripts use for
 * them.
 */
#include "hotfix/FileMD5Obj.h"

#include <utility>

#include "engine/Reflect.h"

namespace cs {

// The initialisers follow the members' declaration order, with otherInfo before size, although the
// parameters come the other way round. Inside std::move the name means the parameter, not the
// member.
FileMD5Obj::FileMD5Obj(std::string fileName, std::string fileMD5, int32_t type, int32_t version, int64_t size,
                       std::string otherInfo)
    : fileName(std::move(fileName)),
      fileMD5(std::move(fileMD5)),
      type(type),
      version(version),
      otherInfo(std::move(otherInfo)),
      size(size) {}

CS_REFLECT(FileMD5Obj, "FileMD5Obj",
           "One entry of the version manifest: name, MD5, kind, version and size of a content file") {
    t.Base<Object>();
    t.Field("fileName", &FileMD5Obj::fileName);
    t.Field("fileMD5", &FileMD5Obj::fileMD5);
    t.Field("type", &FileMD5Obj::type);
    t.Field("version", &FileMD5Obj::version);
    t.Field("otherInfo", &FileMD5Obj::otherInfo).Doc("Always empty when parsed from a manifest");
    t.Field("size", &FileMD5Obj::size);
}

}  // namespace cs
