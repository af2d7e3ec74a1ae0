#pragma once

#include <vector>

#include "engine/Component.h"

namespace cs {

class SoundAsset;

// In a scene that carries extra background tracks: when it starts it hands its tracks, in
// order, to the audio manager on the scene object "AudioMgr", then unloads the scene named
// like its own scene object.
class BGMScene final : public Component {
    CS_OBJECT(BGMScene)

    void Start() override;

private:
    std::vector<Handle<SoundAsset>> BGMusicClipList;
};

}  // namespace cs
