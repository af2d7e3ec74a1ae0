#pragma once

#include <optional>
#include <string_view>

namespace cs {

// Ease curves of tweens: map linear progress 0..1 to eased progress.
enum class Ease { Linear, OutBack, InSine };

// The eased progress at `t` (clamped to 0..1). OutBack overshoots past 1
// before settling (overshoot 1.70158).
float Evaluate(Ease ease, float t);

// "Linear", "OutBack", "InSine" (as scripts name them).
std::optional<Ease> EaseFromName(std::string_view name);

}  // namespace cs
