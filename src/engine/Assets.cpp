/*
 * Answers the sizes and lengths of decoded assets and binds them for scripts. An asset without its
 * decoded content reports 0 instead of following a null pointer.
 */
#include "engine/Assets.h"

#include "engine/Picture.h"
#include "engine/Reflect.h"
#include "engine/SoundClip.h"

namespace cs {

int PictureAsset::Width() const { return picture ? picture->Width() : 0; }
int PictureAsset::Height() const { return picture ? picture->Height() : 0; }
float SoundAsset::Length() const { return clip ? clip->Length() : 0.0f; }

CS_REFLECT(PictureAsset, "PictureAsset", "A decoded picture, shown by images") {
    t.Base<Object>();
    t.Property("width", &PictureAsset::Width);
    t.Property("height", &PictureAsset::Height);
    t.Field("borderLeft", &PictureAsset::borderLeft);
    t.Field("borderBottom", &PictureAsset::borderBottom);
    t.Field("borderRight", &PictureAsset::borderRight);
    t.Field("borderTop", &PictureAsset::borderTop);
}

CS_REFLECT(SoundAsset, "SoundAsset", "A decoded sound, played by audio sources") {
    t.Base<Object>();
    t.Property("length", &SoundAsset::Length);
}

CS_REFLECT(TextAsset, "TextAsset", "Text or raw bytes from a bundle") {
    t.Base<Object>();
    // Both properties read the same string. The bytes are copied by iterator range, so a NUL does
    // not end them: 'a', NUL, 'b' gives three bytes.
    t.Property("text", [](const TextAsset& a) { return a.text; });
    t.Property("bytes", [](const TextAsset& a) { return Bytes(a.text.begin(), a.text.end()); });
}

}  // namespace cs
