#pragma once

#include <memory>
#include <string>

#include "engine/Object.h"

namespace cs {

class Picture;
class SoundClip;

// Assets are engine objects too (handles, names, reflection) that no scene
// owns: the engine's asset store does, until they are destroyed.

// A decoded picture, shown by images. `picture` is null when the bytes did not decode (an
// image then shows a placeholder). A border (pixels from each edge, 0: none) makes images
// draw it nine-sliced: corners unscaled, edges stretched along, the middle stretched.
class PictureAsset final : public Object {
    CS_OBJECT(PictureAsset)
    std::shared_ptr<Picture> picture;
    int borderLeft = 0, borderBottom = 0, borderRight = 0, borderTop = 0;
    bool HasBorder() const { return borderLeft > 0 || borderBottom > 0 || borderRight > 0 || borderTop > 0; }
    int Width() const;
    int Height() const;
};

// A decoded sound, played by audio sources.
class SoundAsset final : public Object {
    CS_OBJECT(SoundAsset)
    std::shared_ptr<SoundClip> clip;
    float Length() const;
};

// Text or raw bytes from a bundle.
class TextAsset final : public Object {
    CS_OBJECT(TextAsset)
    std::string text;  // the bytes as they are (UTF-8 for text)
};

}  // namespace cs
