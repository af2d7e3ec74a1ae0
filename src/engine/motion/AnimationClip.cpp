/*
 * Converts animation clips to and from script data. Reading checks the clip's own values, hands
 * curves and events to their converters and then sorts the events by time. The first failure ends
 * the reading, with an error that names the clip once its name is known.
 */
#include "engine/motion/AnimationClip.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace cs {

Value ValueConv<AnimationClip>::To(const AnimationClip& c) {
    Map m{{"name", Value(c.name)},
          {"length", Value(c.length)},
          {"loop", Value(c.loop)},
          {"curves", ValueConv<std::vector<AnimationCurve>>::To(c.curves)},
          {"events", ValueConv<std::vector<AnimationEvent>>::To(c.events)}};
    // An empty trigger is left out, and From reads a missing one as empty, so nothing is lost on
    // the way back.
    if (!c.trigger.empty()) m.emplace("trigger", Value(c.trigger));
    return Value::MakeMap(std::move(m));
}

bool ValueConv<AnimationClip>::From(const Value& v, AnimationClip& out, std::string& error) {
    if (!v.IsMap()) return detail::Mismatch("AnimationClip map", v, error);
    const Value name = v.Get("name");
    if (!name.IsString() || name.AsString().empty()) {
        error = "an animation clip needs a name";
        return false;
    }
    // Starting from a fresh clip gives absent keys their defaults; a failure after this point
    // leaves out partly filled.
    out = AnimationClip{};
    out.name = name.AsString();
    auto fail = [&](const std::string& what) {
        error = fmt::format("animation clip {}: {}", out.name, what);
        return false;
    };
    const auto length = v.Get("length").ToFloat();
    // The negated comparison also rejects NaN, which a plain test for < 0 would let through.
    if (!length || !(*length >= 0) || !std::isfinite(*length))
        return fail("needs a length of 0 or more seconds");
    out.length = static_cast<float>(*length);
    std::string inner;
    if (!v.Get("loop").IsNil() && !ValueConv<bool>::From(v.Get("loop"), out.loop, inner))
        return fail("loop: " + inner);
    if (!v.Get("trigger").IsNil() && !ValueConv<std::string>::From(v.Get("trigger"), out.trigger, inner))
        return fail("trigger: " + inner);
    if (!ValueConv<std::vector<AnimationCurve>>::From(v.Get("curves"), out.curves, inner)) return fail(inner);
    if (!ValueConv<std::vector<AnimationEvent>>::From(v.Get("events"), out.events, inner)) return fail(inner);
    // Stable, so events with equal times keep their listed order when they fire.
    std::stable_sort(out.events.begin(), out.events.end(),
                     [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    return true;
}

}  // namespace cs
