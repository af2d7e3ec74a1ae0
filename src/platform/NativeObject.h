#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

// An object of the platform's own layer (a Java object on Android), reached
// the way the engine's Java interoperability reaches one: methods called by
// name with boxed arguments, fields read by name. A native object passed as
// an argument is a Value holding it (a record). What a call answers is the
// boxed result (nil for a method without one), or an error text for a
// missing method or field, arguments that do not fit, or a failure inside
// (a Java exception). Main thread only.
class NativeObject : public Object {
    CS_OBJECT(NativeObject)

    explicit NativeObject(std::string className) : _className(std::move(className)) {}

    const std::string& ClassName() const { return _className; }
    virtual Outcome Call(std::string_view method, std::span<const Value> args) = 0;
    virtual Outcome GetField(std::string_view field) const = 0;
    // The text form (Java's toString): the class name and the instance id.
    virtual std::string ToString() const;

    // The native object held by `value`, or nullptr.
    static NativeObject* From(const Value& value);

private:
    std::string _className;
};

}  // namespace cs
