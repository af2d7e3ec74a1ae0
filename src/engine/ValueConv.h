/*
 * Converts between C++ types and dynamic Values, with one ValueConv specialization chosen at
 * compile time for each kind of type. Containers and callbacks convert their parts through the
 * ValueConv of the part's type, so nested types work without code of their own. From reports a
 * mismatch through its return value and error text, while a wrapped native callback throws
 * ArgumentError, as it has no other way to report one. Lists, maps and callables held by pointer
 * cross shared; std::vector, std::map and the math types cross as copies.
 */
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/RoutineRecord.h"
#include "engine/Value.h"

namespace cs {

// Conversion between C++ types and Value for the reflection registry.
// ValueConv<T>::To(t) makes a Value; From(v, out, error) fills `out` or
// returns false with an error text. Name() names the type in error texts;
// ScriptType(), where given, names it for script authors in LuaLS notation.
template <class T, class Enable = void>
struct ValueConv;

// T as script authors see it, in LuaLS notation: ValueConv<T>::ScriptType(),
// or "any" for a conversion that gives none.
template <class T>
std::string ScriptTypeName() {
    // The test is made at compile time, so a specialization may leave ScriptType out and still be
    // used inside lists, maps and function types.
    if constexpr (requires { ValueConv<T>::ScriptType(); }) {
        return ValueConv<T>::ScriptType();
    } else {
        return "any";
    }
}

namespace detail {
// The result is false in every case, so that a From can set the error and fail in one return
// statement.
inline bool Mismatch(const char* expected, const Value& v, std::string& error) {
    error = fmt::format("expected {}, got {}", expected, v.KindName());
    return false;
}
// An empty script table crosses as an empty list; where a map is expected it is an empty map.
inline bool IsEmptyList(const Value& v) {
    return v.IsList() && v.AsList().empty();
}
// A number as T (float or double). A finite number beyond T's range would not convert (it
// would become an infinity): false with an error text. Infinities and NaN stay what they are.
template <class T>
bool FloatFrom(double d, T& out, std::string& error) {
    // The lower bound is lowest(), since min() is the smallest positive value for floating types.
    // For a float, 1e39 is refused because the largest float is about 3.4e38. For a double no
    // finite input fails.
    if (std::isfinite(d) && (d > std::numeric_limits<T>::max() || d < std::numeric_limits<T>::lowest())) {
        error = fmt::format("{} is out of range", d);
        return false;
    }
    out = static_cast<T>(d);
    return true;
}
// The registered name of an object type for script authors; "Object" for a type that is not
// registered itself.
template <class T>
std::string ScriptClassName() {
    // The qualifiers are removed because TypeInfoOf keeps a separate TypeInfo for each type
    // argument, and the one for a const type would not be the one registered. The name is read at
    // the time of the call, so a call before registration gives "Object".
    const std::string& name = TypeInfoOf<std::remove_cv_t<T>>().Name();
    return name.empty() ? "Object" : name;
}
// A type in parentheses where a suffix ("[]") would bind to its last part only.
inline std::string ScriptGroup(std::string type) {
    // "integer" stays as it is, while "Button?" becomes "(Button?)", so that adding "[]" means a
    // list of optional buttons. A function type is grouped because in "fun(): integer[]" the
    // brackets would belong to the result.
    return type.find_first_of("|?") == std::string::npos && !type.starts_with("fun(") ? type
                                                                                      : "(" + type + ")";
}
// Parameters have no names in a C++ signature, so they are numbered from a1. A void(int, const
// std::string&) gives "fun(a1: integer, a2: string)", and a bool(float) gives "fun(a1: number):
// boolean".
template <class R, class... A>
std::string ScriptFunctionType() {
    std::string text = "fun(";
    // The fold below runs left to right, so i both numbers the parameters and tells whether a
    // comma is due. With no parameters the fold is empty and i goes unused.
    [[maybe_unused]] size_t i = 0;
    ((text += fmt::format("{}a{}: {}", i ? ", " : "", i + 1, ScriptTypeName<std::remove_cvref_t<A>>()), ++i),
     ...);
    text += ")";
    if constexpr (!std::is_void_v<R>) text += ": " + ScriptTypeName<std::remove_cvref_t<R>>();
    return text;
}
}  // namespace detail

// Lets a member take or return a Value as it is: From accepts every kind, nil included, and leaves
// the error text alone.
template <>
struct ValueConv<Value> {
    static const char* Name() { return "Value"; }
    static std::string ScriptType() { return "any"; }
    static Value To(const Value& v) { return v; }
    static bool From(const Value& v, Value& out, std::string&) {
        out = v;
        return true;
    }
};

// There is no truthiness here: nil, 0 and an empty string are mismatches, not false.
template <>
struct ValueConv<bool> {
    static const char* Name() { return "bool"; }
    static std::string ScriptType() { return "boolean"; }
    static Value To(bool v) { return Value(v); }
    static bool From(const Value& v, bool& out, std::string& error) {
        if (!v.IsBool()) return detail::Mismatch("bool", v, error);
        out = v.AsBool();
        return true;
    }
};

// bool is kept out because C++ counts it as an integral type, and it has its own specialization,
// which refuses numbers.
template <class T>
struct ValueConv<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static const char* Name() { return "int"; }
    static std::string ScriptType() { return "integer"; }
    static Value To(T v) { return Value(static_cast<int64_t>(v)); }
    static bool From(const Value& v, T& out, std::string& error) {
        int64_t i;
        // A float is accepted when truncating it loses nothing: 3.0 gives 3, which equals the
        // input, while 3.5 also gives 3 and is refused. NaN and floats outside int64's range have
        // no int from ToInt and end as a mismatch too.
        if (v.IsInt()) {
            i = v.AsInt();
        } else if (const auto whole = v.ToInt();
                   v.IsFloat() && whole && static_cast<double>(*whole) == v.AsFloat()) {
            i = *whole;  // a whole float from a script counts as an int
        } else {
            return detail::Mismatch("int", v, error);
        }
        // A signed 64-bit target holds every int a Value can carry, so it needs no range check.
        if constexpr (sizeof(T) < sizeof(int64_t) || std::is_unsigned_v<T>) {
            // The upper bound is compared as unsigned because the maximum of uint64_t does not fit
            // an int64_t. The i > 0 test keeps negative numbers out of that comparison, where they
            // would turn into huge ones. For a uint8_t, 300 fails against 255 and -1 fails against
            // the minimum 0.
            if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                (i > 0 && static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
                error = fmt::format("{} is out of range", i);
                return false;
            }
        }
        out = static_cast<T>(i);
        return true;
    }
};

