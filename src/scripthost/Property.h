#pragma once

#include <span>
#include <string>

#include "engine/Reflect.h"
#include "engine/Value.h"

namespace cs {

class TypeInfo;

// By-name access to members of native objects and types through the
// reflection registry, of any visibility. A member that does not exist (or
// an absent object) raises std::runtime_error to the caller.
class Property {
    CS_STATIC_CLASS(Property)

    // Instance, static, public and non-public members.
    static constexpr int bindingFlags = 4 | 8 | 16 | 32;

    static std::string GetType(const Value& object);

    static Value GetProperty(const Value& object, const std::string& name);
    static void SetProperty(const Value& object, const std::string& name, const Value& value);
    static Value GetStaticProperty(const std::string& type, const std::string& name);
    static void SetStaticProperty(const std::string& type, const std::string& name, const Value& value);

    static Value GetField(const Value& object, const std::string& name);
    static void SetField(const Value& object, const std::string& name, const Value& value);
    static Value GetStaticFeild(const std::string& type, const std::string& name);
    static void SetStaticFeild(const std::string& type, const std::string& name, const Value& value);

    static Value ExecuteMethod(const Value& object, const std::string& name, std::span<const Value> args);
    static Value ExecuteStaticMethod(const std::string& type, const std::string& name, std::span<const Value> args);
};

}  // namespace cs
