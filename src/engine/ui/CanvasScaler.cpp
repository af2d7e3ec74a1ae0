/*
 * Computes how many screen pixels one UI unit takes, either as a fixed factor or as a blend of the
 * screen-to-reference ratios.
 */
#include "engine/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

#include "engine/Reflect.h"

namespace cs {

namespace {
// False for NaN too, so it guards both the logarithms and the canvas's division by the scale.
bool Usable(float v) {
    return std::isfinite(v) && v > 0;
}
}  // namespace

float CanvasScaler::ScaleFor(Vector2 screen) const {
    if (_uiScaleMode != ScaleMode::ScaleWithScreenSize) return Usable(_scaleFactor) ? _scaleFactor : 1.0f;
    if (!Usable(screen.x) || !Usable(screen.y) || !Usable(_referenceResolution.x) ||
        !Usable(_referenceResolution.y))
        return 1;
    const float match =
        std::isfinite(_matchWidthOrHeight) ? std::clamp(_matchWidthOrHeight, 0.0f, 1.0f) : 0.0f;
    // At a match of 0.5, doubling one side and halving the other cancel out. For a 2560 by 720
    // screen and a 1280 by 720 reference, byWidth is 1 and byHeight is 0; a match of 0 gives 2, 1
    // gives 1, and 0.5 gives 2 to the power 0.5, about 1.41.
    const double byWidth = std::log2(static_cast<double>(screen.x) / _referenceResolution.x);
    const double byHeight = std::log2(static_cast<double>(screen.y) / _referenceResolution.y);
    const double scale = std::exp2(byWidth + (byHeight - byWidth) * match);
    // A scale too small for a float becomes 0, hence another check after narrowing.
    return Usable(static_cast<float>(scale)) ? static_cast<float>(scale) : 1.0f;
}

CS_REFLECT(CanvasScaler, "CanvasScaler", "Sets the root canvas's scale: the size of one UI unit in pixels") {
    t.Base<Component>();
    t.Field("_uiScaleMode", &CanvasScaler::_uiScaleMode);
    t.Field("_scaleFactor", &CanvasScaler::_scaleFactor);
    t.Field("_referenceResolution", &CanvasScaler::_referenceResolution);
    t.Field("_matchWidthOrHeight", &CanvasScaler::_matchWidthOrHeight);
    t.Property("uiScaleMode", &CanvasScaler::GetUiScaleMode, &CanvasScaler::SetUiScaleMode);
    t.Property("scaleFactor", &CanvasScaler::GetScaleFactor, &CanvasScaler::SetScaleFactor);
    t.Property("referenceResolution", &CanvasScaler::GetReferenceResolution,
               &CanvasScaler::SetReferenceResolution);
    t.Property("matchWidthOrHeight", &CanvasScaler::GetMatchWidthOrHeight,
               &CanvasScaler::SetMatchWidthOrHeight);
    t.EnumConstants<ScaleMode>({{"ConstantPixelSize", ScaleMode::ConstantPixelSize},
                                {"ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize}});
}

}  // namespace cs