// Ints are accepted as well, since ToFloat reads both number kinds. A narrower T rounds the value,
// and a finite number too large for it is an error.
template <class T>
struct ValueConv<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static const char* Name() { return "float"; }
    static std::string ScriptType() { return "number"; }
    static Value To(T v) { return Value(static_cast<double>(v)); }
    static bool From(const Value& v, T& out, std::string& error) {
        auto f = v.ToFloat();
        if (!f) return detail::Mismatch("float", v, error);
        return detail::FloatFrom(*f, out, error);
    }
};

// An enum crosses as its number. From checks the number against the range of the underlying type
// and not against the list of enumerators, so code that receives the enum may meet a value without
// a name.
template <class T>
struct ValueConv<T, std::enable_if_t<std::is_enum_v<T>>> {
    static const char* Name() { return "enum"; }
    static std::string ScriptType() { return "integer"; }
    static Value To(T v) { return Value(static_cast<int64_t>(v)); }
    static bool From(const Value& v, T& out, std::string& error) {
        std::underlying_type_t<T> raw{};
        if (!ValueConv<std::underlying_type_t<T>>::From(v, raw, error)) return false;
        out = static_cast<T>(raw);
        return true;
    }
};

// Numbers are not turned into text: an int given for a string is a mismatch.
template <>
struct ValueConv<std::string> {
    static const char* Name() { return "string"; }
    static std::string ScriptType() { return "string"; }
    static Value To(const std::string& v) { return Value(v); }
    static bool From(const Value& v, std::string& out, std::string& error) {
        if (!v.IsString()) return detail::Mismatch("string", v, error);
        out = v.AsString();
        return true;
    }
};

// A string is accepted because script authors see this type as one. Its characters are taken byte
// for byte with no change of encoding, so "AB" gives the bytes 65 and 66.
template <>
struct ValueConv<Bytes> {
    static const char* Name() { return "bytes"; }
    static std::string ScriptType() { return "string"; }
    static Value To(const Bytes& v) { return Value(v); }
    static bool From(const Value& v, Bytes& out, std::string& error) {
        if (v.IsBytes()) {
            out = v.AsBytes();
        } else if (v.IsString()) {
            // Copies the characters, so the result does not depend on the string in v.
            out.assign(v.AsString().begin(), v.AsString().end());
        } else {
            return detail::Mismatch("bytes", v, error);
        }
        return true;
    }
};

