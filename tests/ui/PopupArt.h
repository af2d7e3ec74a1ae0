#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/Assets.h"
#include "engine/Picture.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectGeometry.h"

namespace cs::test {

// A screen pixel, from the top-left corner, and the colour the popup art gives it.
struct ArtPixel {
    int x = 0, y = 0;
    std::array<int, 3> rgb{};
};

// Where pixel (px, py) (from the picture's top-left) of the picture of the image on `object`
// lands on a screen of `screenHeight` rows: near the rectangle's top-left corner the picture is
// drawn unscaled (a nine-slice corner, or a picture at its own size, upright and at scale 1).
// The screen shows the picture's colour there, over `behind` where the pixel is not opaque (then
// `behind` must be given: what is drawn under the object). Nullopt, with a failure, when the
// object draws no picture.
inline std::optional<ArtPixel> CornerArt(const SceneObject& object, int px, int py, int screenHeight,
                                         std::optional<std::array<int, 3>> behind = std::nullopt) {
    const Image* image = object.GetComponent<Image>();
    const PictureAsset* asset = image ? image->GetPicture() : nullptr;
    if (!asset || !asset->picture) {
        ADD_FAILURE() << object.GetName() << " draws no picture";
        return std::nullopt;
    }
    const Picture& picture = *asset->picture;
    if (px < 0 || py < 0 || px >= picture.Width() || py >= picture.Height()) {
        ADD_FAILURE() << object.GetName() << ": (" << px << ", " << py << ") is outside its picture";
        return std::nullopt;
    }
    const size_t i = (static_cast<size_t>(py) * static_cast<size_t>(picture.Width()) + static_cast<size_t>(px)) * 4;
    const auto& p = picture.Pixels();
    const int alpha = p[i + 3];
    if (alpha < 255 && !behind) {
        ADD_FAILURE() << object.GetName() << ": (" << px << ", " << py << ") is not opaque in " << asset->GetName();
        return std::nullopt;
    }
    std::array<int, 3> rgb{};
    for (size_t c = 0; c < 3; ++c)
        rgb[c] = alpha == 255 ? p[i + c] : (p[i + c] * alpha + (*behind)[c] * (255 - alpha) + 127) / 255;
    const Rect rect = RectGeometry::BoundsIn(object.GetTransform(), nullptr);
    return ArtPixel{static_cast<int>(std::lround(rect.x)) + px,
                    screenHeight - static_cast<int>(std::lround(rect.y + rect.height)) + py, rgb};
}

inline bool NearRgb(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance = 6) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

}  // namespace cs::test
