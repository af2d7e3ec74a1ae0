/*
 * Plays one sound and schedules the removal of its own scene object. Awake finds the source,
 * InitAndPlay sets it up and starts the timer, and RemoveAfter stops the source and destroys the
 * object.
 */
#include "audio/SEMusicScript.h"

#include "engine/Assets.h"
#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/audio/AudioSource.h"
#include "session/DataCenter.h"

namespace cs {

namespace {
constexpr float kMinDistance = 1;
constexpr float kMaxDistance = 50;
}  // namespace

void SEMusicScript::Awake() {
    _curAS = Handle<AudioSource>(GetComponent<AudioSource>());
}

void SEMusicScript::InitAndPlay(SoundAsset* clip) {
    AudioSource* source = _curAS.Get();
    if (source) {
        source->SetClip(clip);
        source->SetMinDistance(kMinDistance);
        source->SetMaxDistance(kMaxDistance);
        source->SetRolloffMode(AudioRolloffMode::Linear);
        // Read once at the start; a later change of the setting does not reach a sound already
        // playing.
        source->SetVolume(DataCenter::SystemData()->SEVolume);
        source->Play();
    }
    // Scheduled even without a source or clip, so the copy still goes away: a 2 s clip gives 2.5
    // s, a null clip 0.5 s.
    StartRoutine(RemoveAfter((clip ? clip->Length() : 0.0) + kTailSeconds));
}

Routine SEMusicScript::RemoveAfter(double seconds) {
    co_await Seconds(seconds);
    if (AudioSource* source = _curAS.Get()) source->Stop();
    Engine::Current().Destroy(&GetSceneObject());
}

CS_REFLECT(SEMusicScript, "SEMusicScript",
           "One playing copy of a sound effect; removes itself once the clip has played") {
    t.Base<Component>();
    t.Field("_curAS", &SEMusicScript::_curAS);
    t.Method("InitAndPlay", &SEMusicScript::InitAndPlay)
        .Doc("Plays the clip at DataCenter.SystemData.SEVolume, then destroys this scene object");
}

}  // namespace cs