// Both sides share one list: an item that native code adds through the pointer shows up in every
// Value holding that list. A null pointer crosses as nil, which keeps AsList from dereferencing
// null.
template <>
struct ValueConv<ListPtr> {
    static const char* Name() { return "list"; }
    static std::string ScriptType() { return "any[]?"; }
    static Value To(const ListPtr& v) { return v ? Value(v) : Value(); }
    static bool From(const Value& v, ListPtr& out, std::string& error) {
        // The comma expression clears out and then returns true, so nil overwrites an earlier list
        // instead of leaving it in place.
        if (v.IsNil()) return out = nullptr, true;
        if (!v.IsList()) return detail::Mismatch("list", v, error);
        out = v.AsListPtr();
        return true;
    }
};

// Shares the map with the Value, as ListPtr does for lists, with one exception for an empty list.
template <>
struct ValueConv<MapPtr> {
    static const char* Name() { return "map"; }
    static std::string ScriptType() { return "table<string, any>?"; }
    static Value To(const MapPtr& v) { return v ? Value(v) : Value(); }
    static bool From(const Value& v, MapPtr& out, std::string& error) {
        if (v.IsNil()) return out = nullptr, true;
        // The map made here is new, so entries that native code adds to it do not reach the list
        // that was passed in.
        if (detail::IsEmptyList(v)) return out = std::make_shared<Map>(), true;
        if (!v.IsMap()) return detail::Mismatch("map", v, error);
        out = v.AsMapPtr();
        return true;
    }
};

// Passes the callable on without wrapping it, so its identity survives a trip in both directions.
template <>
struct ValueConv<CallablePtr> {
    static const char* Name() { return "function"; }
    static std::string ScriptType() { return "function?"; }
    static Value To(const CallablePtr& v) { return v ? Value(v) : Value(); }
    static bool From(const Value& v, CallablePtr& out, std::string& error) {
        if (v.IsNil()) return out = nullptr, true;
        if (!v.IsCallable()) return detail::Mismatch("function", v, error);
        out = v.AsCallable();
        return true;
    }
};

// The pointer is shared, not copied, so the script object stays reachable for as long as native
// code keeps it.
template <>
struct ValueConv<ScriptObjectPtr> {
    static const char* Name() { return "script object"; }
    static std::string ScriptType() { return "table?"; }
    static Value To(const ScriptObjectPtr& v) { return v ? Value(v) : Value(); }
    static bool From(const Value& v, ScriptObjectPtr& out, std::string& error) {
        if (v.IsNil()) return out = nullptr, true;
        if (!v.IsScriptObject()) return detail::Mismatch("script object", v, error);
        out = v.AsScriptObject();
        return true;
    }
};

// An empty reference still crosses as an Object value here, unlike an empty Handle, which crosses
// as nil.
template <>
struct ValueConv<ObjectRef> {
    static const char* Name() { return "object"; }
    static std::string ScriptType() { return "Object?"; }
    static Value To(const ObjectRef& v) { return Value(v); }
    static bool From(const Value& v, ObjectRef& out, std::string& error) {
        if (v.IsNil()) return out = ObjectRef(), true;
        // The exact kind is tested because IsObject is also true for records, on which AsObjectRef
        // would throw.
        if (v.GetKind() != Value::Kind::Object) return detail::Mismatch("object", v, error);
        out = v.AsObjectRef();
        return true;
    }
};

namespace detail {
// Success does not mean that there is an object: nil and a destroyed object both return true with
// a null pointer, so the receiver must test for null. False means that the value is no object at
// all or one of an unrelated type.
template <class T>
bool ObjectFrom(const Value& v, T*& out, std::string& error) {
    out = nullptr;
    if (v.IsNil()) return true;
    // Records pass this test too, so a T* can point at a record. The pointer does not keep the
    // record alive.
    if (!v.IsObject()) return Mismatch(TypeInfoOf<T>().Name().c_str(), v, error);
    Object* o = v.AsObject();
    if (!o) return true;  // destroyed: reads as null
    // The cast accepts T and types derived from it. When it fails, the error names the object's
    // real type rather than just "object".
    out = dynamic_cast<T*>(o);
    if (!out) {
        error = fmt::format("expected {}, got {}", TypeInfoOf<T>().Name(), o->GetType().Name());
        return false;
    }
    return true;
}
}  // namespace detail

