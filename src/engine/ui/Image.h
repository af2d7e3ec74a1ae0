#pragma once

#include "engine/Assets.h"
#include "engine/ui/Graphic.h"

namespace cs {

// A picture drawn in the object's rectangle, tinted by the colour.
class Image final : public Graphic {
    CS_OBJECT(Image)

    PictureAsset* GetPicture() const { return _picture.Get(); }
    void SetPicture(PictureAsset* picture) { _picture = Handle<PictureAsset>(picture); }
    // Sizes the rectangle to the picture's pixels; nothing without a picture.
    void SetNativeSize();

private:
    Handle<PictureAsset> _picture;  // a handle: reads null once the asset is destroyed
};

}  // namespace cs
