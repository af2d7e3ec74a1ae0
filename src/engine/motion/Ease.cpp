/*
 * Maps clamped progress through one formula per ease and turns script names into eases; an unknown
 * name gives nullopt.
 */
#include "engine/motion/Ease.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cs {

namespace {
constexpr float kBackOvershoot = 1.70158f;
}

float Evaluate(Ease ease, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::OutBack: {
            const float u = t - 1;
            // u runs from -1 to 0: t = 0 gives 0, t = 0.5 gives about 1.09 and t = 1 gives 1.
            return 1 + (kBackOvershoot + 1) * u * u * u + kBackOvershoot * u * u;
        }
        case Ease::InSine:
            return 1 - std::cos(t * std::numbers::pi_v<float> / 2);
    }
    return t;
}

std::optional<Ease> EaseFromName(std::string_view name) {
    if (name == "Linear") return Ease::Linear;
    if (name == "OutBack") return Ease::OutBack;
    if (name == "InSine") return Ease::InSine;
    return std::nullopt;
}

}  // namespace cs
