#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/ObjectRef.h"

namespace cs {

class Value;
class Object;

using List = std::vector<Value>;
using ListPtr = std::shared_ptr<List>;
using Map = std::map<std::string, Value, std::less<>>;
using MapPtr = std::shared_ptr<Map>;
using Bytes = std::vector<uint8_t>;
using BytesPtr = std::shared_ptr<const Bytes>;

// Something that can be called with values: a native function, a script
// function. Invoke may throw (a script error); callers at a boundary catch.
class Callable {
public:
    virtual ~Callable() = default;
    virtual Value Invoke(std::span<const Value> args) = 0;
    // Whether the code behind it is gone for good (a function of a script domain that was
    // closed): calling it can only fail, so whoever holds it may drop it.
    virtual bool Expired() const { return false; }
};
using CallablePtr = std::shared_ptr<Callable>;

// An object that lives in the script runtime (the script host fills this in).
class ScriptObject {
public:
    virtual ~ScriptObject() = default;
    virtual std::string TypeName() const = 0;
    // A number that names this object for its whole life, whichever wrapper
    // carries it, and is never given to another object of the process.
    virtual int64_t Identity() const = 0;
};
using ScriptObjectPtr = std::shared_ptr<ScriptObject>;

// The one dynamic value of the shell. Boxed bool, int and float stay
// distinct kinds; lists, maps, bytes, callables and script objects are
// shared by reference when a Value is copied.
class Value {
public:
    // Object: an engine-owned object held weakly (reads null once destroyed).
    // Record: a native object owned by reference count (a bus payload, a
    // packet, a manifest entry); it lives while any Value holds it.
    enum class Kind { Nil, Bool, Int, Float, String, Bytes, List, Map, Object, Callable, ScriptObject, Record };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : _v(v) {}
    Value(int v) : _v(int64_t{v}) {}
    Value(int64_t v) : _v(v) {}
    Value(unsigned v) : _v(int64_t{v}) {}
    Value(float v) : _v(double{v}) {}
    Value(double v) : _v(v) {}
    Value(const char* v) : _v(std::string(v)) {}
    Value(std::string v) : _v(std::move(v)) {}
    Value(std::string_view v) : _v(std::string(v)) {}
    Value(Bytes v) : _v(std::make_shared<const Bytes>(std::move(v))) {}
    Value(BytesPtr v) : _v(std::move(v)) {}
    Value(ListPtr v) : _v(std::move(v)) {}
    Value(MapPtr v) : _v(std::move(v)) {}
    Value(ObjectRef v) : _v(std::move(v)) {}
    Value(const Object* v);
    template <class T>
        requires std::is_base_of_v<Object, T>
    Value(std::shared_ptr<T> v) {
        if (v) _v = std::shared_ptr<Object>(std::move(v));
    }
    Value(CallablePtr v) : _v(std::move(v)) {}
    Value(ScriptObjectPtr v) : _v(std::move(v)) {}

    static Value MakeList(List items = {}) { return Value(std::make_shared<List>(std::move(items))); }
    static Value MakeMap(Map items = {}) { return Value(std::make_shared<Map>(std::move(items))); }
    static Value FromFunction(std::function<Value(std::span<const Value>)> fn);

    Kind GetKind() const { return static_cast<Kind>(_v.index()); }
    static const char* KindName(Kind k);
    const char* KindName() const { return KindName(GetKind()); }

    bool IsNil() const { return GetKind() == Kind::Nil; }
    bool IsBool() const { return GetKind() == Kind::Bool; }
    bool IsInt() const { return GetKind() == Kind::Int; }
    bool IsFloat() const { return GetKind() == Kind::Float; }
    bool IsNumber() const { return IsInt() || IsFloat(); }
    bool IsString() const { return GetKind() == Kind::String; }
    bool IsBytes() const { return GetKind() == Kind::Bytes; }
    bool IsList() const { return GetKind() == Kind::List; }
    bool IsMap() const { return GetKind() == Kind::Map; }
    // True for engine objects and records alike.
    bool IsObject() const { return GetKind() == Kind::Object || GetKind() == Kind::Record; }
    bool IsRecord() const { return GetKind() == Kind::Record; }
    bool IsCallable() const { return GetKind() == Kind::Callable; }
    bool IsScriptObject() const { return GetKind() == Kind::ScriptObject; }

    // Typed reads: the value must be of that kind (std::bad_variant_access otherwise).
    bool AsBool() const { return std::get<bool>(_v); }
    int64_t AsInt() const { return std::get<int64_t>(_v); }
    double AsFloat() const { return std::get<double>(_v); }
    const std::string& AsString() const { return std::get<std::string>(_v); }
    const Bytes& AsBytes() const { return *std::get<BytesPtr>(_v); }
    const BytesPtr& AsBytesPtr() const { return std::get<BytesPtr>(_v); }
    List& AsList() const { return *std::get<ListPtr>(_v); }
    const ListPtr& AsListPtr() const { return std::get<ListPtr>(_v); }
    Map& AsMap() const { return *std::get<MapPtr>(_v); }
    const MapPtr& AsMapPtr() const { return std::get<MapPtr>(_v); }
    const ObjectRef& AsObjectRef() const { return std::get<ObjectRef>(_v); }
    // The referenced object or record, or nullptr when this is neither or the object was destroyed.
    Object* AsObject() const;
    const std::shared_ptr<Object>& AsRecord() const { return std::get<std::shared_ptr<Object>>(_v); }
    const CallablePtr& AsCallable() const { return std::get<CallablePtr>(_v); }
    const ScriptObjectPtr& AsScriptObject() const { return std::get<ScriptObjectPtr>(_v); }

    // Numeric reads that accept either number kind; nullopt for anything else (ToInt: also for
    // a float outside int64's range or NaN; others are truncated).
    std::optional<int64_t> ToInt() const;
    std::optional<double> ToFloat() const;

    // Map member or nil (also nil when this is not a map).
    Value Get(std::string_view key) const;
    // List element or nil (also nil when this is not a list or out of range).
    Value At(size_t index) const;

    // Invokes a callable; nil when this is not one.
    Value Call(std::span<const Value> args = {}) const;

    // A readable rendering for logs and diagnostics.
    std::string ToString() const;

    // Scalars compare by value (an int never equals a float); references by identity.
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, BytesPtr, ListPtr, MapPtr, ObjectRef,
                 CallablePtr, ScriptObjectPtr, std::shared_ptr<Object>>
        _v;
};

}  // namespace cs
