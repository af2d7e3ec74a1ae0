/*
 * Implements a native object as two lookup tables, one of methods and one of fields, whose misses
 * come back as failed outcomes and not as exceptions.
 */
#include "platform/desktop/DesktopObject.h"

#include <fmt/format.h>

#include "engine/Reflect.h"

namespace cs {

DesktopObject& DesktopObject::AddMethod(std::string name, size_t arity, Method method) {
    // Adding a name a second time replaces the earlier entry, arity included.
    _methods[std::move(name)] = Entry{arity, std::move(method)};
    return *this;
}

DesktopObject& DesktopObject::AddField(std::string name, Value value) {
    _fields[std::move(name)] = std::move(value);
    return *this;
}

Outcome DesktopObject::Call(std::string_view method, std::span<const Value> args) {
    auto it = _methods.find(method);
    if (it == _methods.end()) return Outcome::Fail(fmt::format("{} has no method {}", ClassName(), method));
    // Checked before the handler runs, so a handler may index its arguments up to its declared
    // arity without testing the count itself.
    if (args.size() != it->second.arity)
        return Outcome::Fail(fmt::format("{}.{} takes {} arguments, not {}", ClassName(), method,
                                         it->second.arity, args.size()));
    return it->second.method(args);
}

Outcome DesktopObject::GetField(std::string_view field) const {
    auto it = _fields.find(field);
    if (it == _fields.end()) return Outcome::Fail(fmt::format("{} has no field {}", ClassName(), field));
    return Outcome{it->second, {}};
}

CS_REFLECT(DesktopObject, "DesktopObject", "A native object of the desktop platform") {
    t.Base<NativeObject>();
}

}  // namespace cs
