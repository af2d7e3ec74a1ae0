#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/Value.h"

namespace cs {

class Object;
class TypeInfo;
template <class T>
class TypeBuilder;

// The answer of a by-name access: a value, or an error text saying what was
// missing or wrong.
struct Outcome {
    Value value;
    std::string error;
    bool Ok() const { return error.empty(); }
    static Outcome Fail(std::string text) { return Outcome{Value(), std::move(text)}; }
};

// How a member's value is named for script authors, in LuaLS type notation
// ("integer", "string[]", "Button|nil"). A function, not a text: the name of
// a registered class is known only once every type has registered.
using ScriptTypeFn = std::string (*)();

struct FieldInfo {
    std::string name;
    std::string typeName;
    const TypeInfo* owner = nullptr;
    bool isStatic = false;
    std::function<Value(const Object*)> get;
    // Returns an error text, empty on success.
    std::function<std::string(Object*, const Value&)> set;
    ScriptTypeFn scriptType = nullptr;
    bool isEnumConstant = false;  // one member of an enumeration (a read-only int)
    std::string description;      // a short text for script authors; may be empty
};

// Properties are accessor pairs; either side may be missing (read-only or write-only).
using PropertyInfo = FieldInfo;

struct MethodInfo {
    std::string name;
    const TypeInfo* owner = nullptr;
    bool isStatic = false;
    int arity = 0;  // -1: takes any number of arguments
    // Throws ArgumentError when an argument does not convert.
    std::function<Value(Object*, std::span<const Value>)> invoke;
    std::vector<ScriptTypeFn> paramTypes;  // one per argument (none for a variadic method)
    ScriptTypeFn resultType = nullptr;     // nullptr: returns nothing
    std::string description;
    // Names of the arguments, for script authors: "name" or, to give or override its
    // type, "name: type" ("timeout?: number" for an optional one). May be fewer than
    // the arguments, or empty.
    std::vector<std::string> paramNames;
};

struct ArgumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the shell knows of one native type: its name, base, factory and
// members, each reachable by name with Values.
class TypeInfo {
public:
    explicit TypeInfo(const std::type_info& cppType) : _cppType(cppType) {}
    TypeInfo(const TypeInfo&) = delete;

    const std::string& Name() const { return _name; }
    // A short text for script authors; may be empty.
    const std::string& Description() const { return _description; }
    const TypeInfo* Base() const { return _base; }
    bool IsRegistered() const { return !_name.empty(); }
    bool IsA(const TypeInfo& other) const;
    const std::type_info& CppType() const { return _cppType; }

    bool CanCreate() const { return static_cast<bool>(_factory); }
    // Which per-frame hooks (kUpdate, kFixedUpdate, kLateUpdate) the type
    // overrides; the frame loop calls only those.
    enum FrameHook : uint8_t { kUpdate = 1, kFixedUpdate = 2, kLateUpdate = 4, kAllFrameHooks = 7 };
    uint8_t FrameHooks() const { return _frameHooks; }
    std::unique_ptr<Object> Create() const { return _factory ? _factory() : nullptr; }

    // Member lookups walk the base chain, nearest type first.
    const FieldInfo* FindField(std::string_view name) const;
    const PropertyInfo* FindProperty(std::string_view name) const;
    const MethodInfo* FindMethod(std::string_view name, size_t argCount) const;
    bool HasMethod(std::string_view name) const;
    // Fields of the base types first, then this type's, each in registration order.
    std::vector<const FieldInfo*> AllFields() const;
    const std::vector<FieldInfo>& OwnFields() const { return _fields; }
    const std::vector<PropertyInfo>& OwnProperties() const { return _properties; }
    const std::vector<MethodInfo>& OwnMethods() const { return _methods; }

    // By-name access (a field, else a property). `object` may be null for
    // static members. Unknown members, missing objects and values of the
    // wrong kind give an Outcome with an error text.
    Outcome Get(const Object* object, std::string_view member) const;
    Outcome Set(Object* object, std::string_view member, const Value& value) const;
    Outcome Invoke(Object* object, std::string_view method, std::span<const Value> args) const;

private:
    template <class T>
    friend class TypeBuilder;
    bool CheckTarget(const Object* object, const TypeInfo* owner, bool isStatic, std::string_view member,
                     std::string& error) const;

    const std::type_info& _cppType;
    std::string _name;
    std::string _description;
    const TypeInfo* _base = nullptr;
    std::function<std::unique_ptr<Object>()> _factory;
    uint8_t _frameHooks = kAllFrameHooks;
    std::vector<FieldInfo> _fields;
    std::vector<PropertyInfo> _properties;
    std::vector<MethodInfo> _methods;
};

// One TypeInfo per C++ type, shared by every translation unit.
template <class T>
TypeInfo& TypeInfoOf() {
    static TypeInfo info(typeid(T));
    return info;
}

// Every registered type by name.
class TypeRegistry {
public:
    static TypeRegistry& Instance();
    const TypeInfo* Find(std::string_view name) const;
    std::vector<const TypeInfo*> All() const;
    void Add(const TypeInfo& type);

private:
    std::map<std::string, const TypeInfo*, std::less<>> _types;
};

}  // namespace cs
