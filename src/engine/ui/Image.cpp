/*
 * Lets an image take on the pixel size of its picture and registers its members for reflection.
 */
#include "engine/ui/Image.h"

#include "engine/Reflect.h"
#include "engine/Transform.h"

namespace cs {

void Image::SetNativeSize() {
    const PictureAsset* picture = _picture.Get();
    // An asset can be there without a picture inside; the rectangle then keeps its size.
    if (!picture || !picture->picture) return;
    GetTransform().SetSizeDelta(
        {static_cast<float>(picture->Width()), static_cast<float>(picture->Height())});
}

CS_REFLECT(Image, "Image", "A picture drawn in the object's rectangle, tinted by its colour") {
    t.Base<Graphic>();
    t.Field("_picture", &Image::_picture);
    t.Property("picture", &Image::GetPicture, &Image::SetPicture).Doc("The picture drawn");
    t.Method("SetNativeSize", &Image::SetNativeSize).Doc("Sizes its rectangle to the picture's pixels");
}

}  // namespace cs
