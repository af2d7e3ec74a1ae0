#pragma once

#include "engine/Component.h"

namespace cs {

class AudioSource;
class SoundAsset;

// On the audio manager's sound-effect template: a copy plays one clip on its own source and
// then removes itself, the clip's length plus half a second after it started.
class SEMusicScript final : public Component {
    CS_OBJECT(SEMusicScript)

    static constexpr double kTailSeconds = 0.5;

    // Plays the clip at DataCenter.SystemData.SEVolume, then destroys this scene object.
    void InitAndPlay(SoundAsset* clip);

    void Awake() override;

private:
    Routine RemoveAfter(double seconds);

    Handle<AudioSource> _curAS;
};

}  // namespace cs