// For members that take or return plain pointers. A null pointer becomes nil through the Value
// constructor, and nothing here extends the life of the object.
template <class T>
struct ValueConv<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static const char* Name() { return "object"; }
    static std::string ScriptType() { return detail::ScriptClassName<T>() + "?"; }
    static Value To(const T* v) { return Value(static_cast<const Object*>(v)); }
    static bool From(const Value& v, T*& out, std::string& error) { return detail::ObjectFrom(v, out, error); }
};

// Records: shared ownership; nil reads as empty.
template <class T>
struct ValueConv<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static const char* Name() { return "record"; }
    static std::string ScriptType() { return detail::ScriptClassName<T>() + "?"; }
    static Value To(const std::shared_ptr<T>& v) { return v ? Value(v) : Value(); }
    static bool From(const Value& v, std::shared_ptr<T>& out, std::string& error) {
        out = nullptr;
        if (v.IsNil()) return true;
        // An engine object is refused even if its type fits, because a Value holds it by weak
        // reference and has no shared owner to hand out.
        if (!v.IsRecord()) return detail::Mismatch(TypeInfoOf<T>().Name().c_str(), v, error);
        // The result shares the reference count with the Value, so the record outlives it if
        // native code keeps the pointer.
        out = std::dynamic_pointer_cast<T>(v.AsRecord());
        if (!out) {
            // The record can be dereferenced because the Value constructor stores nil in place of
            // a null record pointer.
            error = fmt::format("expected {}, got {}", TypeInfoOf<T>().Name(), v.AsRecord()->GetType().Name());
            return false;
        }
        return true;
    }
};

// Routines cross as RoutineRecords: a native routine handed out becomes
// one; a member that takes a routine accepts any record that is one (a
// script's coroutine among them). Nil is an empty routine.
template <>
struct ValueConv<Routine> {
    static const char* Name() { return "routine"; }
    static std::string ScriptType() { return "thread|RoutineRecord?"; }
    // The routine is taken by value and moved into a newly made record, so each call with a
    // routine gives a record of its own.
    static Value To(Routine v) { return v ? Value(std::make_shared<RoutineRecord>(std::move(v))) : Value(); }
    static bool From(const Value& v, Routine& out, std::string& error) {
        out = Routine();
        if (v.IsNil()) return true;
        // The kind is tested first because AsRecord throws on any other kind. A record of another
        // type casts to null and is refused, with "record" as the kind in the error text.
        auto record = v.IsRecord() ? std::dynamic_pointer_cast<RoutineRecord>(v.AsRecord()) : nullptr;
        if (!record) return detail::Mismatch("routine", v, error);
        out = record->Take();
        return true;
    }
};

// Follows the rules of ObjectFrom, so nil and a destroyed object both give a handle made from a
// null pointer.
template <class T>
struct ValueConv<Handle<T>> {
    static const char* Name() { return "object"; }
    static std::string ScriptType() { return detail::ScriptClassName<T>() + "?"; }
    static Value To(const Handle<T>& v) { return v ? Value(v.Ref()) : Value(); }
    static bool From(const Value& v, Handle<T>& out, std::string& error) {
        // Needs no initial value: ObjectFrom sets it to null before its first test.
        T* p;
        if (!detail::ObjectFrom(v, p, error)) return false;
        out = Handle<T>(p);
        return true;
    }
};

namespace detail {
// The map is a new one holding copies of the numbers, so a script that changes x in it does not
// move the native vector it came from. Floats widen to double, the one float type a Value has:
// 0.1f arrives as about 0.10000000149.
inline Value MapOf(std::initializer_list<std::pair<const char*, float>> items) {
    Map m;
    for (auto& [k, f] : items) m.emplace(k, Value(static_cast<double>(f)));
    return Value(std::make_shared<Map>(std::move(m)));
}
// Reads numbered components from a map (by key) or a list (by position).
bool FloatsFrom(const Value& v, std::initializer_list<const char*> keys, float* out, size_t required,
                const char* name, std::string& error);
}  // namespace detail

