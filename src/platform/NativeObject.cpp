/*
 * Supplies the shared part of native objects: a default text form, a checked way out of a Value,
 * and the registration that lets callers use them by name. The virtual Call and GetField report
 * failure in an Outcome; the registered versions turn that into an exception.
 */
#include "platform/NativeObject.h"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/Reflect.h"

namespace cs {

std::string NativeObject::ToString() const {
    // The id is written in hexadecimal: class "Foo" with id 255 gives "Foo@ff".
    return fmt::format("{}@{:x}", _className, GetInstanceID());
}

NativeObject* NativeObject::From(const Value& value) {
    // The cast gives nullptr for an object of another class as well as for a null pointer.
    return dynamic_cast<NativeObject*>(value.AsObject());
}

CS_REFLECT(NativeObject, "NativeObject", "An object of the platform's own layer (a Java object on Android), reached by method and field names") {
    t.Base<Object>();
    t.Property("ClassName", [](const NativeObject& o) { return o.ClassName(); }).Doc("The native class name");
    t.Method("ToString", [](NativeObject& o) { return o.ToString(); }).Doc("The text form: the class name and instance id");
    // Call(method, arguments...): the boxed result; a failed call is an error of the caller's.
    t.VariadicMethod("Call", [](NativeObject& o, std::span<const Value> args) {
        // The name is split off first: ("add", 1, 2) calls "add" with 1 and 2.
        if (args.empty() || !args[0].IsString()) throw ArgumentError("argument 1: a method name");
        Outcome result = o.Call(args[0].AsString(), args.subspan(1));
        if (!result.Ok()) throw std::runtime_error(result.error);
        return result.value;
    }).Doc("Calls a native method by name with the further arguments and returns its result; a failure is an error", {"method: string", "..."});
    t.Method("GetField", [](NativeObject& o, std::string field) {
        Outcome result = o.GetField(field);
        if (!result.Ok()) throw std::runtime_error(result.error);
        return result.value;
    }).Doc("Reads a native field by name; a missing one is an error", {"field"});
}

}  // namespace cs
