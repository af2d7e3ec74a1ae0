#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/NativeObject.h"

namespace cs {

// A native object of the desktop platform: its methods and fields are
// tables filled in by whoever makes it. A call with the wrong number of
// arguments, or of a missing member, is an error as Java's would be.
class DesktopObject final : public NativeObject {
    CS_OBJECT(DesktopObject)

    using Method = std::function<Outcome(std::span<const Value>)>;

    explicit DesktopObject(std::string className) : NativeObject(std::move(className)) {}

    DesktopObject& AddMethod(std::string name, size_t arity, Method method);
    DesktopObject& AddField(std::string name, Value value);

    Outcome Call(std::string_view method, std::span<const Value> args) override;
    Outcome GetField(std::string_view field) const override;

private:
    struct Entry {
        size_t arity;
        Method method;
    };
    std::map<std::string, Entry, std::less<>> _methods;
    std::map<std::string, Value, std::less<>> _fields;
};

}  // namespace cs