// Both components are required, as {x: 1, y: 2} or as the list [1, 2].
template <>
struct ValueConv<Vector2> {
    static const char* Name() { return "Vector2"; }
    static std::string ScriptType() { return "Vector2"; }
    static Value To(Vector2 v) { return detail::MapOf({{"x", v.x}, {"y", v.y}}); }
    static bool From(const Value& v, Vector2& out, std::string& error) {
        // FloatsFrom writes into this array rather than into out, so a failed conversion leaves
        // out unchanged. The other fixed-size types below do the same.
        float f[2] = {0, 0};
        if (!detail::FloatsFrom(v, {"x", "y"}, f, 2, "Vector2", error)) return false;
        out = {f[0], f[1]};
        return true;
    }
};

// Only two components are required, so a Vector2 value is accepted where a Vector3 is expected:
// {x: 3, y: 4} becomes (3, 4, 0).
template <>
struct ValueConv<Vector3> {
    static const char* Name() { return "Vector3"; }
    static std::string ScriptType() { return "Vector3"; }
    static Value To(Vector3 v) { return detail::MapOf({{"x", v.x}, {"y", v.y}, {"z", v.z}}); }
    static bool From(const Value& v, Vector3& out, std::string& error) {
        float f[3] = {0, 0, 0};
        if (!detail::FloatsFrom(v, {"x", "y", "z"}, f, 2, "Vector3", error)) return false;
        out = {f[0], f[1], f[2]};
        return true;
    }
};

// Alpha may be left out and is then 1: the list [0.5, 0, 0] gives (0.5, 0, 0, 1). Components are
// not clamped, so numbers above 1 pass through.
template <>
struct ValueConv<Color> {
    static const char* Name() { return "Color"; }
    static std::string ScriptType() { return "Color"; }
    static Value To(Color v) { return detail::MapOf({{"r", v.r}, {"g", v.g}, {"b", v.b}, {"a", v.a}}); }
    static bool From(const Value& v, Color& out, std::string& error) {
        float f[4] = {1, 1, 1, 1};
        if (!detail::FloatsFrom(v, {"r", "g", "b", "a"}, f, 3, "Color", error)) return false;
        out = {f[0], f[1], f[2], f[3]};
        return true;
    }
};

// All four numbers are required, so the zeros below never reach out. In a list the order is x, y,
// width, height.
template <>
struct ValueConv<Rect> {
    static const char* Name() { return "Rect"; }
    static std::string ScriptType() { return "Rect"; }
    static Value To(Rect v) {
        return detail::MapOf({{"x", v.x}, {"y", v.y}, {"width", v.width}, {"height", v.height}});
    }
    static bool From(const Value& v, Rect& out, std::string& error) {
        float f[4] = {0, 0, 0, 0};
        if (!detail::FloatsFrom(v, {"x", "y", "width", "height"}, f, 4, "Rect", error)) return false;
        out = {f[0], f[1], f[2], f[3]};
        return true;
    }
};

// Byte vectors are excluded because ValueConv<Bytes> handles them as one block. Both directions
// build a new container, so later changes on one side do not show on the other.
template <class T>
struct ValueConv<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static const char* Name() { return "list"; }
    static std::string ScriptType() { return detail::ScriptGroup(ScriptTypeName<T>()) + "[]"; }
    static Value To(const std::vector<T>& v) {
        List items;
        items.reserve(v.size());
        for (const auto& e : v) items.push_back(ValueConv<T>::To(e));
        return Value::MakeList(std::move(items));
    }
    static bool From(const Value& v, std::vector<T>& out, std::string& error) {
        // Cleared before any test, so after a failure out holds the items converted so far: [1,
        // "x"] into a vector of int returns false and leaves {1}. Nil gives an empty vector.
        out.clear();
        if (v.IsNil()) return true;
        if (!v.IsList()) return detail::Mismatch("list", v, error);
        for (const auto& e : v.AsList()) {
            T item{};
            if (!ValueConv<T>::From(e, item, error)) return false;
            out.push_back(std::move(item));
        }
        return true;
    }
};

// As with vectors, the entries are converted one by one into a new container, and out keeps those
// done before a failure. They are visited in key order, so that order decides which bad entry is
// reported.
template <class T>
struct ValueConv<std::map<std::string, T>> {
    static const char* Name() { return "map"; }
    static std::string ScriptType() { return "table<string, " + ScriptTypeName<T>() + ">"; }
    static Value To(const std::map<std::string, T>& v) {
        Map items;
        for (const auto& [k, e] : v) items.emplace(k, ValueConv<T>::To(e));
        return Value::MakeMap(std::move(items));
    }
    static bool From(const Value& v, std::map<std::string, T>& out, std::string& error) {
        out.clear();
        if (v.IsNil() || detail::IsEmptyList(v)) return true;
        if (!v.IsMap()) return detail::Mismatch("map", v, error);
        for (const auto& [k, e] : v.AsMap()) {
            T item{};
            if (!ValueConv<T>::From(e, item, error)) return false;
            out.emplace(k, std::move(item));
        }
        return true;
    }
};

