/*
 * Converts timed animation events to and from script data. One table ties each parameter key to a
 * value kind: writing picks the key by the parameter's kind, and reading converts the given value
 * to the key's kind, so both directions agree.
 */
#include "engine/motion/AnimationEvent.h"

#include <fmt/format.h>

namespace cs {

namespace {
struct ParameterKey {
    const char* key;
    Value::Kind kind;
};
// A further parameter kind needs a row here and a branch in ReadParameter, whose last branch reads
// any kind other than Int and Float as a string.
constexpr ParameterKey kParameterKeys[] = {
    {"intParameter", Value::Kind::Int},
    {"floatParameter", Value::Kind::Float},
    {"stringParameter", Value::Kind::String},
};

// Reads the parameter as the kind its key names, with the registry's number rules.
bool ReadParameter(Value::Kind kind, const Value& given, Value& out, std::string& error) {
    if (kind == Value::Kind::Int) {
        int64_t i = 0;
        // A failed conversion returns before out is assigned, here and in the other branches.
        if (!ValueConv<int64_t>::From(given, i, error)) return false;
        out = Value(i);
    } else if (kind == Value::Kind::Float) {
        double f = 0;
        if (!ValueConv<double>::From(given, f, error)) return false;
        out = Value(f);
    } else {
        std::string text;
        if (!ValueConv<std::string>::From(given, text, error)) return false;
        out = Value(std::move(text));
    }
    return true;
}

}  // namespace

Value ValueConv<AnimationEvent>::To(const AnimationEvent& e) {
    Map m{{"time", Value(e.time)}, {"function", Value(e.function)}};
    // A nil parameter matches no row, so an event without an argument gets no parameter key.
    for (const ParameterKey& p : kParameterKeys)
        if (e.parameter.GetKind() == p.kind) m.emplace(p.key, e.parameter);
    return Value::MakeMap(std::move(m));
}

bool ValueConv<AnimationEvent>::From(const Value& v, AnimationEvent& out, std::string& error) {
    if (!v.IsMap()) return detail::Mismatch("AnimationEvent map", v, error);
    const auto time = v.Get("time").ToFloat();
    // Written as a negation so that NaN fails too.
    if (!time || !(*time >= 0)) {
        error = "an animation event needs a time of 0 or more";
        return false;
    }
    const Value function = v.Get("function");
    if (!function.IsString() || function.AsString().empty()) {
        error = "an animation event needs a function name";
        return false;
    }
    out = AnimationEvent{static_cast<float>(*time), function.AsString(), Value()};
    for (const ParameterKey& p : kParameterKeys) {
        const Value given = v.Get(p.key);
        if (given.IsNil()) continue;
        // The parameter is nil until an earlier row fills it, so {intParameter: 3,
        // stringParameter: "a"} fails at the string row.
        if (!out.parameter.IsNil()) {
            error = fmt::format("animation event {} has more than one parameter", out.function);
            return false;
        }
        std::string kindError;
        if (!ReadParameter(p.kind, given, out.parameter, kindError)) {
            error = fmt::format("animation event {}: {}: {}", out.function, p.key, kindError);
            return false;
        }
    }
    return true;
}

}  // namespace cs
