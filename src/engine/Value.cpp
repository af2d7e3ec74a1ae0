/*
 * Implements a dynamic value whose kind is the index of the alternative its variant holds, so the
 * order of Kind and of the variant's types must match. The lenient reads test the kind before they
 * use a typed accessor, which would throw on the wrong one, and answer a miss with nil, nullopt or
 * a null pointer. Rendering and comparison also start from the kind.
 */
#include "engine/Value.h"

#include <fmt/format.h>

#include "engine/Object.h"

namespace cs {

namespace {
class FunctionCallable final : public Callable {
public:
    explicit FunctionCallable(std::function<Value(std::span<const Value>)> fn) : _fn(std::move(fn)) {}
    Value Invoke(std::span<const Value> args) override { return _fn(args); }

private:
    std::function<Value(std::span<const Value>)> _fn;
};
}  // namespace

Value::Value(const Object* v) : _v(v ? v->Ref() : ObjectRef()) {
    // The initializer alone would leave a null pointer as an Object value with an empty reference;
    // this makes it nil.
    if (!v) _v = std::monostate{};
}

Value Value::FromFunction(std::function<Value(std::span<const Value>)> fn) {
    return Value(CallablePtr(std::make_shared<FunctionCallable>(std::move(fn))));
}

const char* Value::KindName(Kind k) {
    switch (k) {
        case Kind::Nil:
            return "nil";
        case Kind::Bool:
            return "bool";
        case Kind::Int:
            return "int";
        case Kind::Float:
            return "float";
        case Kind::String:
            return "string";
        case Kind::Bytes:
            return "bytes";
        case Kind::List:
            return "list";
        case Kind::Map:
            return "map";
        case Kind::Object:
            return "object";
        case Kind::Callable:
            return "function";
        case Kind::ScriptObject:
            return "script object";
        case Kind::Record:
            return "record";
    }
    return "?";
}

// The pointer carries no ownership: a record lives only while something holds it, so keep the
// Value or the shared pointer for longer use.
Object* Value::AsObject() const {
    if (GetKind() == Kind::Object) return AsObjectRef().Get();
    if (GetKind() == Kind::Record) return AsRecord().get();
    return nullptr;
}

std::optional<int64_t> Value::ToInt() const {
    if (IsInt()) return AsInt();
    if (IsFloat()) {
        // Converting a float outside int64's range (or NaN) is undefined: no int for those.
        const double f = AsFloat();
        // The lower bound is itself an int64 but 2^63 is not, hence >= and <. NaN fails the
        // comparison, and the negation turns that into nullopt. Within range, 2.9 becomes 2 and
        // -2.9 becomes -2.
        if (!(f >= -0x1p63 && f < 0x1p63)) return std::nullopt;
        return static_cast<int64_t>(f);
    }
    return std::nullopt;
}

std::optional<double> Value::ToFloat() const {
    if (IsFloat()) return AsFloat();
    // Beyond 2^53 neighbouring ints can round to the same double.
    if (IsInt()) return static_cast<double>(AsInt());
    return std::nullopt;
}

Value Value::Get(std::string_view key) const {
    if (!IsMap()) return {};
    auto it = AsMap().find(key);
    // The returned copy shares a nested list or map with the original, so edits to it show in
    // both.
    return it == AsMap().end() ? Value() : it->second;
}

Value Value::At(size_t index) const {
    if (!IsList() || index >= AsList().size()) return {};
    return AsList()[index];
}

Value Value::Call(std::span<const Value> args) const {
    if (!IsCallable() || !AsCallable()) return {};
    return AsCallable()->Invoke(args);
}

std::string Value::ToString() const {
    switch (GetKind()) {
        case Kind::Nil:
            return "";
        case Kind::Bool:
            return AsBool() ? "True" : "False";
        case Kind::Int:
            return std::to_string(AsInt());
        case Kind::Float:
            return fmt::format("{}", AsFloat());
        case Kind::String:
            return AsString();
        case Kind::Bytes:
            return fmt::format("bytes[{}]", AsBytes().size());
        case Kind::List: {
            std::string s = "[";
            // Strings render without quotes and nil as nothing: the items 1, nil and "a" give [1,
            // , a].
            for (size_t i = 0; i < AsList().size(); ++i) s += (i ? ", " : "") + AsList()[i].ToString();
            return s + "]";
        }
        case Kind::Map: {
            std::string s = "{";
            bool first = true;
            for (const auto& [k, v] : AsMap()) {
                s += (first ? "" : ", ") + k + ": " + v.ToString();
                first = false;
            }
            return s + "}";
        }
        case Kind::Object:
        case Kind::Record: {
            Object* o = AsObject();
            return o ? fmt::format("{} ({})", o->GetName(), o->GetType().Name()) : "null";
        }
        case Kind::Callable:
            return "function";
        case Kind::ScriptObject:
            return AsScriptObject() ? AsScriptObject()->TypeName() : "null";
    }
    return {};
}

bool operator==(const Value& a, const Value& b) {
    if (a.GetKind() != b.GetKind()) return false;
    // Bytes compare by content, with the pointer test as a shortcut. Two separate lists or maps
    // with equal items stay unequal.
    if (a.IsBytes()) return a.AsBytesPtr() == b.AsBytesPtr() || a.AsBytes() == b.AsBytes();
    return a._v == b._v;
}

}  // namespace cs