// The native callback made from a callable Value: converts its arguments to
// Values and calls it. Named, so that the callable can be found in a stored
// std::function again (CallableOf).
template <class R, class... A>
struct CallableFunction {
    CallablePtr callable;
    R operator()(A... args) const {
        // The extra nil at the end keeps the array from having zero length when there are no
        // arguments. The span leaves it out: for two arguments the array has three elements and
        // the callable sees two.
        Value values[] = {ValueConv<std::remove_cvref_t<A>>::To(args)..., Value()};
        // Whatever Invoke throws passes on to the native code that called the callback.
        Value result = callable->Invoke(std::span<const Value>(values, sizeof...(A)));
        if constexpr (!std::is_void_v<R>) {
            std::remove_cvref_t<R> r{};
            std::string err;
            // The return value and err are not looked at, so r is whatever From left in it. For a
            // bool callback whose script returns nil, that is the initial false.
            ValueConv<std::remove_cvref_t<R>>::From(result, r, err);
            return r;
        }
    }
};

// The callable Value a native callback was made from; null for any other function.
template <class R, class... A>
CallablePtr CallableOf(const std::function<R(A...)>& fn) {
    // target() matches the exact stored type, so this finds nothing once the function has been
    // wrapped in a lambda or converted to a std::function with another signature.
    const auto* made = fn.template target<CallableFunction<R, A...>>();
    return made ? made->callable : nullptr;
}

// Whether the callback calls a callable whose code is gone (Callable::Expired).
template <class R, class... A>
bool CallsExpired(const std::function<R(A...)>& fn) {
    // A plain native function has no callable and so never counts as expired.
    const CallablePtr callable = CallableOf(fn);
    return callable && callable->Expired();
}

// Native callbacks: a callable Value becomes a std::function that converts
// its arguments to Values; a std::function becomes a callable Value.
template <class R, class... A>
struct ValueConv<std::function<R(A...)>> {
    static const char* Name() { return "function"; }
    static std::string ScriptType() { return detail::ScriptFunctionType<R, A...>(); }
    static Value To(const std::function<R(A...)>& fn) {
        if (!fn) return Value();
        // The lambda owns a copy of fn, so the Value stays callable after the original
        // std::function is gone.
        return Value::FromFunction([fn](std::span<const Value> args) -> Value {
            // Arguments beyond the parameters of fn are ignored; too few are refused here, before
            // CallWith indexes into the span.
            if (args.size() < sizeof...(A)) throw ArgumentError("too few arguments");
            return CallWith(fn, args, std::index_sequence_for<A...>{});
        });
    }
    static bool From(const Value& v, std::function<R(A...)>& out, std::string& error) {
        if (v.IsNil()) return out = nullptr, true;
        if (!v.IsCallable()) return detail::Mismatch("function", v, error);
        out = CallableFunction<R, A...>{v.AsCallable()};
        return true;
    }

private:
    template <size_t... I>
    static Value CallWith(const std::function<R(A...)>& fn, [[maybe_unused]] std::span<const Value> args,
                          std::index_sequence<I...>) {
        // Holds plain values even for reference parameters, which then bind to these elements.
        // They live until fn has returned and its result is converted. Each parameter type must be
        // default constructible.
        std::tuple<std::remove_cvref_t<A>...> converted;
        // The fold below converts left to right and stops at the first failure, before fn runs.
        // Arguments are counted from 1 in the text, as in "argument 2: expected int, got string".
        std::string error;
        ((ValueConv<std::remove_cvref_t<A>>::From(args[I], std::get<I>(converted), error)
              ? void()
              : throw ArgumentError(fmt::format("argument {}: {}", I + 1, error))),
         ...);
        // A void call has no result to convert, so the callable answers nil.
        if constexpr (std::is_void_v<R>) {
            fn(std::get<I>(converted)...);
            return Value();
        } else {
            return ValueConv<std::remove_cvref_t<R>>::To(fn(std::get<I>(converted)...));
        }
    }
};

}  // namespace cs
