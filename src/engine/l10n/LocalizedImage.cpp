/*
 * Turns a key into a picture in two lookups, from key to localised text and from that text to a
 * picture asset, then hands the asset to the base class to set on a sibling component.
 */
#include "engine/l10n/LocalizedImage.h"

#include <fmt/format.h>

#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/l10n/LocalizationService.h"

namespace cs {

void LocalizedImage::Refresh() {
    if (GetKey().empty()) return;
    const std::string name = LocalizationService::GetText(GetKey());
    PictureAsset* picture = LocalizationService::ResolvePicture(name);
    if (!picture) {
        Log::Warning(fmt::format("localised image of {}: no picture {}", GetSceneObject().GetName(), name));
        // A missing picture leaves the sibling's present one in place.
        return;
    }
    SetOnSibling(_targetProperty, Value(picture));
}

CS_REFLECT(LocalizedImage, "LocalizedImage",
           "Shows the picture that the key's text names in the current language") {
    t.Base<LocalizedComponent>();
    t.Field("_targetProperty", &LocalizedImage::_targetProperty);
    t.Property("targetProperty", &LocalizedImage::GetTargetProperty, &LocalizedImage::SetTargetProperty);
}

}  // namespace cs
