/*
 * Samples keyframed curves and converts them to and from script data. From sorts the keys by time,
 * and the binary search in Evaluate depends on that order.
 */
#include "engine/motion/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace cs {

float AnimationCurve::Evaluate(float time) const {
    if (keys.empty()) return 0;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // The tests above leave time strictly between the first and last key, so next is neither begin
    // nor end and prev exists. With keys (0, 0) and (0.3, 1), time 0.15 gives 0.15 / 0.3 = 0.5.
    // Two keys at one time make a step: at exactly that time the later-listed one is prev.
    auto next =
        std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Key& k) { return t < k.time; });
    auto prev = next - 1;
    const float span = next->time - prev->time;
    return span > 0 ? Lerp(prev->value, next->value, (time - prev->time) / span) : next->value;
}

Value ValueConv<AnimationCurve>::To(const AnimationCurve& c) {
    List keys;
    for (const auto& k : c.keys) keys.push_back(Value::MakeList({Value(k.time), Value(k.value)}));
    return Value::MakeMap({{"component", Value(c.component)},
                           {"property", Value(c.property)},
                           {"keys", Value::MakeList(keys)}});
}

bool ValueConv<AnimationCurve>::From(const Value& v, AnimationCurve& out, std::string& error) {
    if (!v.IsMap()) return detail::Mismatch("AnimationCurve map", v, error);
    const Value component = v.Get("component");
    const Value property = v.Get("property");
    if (!component.IsString() || component.AsString().empty() || !property.IsString() ||
        property.AsString().empty()) {
        error = "an animation curve needs a component and a property name";
        return false;
    }
    out = AnimationCurve{component.AsString(), property.AsString(), {}};
    const Value keys = v.Get("keys");
    // A missing list is an error, while an empty one is accepted and evaluates to 0.
    if (!keys.IsList()) return detail::Mismatch("list of keys", keys, error);
    for (const Value& key : keys.AsList()) {
        const auto time = key.At(0).ToFloat();
        const auto value = key.At(1).ToFloat();
        // A NaN time would break the ordering that the sort below needs.
        if (!key.IsList() || key.AsList().size() != 2 || !time || !value || !std::isfinite(*time)) {
            error = "an animation key is a list [time, value]";
            return false;
        }
        out.keys.push_back({static_cast<float>(*time), static_cast<float>(*value)});
    }
    std::stable_sort(out.keys.begin(), out.keys.end(),
                     [](const auto& a, const auto& b) { return a.time < b.time; });
    return true;
}

}  // namespace cs
