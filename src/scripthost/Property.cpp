/*
 * Reads, writes and calls members of native objects and types by name. Instance calls take the
 * target out of the Value and use its own type; static calls find the type by name in the registry
 * and pass a null target. Each outcome goes through Checked, which turns an error into an
 * exception. The field and property variants share the same code, so they are interchangeable.
 */
#include "scripthost/Property.h"

#include <stdexcept>

#include "engine/Reflect.h"
#include "engine/TypeInfo.h"

namespace cs {

namespace {

// Fields and properties share one name space in the registry: a name is
// looked up as a field first, then as a property, whichever call asks.
Object* Target(const Value& object, const std::string& member) {
    // AsObject gives null when there is no native object to use, and the member's name goes into
    // the message so a script can tell which access failed.
    Object* target = object.AsObject();
    if (!target) throw std::runtime_error("NullReferenceException: no object to access " + member + " on");
    return target;
}

const TypeInfo& TypeNamed(const std::string& type) {
    const TypeInfo* info = TypeRegistry::Instance().Find(type);
    if (!info) throw std::runtime_error("unknown type " + type);
    return *info;
}

// Takes the outcome by value so the result can be moved out instead of copied.
Value Checked(Outcome outcome) {
    if (!outcome.Ok()) throw std::runtime_error(outcome.error);
    return std::move(outcome.value);
}

Value Read(const Value& object, const std::string& name) {
    Object* target = Target(object, name);
    return Checked(target->GetType().Get(target, name));
}

void Write(const Value& object, const std::string& name, const Value& value) {
    Object* target = Target(object, name);
    // Called only for its exception; the value of a successful Set is dropped.
    Checked(target->GetType().Set(target, name, value));
}

}  // namespace

// Does not need a native object: a script object reports its own type name, and anything else,
// including an empty script object, reports the name of its kind. A number therefore gets an
// answer here, where GetProperty would raise an error.
std::string Property::GetType(const Value& object) {
    if (Object* target = object.AsObject()) return target->GetType().Name();
    if (object.IsScriptObject() && object.AsScriptObject()) return object.AsScriptObject()->TypeName();
    return object.KindName();
}

Value Property::GetProperty(const Value& object, const std::string& name) { return Read(object, name); }

void Property::SetProperty(const Value& object, const std::string& name, const Value& value) {
    Write(object, name, value);
}

Value Property::GetStaticProperty(const std::string& type, const std::string& name) {
    // An unknown type name raises before the member is looked up.
    return Checked(TypeNamed(type).Get(nullptr, name));
}

void Property::SetStaticProperty(const std::string& type, const std::string& name, const Value& value) {
    Checked(TypeNamed(type).Set(nullptr, name, value));
}

Value Property::GetField(const Value& object, const std::string& name) { return Read(object, name); }

void Property::SetField(const Value& object, const std::string& name, const Value& value) { Write(object, name, value); }

Value Property::GetStaticFeild(const std::string& type, const std::string& name) { return GetStaticProperty(type, name); }

void Property::SetStaticFeild(const std::string& type, const std::string& name, const Value& value) {
    SetStaticProperty(type, name, value);
}

Value Property::ExecuteMethod(const Value& object, const std::string& name, std::span<const Value> args) {
    // Evaluated first, so a missing object is reported as such before any lookup of the method.
    Object* target = Target(object, name);
    return Checked(target->GetType().Invoke(target, name, args));
}

Value Property::ExecuteStaticMethod(const std::string& type, const std::string& name, std::span<const Value> args) {
    return Checked(TypeNamed(type).Invoke(nullptr, name, args));
}

namespace {
// A missing list means no arguments. The span only views the list, so the caller's ListPtr must
// stay alive until the call returns.
std::span<const Value> Arguments(const ListPtr& args) {
    return args ? std::span<const Value>(*args) : std::span<const Value>();
}
}  // namespace

CS_REFLECT(Property, "Property", "By-name access to members of native objects and types") {
    t.StaticProperty("bindingFlags", [] { return Property::bindingFlags; });
    t.StaticMethod("GetType", &Property::GetType).Args({"object"});
    t.StaticMethod("GetProperty", &Property::GetProperty).Args({"object", "name"});
    t.StaticMethod("SetProperty", &Property::SetProperty).Args({"object", "name", "value"});
    t.StaticMethod("GetStaticProperty", &Property::GetStaticProperty).Args({"type", "name"});
    t.StaticMethod("SetStaticProperty", &Property::SetStaticProperty).Args({"type", "name", "value"});
    t.StaticMethod("GetField", &Property::GetField).Args({"object", "name"});
    t.StaticMethod("SetField", &Property::SetField).Args({"object", "name", "value"});
    t.StaticMethod("GetStaticFeild", &Property::GetStaticFeild).Args({"type", "name"});
    t.StaticMethod("SetStaticFeild", &Property::SetStaticFeild).Args({"type", "name", "value"});
    // The wrapper takes a list because that is how scripts hand over arguments, while the method
    // itself takes a span. Its by-value parameter keeps the list alive during the call.
    t.StaticMethod("ExecuteMethod", [](Value object, std::string name, ListPtr args) {
         return Property::ExecuteMethod(object, name, Arguments(args));
     }).Args({"object", "name", "args"});
    t.StaticMethod("ExecuteStaticMethod", [](std::string type, std::string name, ListPtr args) {
         return Property::ExecuteStaticMethod(type, name, Arguments(args));
     }).Args({"type", "name", "args"});
}

}  // namespace cs
