/*
 * Turns requests for music or effects, given as a clip, a name or an index, into playback. A music
 * request on a playing source waits in a routine while timer steps lower the volume, then swaps
 * the clip and starts timer steps that raise it; on a silent source the swap is immediate. An
 * effect request copies the template object and leaves playback and removal to the copy's script.
 * Both fades and the routine meet only in the source's volume, so a new change has to stop the
 * earlier routine and fades first. Awake must have loaded the volumes before a fade-in uses them
 * as its target.
 */
#include "audio/AudioMgr.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "audio/SEMusicScript.h"
#include "engine/Assets.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"
#include "engine/audio/AudioSource.h"
#include "schedule/TimeInvokeMgr.h"
#include "session/DataCenter.h"
#include "session/SettingKeys.h"

namespace cs {

namespace {

SingletonSlot<AudioMgr> gIns;

constexpr float kMinDistance = 1;
constexpr float kMaxDistance = 50;

// Volumes from settings and scripts are untrusted: 0..1, NaN reads as 0 (as the audio
// source reads it), so a fade always has a reachable end.
float Volume01(float v) {
    // The comparison is false for NaN as well as for negatives, so both give 0; 0.4 stays 0.4 and
    // 1.5 becomes 1.
    return v > 0 ? std::min(v, 1.0f) : 0.0f;
}

// The audio source of the object named `name`: a child of the manager's own object first (so
// another scene's object of that name is never taken), else any active object.
AudioSource* FindSource(const SceneObject& self, const char* name) {
    SceneObject* found = self.Find(name);
    if (!found) found = Engine::Current().Find(name);
    // A child of that name without an audio source gives nullptr; the wider search runs only when
    // no child matched at all.
    return found ? found->GetComponent<AudioSource>() : nullptr;
}

// True when the stored value was there.
bool LoadVolume(const SettingKey<float>& key, float& into) {
    // A stored value is clamped for use but not written back: a stored 3 is used as 1 and stays 3
    // in the settings until SaveVolumes runs.
    if (key.Exists()) {
        into = Volume01(key.Get());
        return true;
    }
    // A missing setting counts as full volume and is stored right away, so a later start can find
    // it.
    into = 1;
    key.Set(1.0f);
    return false;
}

}  // namespace

AudioMgr* AudioMgr::ins() {
    return gIns.Get();
}

void AudioMgr::Awake() {
    // An instance that fails to claim the slot stops here, leaving the shared volumes and the
    // settings untouched.
    if (!gIns.Claim(this)) return;
    cs::SystemData& volumes = *DataCenter::SystemData();
    const bool storedBgm = LoadVolume(SettingKeys::BGMVolume, volumes.BGMVolume);
    const bool storedSe = LoadVolume(SettingKeys::SEVolume, volumes.SEVolume);
    Log::Info(fmt::format("AudioMgr: music volume {}{}, effects volume {}{}", volumes.BGMVolume,
                          storedBgm ? "" : " (new)", volumes.SEVolume, storedSe ? "" : " (new)"));
}

void AudioMgr::OnDestroy() {
    // Given the owner alone, without a fade id, this call covers both fades; the timer manager may
    // already be gone at shutdown, hence the null check.
    if (TimeInvokeMgr* timers = TimeInvokeMgr::ins()) timers->StopInvoke(GetInstanceID());
    gIns.Release(this);
}

// Runs ahead of each use of the sources, because a handle can be unset or its object destroyed.
// Sources assigned through the reflected fields are kept as they are; the search by name, and the
// reset of the mixer group, happen only for a background source that is not yet known.
void AudioMgr::CheckAudioSource() {
    if (!_bgAS) {
        AudioSource* bg = FindSource(GetSceneObject(), "BGMusic");
        if (!bg) throw std::runtime_error("AudioMgr: no scene object \"BGMusic\" with an audio source");
        bg->SetOutputAudioMixerGroup("");
        _bgAS = Handle<AudioSource>(bg);
    }
    // A missing template is tolerated, unlike a missing music source: the handle stays empty, the
    // search repeats on the next call and SEPlay returns without a sound.
    if (!_seASTemplate) _seASTemplate = Handle<AudioSource>(FindSource(GetSceneObject(), "SEMusic"));
}

void AudioMgr::AddBGM(SoundAsset* clip) {
    BGMusicClipList.emplace_back(clip);
}

SoundAsset* AudioMgr::At(const ClipList& list, int index, const char* what) {
    // The sign is tested before the cast, since -1 as size_t would become a huge index and pass
    // for "beyond the end". With three clips, 2 gives the last one, 3 gives nullptr and -1 throws.
    if (index < 0) throw std::out_of_range(fmt::format("AudioMgr.{}: index {} is negative", what, index));
    return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)].Get() : nullptr;
}

SoundAsset* AudioMgr::GetBGMusicClip(int index) const {
    const char* what = "GetBGMusicClip";
    // Handles only indexes past the end; negative and valid ones go on to At. With five tracks,
    // index 7 gives track 1; with a single track, index 0 works and index 1 throws.
    if (index >= 0 && static_cast<size_t>(index) >= BGMusicClipList.size()) {
        if (BGMusicClipList.size() < 2)
            throw std::out_of_range(
                fmt::format("AudioMgr.{}: index {} is beyond the {} tracks and there is "
                            "no second track to fall back on",
                            what, index, BGMusicClipList.size()));
        return BGMusicClipList[1].Get();
    }
    return At(BGMusicClipList, index, what);
}

SoundAsset* AudioMgr::GetSEMusicClip(int index) const {
    return At(SEMusicClipList, index, "GetSEMusicClip");
}
SoundAsset* AudioMgr::GetSEGameCardTypeList0(int index) const {
    return At(SEGameCardTypeList0, index, "GetSEGameCardTypeList0");
}
SoundAsset* AudioMgr::GetSEGameCardTypeList1(int index) const {
    return At(SEGameCardTypeList1, index, "GetSEGameCardTypeList1");
}
SoundAsset* AudioMgr::GetSEGameOperList0(int index) const {
    return At(SEGameOperList0, index, "GetSEGameOperList0");
}
SoundAsset* AudioMgr::GetSEGameOperList1(int index) const {
    return At(SEGameOperList1, index, "GetSEGameOperList1");
}
SoundAsset* AudioMgr::GetSEGameMusic(int index) const {
    return At(SEGameMusicList, index, "GetSEGameMusic");
}
SoundAsset* AudioMgr::GetSEProperty(int index) const {
    return At(SEPropertyList, index, "GetSEProperty");
}

SoundAsset* AudioMgr::Named(const ClipList& list, const std::string& clipName) {
    // Empty handles are skipped, so unfilled slots in a list do no harm; with duplicate names the
    // earliest entry wins.
    for (const Handle<SoundAsset>& clip : list)
        if (clip && clip->GetName() == clipName) return clip.Get();
    return nullptr;
}

SoundAsset* AudioMgr::GetSoundClip(const std::string& clipName, int type) const {
    // The other list is still searched when the preferred one fails, so the type decides only
    // which clip wins when both lists hold the name. BGPlay passes 0 and SEPlay passes 1.
    const ClipList& first = type == 0 ? BGMusicClipList : SEMusicClipList;
    const ClipList& second = type == 0 ? SEMusicClipList : BGMusicClipList;
    if (SoundAsset* clip = Named(first, clipName)) return clip;
    return Named(second, clipName);
}

void AudioMgr::BGPlay(SoundAsset* clip) {
    // Null returns before anything is stopped, so an unknown clip name leaves the current music,
    // and a change under way, as they were.
    if (!clip) return;
    // Ends a ChangeBGMusic that is still waiting for silence; otherwise it would wake up later and
    // put its older track on the source. The timed fades are not routines and are stopped
    // separately.
    StopAllRoutines();
    CheckAudioSource();
    if (_bgAS->IsPlaying()) {
        StartRoutine(ChangeBGMusic(Handle<SoundAsset>(clip)));
    } else {
        PlayOnSource(clip);
    }
}

void AudioMgr::BGPlay(const std::string& clipName) {
    BGPlay(GetSoundClip(clipName, 0));
}

void AudioMgr::BGPlay(int index) {
    BGPlay(GetBGMusicClip(index));
}

// The clip is held by handle because the wait spans many frames, during which the sound may be
// destroyed; PlayOnSource then gets null.
Routine AudioMgr::ChangeBGMusic(Handle<SoundAsset> clip) {
    StopFade(kToZeroId);
    // A fade-in left running would add 0.042 for each 0.038 the fade-out takes away, so the volume
    // would creep up and the wait below would not end.
    StopFade(kToMaxId);
    // Without the timer manager nothing would step the fade: the old track stops at once.
    if (!StartFade(kToZeroId, &AudioMgr::SetVolumeToZero)) _bgAS->SetVolume(0);
    // Also ends when the source has been destroyed, since its volume could then never reach 0; the
    // check after the wait keeps that case from playing anything.
    co_await Until([this] {
        const AudioSource* bg = _bgAS.Get();
        return !bg || bg->GetVolume() <= 0;
    });
    if (_bgAS) PlayOnSource(clip.Get());
}

void AudioMgr::PlayBGMusic(SoundAsset* clip) {
    // Goes straight to the source, with no fade-out of the current track; unlike BGPlay, it passes
    // a null clip on.
    CheckAudioSource();
    PlayOnSource(clip);
}

// Expects _bgAS to be set; callers check it first. The volume drops to 0 before the fade and the
// playback start, so the new track is not heard at the old level.
void AudioMgr::PlayOnSource(SoundAsset* clip) {
    AudioSource& bg = *_bgAS;
    bg.SetClip(clip);
    bg.SetMinDistance(kMinDistance);
    bg.SetMaxDistance(kMaxDistance);
    bg.SetRolloffMode(AudioRolloffMode::Linear);
    bg.SetVolume(0);
    // Set for every track, so one that follows the routed track does not inherit its mixer group.
    bg.SetOutputAudioMixerGroup(clip && clip->GetName() == kGroupTrack ? _audioMixerGroup : "");
    // Without timers no step would raise the volume from 0, so the target is applied at once to
    // keep the track audible.
    if (!StartFade(kToMaxId, &AudioMgr::SetVolumeToMax))
        bg.SetVolume(Volume01(DataCenter::SystemData()->BGMVolume));
    StartRoutine(StartPlayback());
}

Routine AudioMgr::StartPlayback() {
    // The source is looked up again, since it may be gone by the time the routine runs.
    if (AudioSource* bg = _bgAS.Get()) bg->Play();
    co_await NextFrame();
}

void AudioMgr::SetBGMvolume(float volume) {
    CheckAudioSource();
    _bgAS->SetVolume(volume);
    // The next fade-in step would otherwise pull the volume on towards the stored one. A fade-out
    // is left running and continues from the new volume.
    StopFade(kToMaxId);
}

void AudioMgr::SetVolumeToZero() {
    CheckAudioSource();
    AudioSource& bg = *_bgAS;
    const float volume = bg.GetVolume() - kFadeOutStep;
    // The last step lands on exactly 0, which is what ChangeBGMusic waits for, and ends its own
    // invocation. From volume 1, 26 steps leave 0.012 and the 27th reaches 0.
    if (volume <= 0) {
        bg.SetVolume(0);
        StopFade(kToZeroId);
    } else {
        bg.SetVolume(volume);
    }
}

void AudioMgr::SetVolumeToMax() {
    CheckAudioSource();
    AudioSource& bg = *_bgAS;
    // The target is read anew at each step, so a volume changed during the fade takes effect, and
    // one lowered below the current level is applied on the next step. With a target of 0.5, 11
    // steps give 0.462 and the 12th would give 0.504, so it is set to 0.5.
    const float target = Volume01(DataCenter::SystemData()->BGMVolume);
    const float volume = bg.GetVolume() + kFadeInStep;
    if (volume >= target) {
        bg.SetVolume(target);
        StopFade(kToMaxId);
    } else {
        bg.SetVolume(volume);
    }
}

// The member pointer lets one function start either fade. On false nothing has been scheduled and
// the caller must set the final volume itself.
bool AudioMgr::StartFade(const char* id, void (AudioMgr::*step)()) {
    TimeInvokeMgr* timers = TimeInvokeMgr::ins();
    if (!timers) {
        Log::Warning(fmt::format("AudioMgr: no TimeInvokeMgr; {} happens at once", id));
        return false;
    }
    // The callback keeps a handle instead of `this`, so a step that fires after the manager is
    // destroyed does nothing.
    const Handle<AudioMgr> self(this);
    timers->StartInvoke(
        Value(GetInstanceID()), id, 0, kFadePeriod,
        [self, step](const ListPtr&) {
            if (AudioMgr* mgr = self.Get()) (mgr->*step)();
        },
        nullptr);
    return true;
}

void AudioMgr::StopFade(const char* id) {
    if (TimeInvokeMgr* timers = TimeInvokeMgr::ins()) timers->StopInvoke(GetInstanceID(), id);
}

void AudioMgr::SEPlay(SoundAsset* clip) {
    if (!clip) return;
    // This also requires the background source: without it an effect request throws before the
    // template is looked at.
    CheckAudioSource();
    const AudioSource* source = _seASTemplate.Get();
    if (!source) return;
    // Copies the whole object, so overlapping effects each have their own source and do not cut
    // each other off.
    SceneObject& copy = Engine::Current().Instantiate(source->GetSceneObject());
    SEMusicScript* script = copy.GetComponent<SEMusicScript>();
    if (!script) {
        Log::Warning("AudioMgr: the sound-effect template \"SEMusic\" has no SEMusicScript");
        // Removal is the script's job, so a copy without one has to be destroyed here or it would
        // stay in the scene.
        Engine::Current().Destroy(&copy);
        return;
    }
    script->InitAndPlay(clip);
}

void AudioMgr::SEPlay(const std::string& clipName) {
    SEPlay(GetSoundClip(clipName, 1));
}

void AudioMgr::SEPlay(int index) {
    // An index past the end gives null and so no sound, where the music list falls back to its
    // second track; a negative index throws.
    SEPlay(GetSEMusicClip(index));
}

void AudioMgr::SEGameBattleMusic(int index) {
    SEPlay(GetSEGameMusic(index));
}

void AudioMgr::PlayPorpertySE(int index) {
    SEPlay(GetSEProperty(index));
}

bool AudioMgr::SaveVolumes() {
    cs::SystemData& volumes = *DataCenter::SystemData();
    // The clamped values go back into SystemData too, so the running session and the next start
    // agree.
    volumes.BGMVolume = Volume01(volumes.BGMVolume);
    volumes.SEVolume = Volume01(volumes.SEVolume);
    // Both writes are made before the results are combined; joining the calls with && would skip
    // the second after a failed first.
    const bool bgm = SettingKeys::BGMVolume.Set(volumes.BGMVolume);
    const bool se = SettingKeys::SEVolume.Set(volumes.SEVolume);
    return bgm && se;
}

namespace {

// The clip, name or index overloads of BGPlay and SEPlay, by the argument's kind.
template <class Play>
Value ByKind(const char* what, std::span<const Value> args, Play play) {
    if (args.size() != 1) throw ArgumentError(fmt::format("AudioMgr.{} takes one argument", what));
    const Value& arg = args[0];
    switch (arg.GetKind()) {
        case Value::Kind::Nil:
            play(static_cast<SoundAsset*>(nullptr));
            break;
        case Value::Kind::Object: {
            auto* clip = dynamic_cast<SoundAsset*>(arg.AsObject());
            // Only a live object of another type is an error; an object value holding null passes
            // on as a null clip, which plays nothing.
            if (!clip && arg.AsObject())
                throw ArgumentError(fmt::format("AudioMgr.{}: the object is not a sound", what));
            play(clip);
            break;
        }
        case Value::Kind::String:
            play(arg.AsString());
            break;
        case Value::Kind::Int: {
            const int64_t index = arg.AsInt();
            // Checked before narrowing: 4294967296 cast to int would typically become 0 and play
            // the first clip instead of failing.
            if (index < INT32_MIN || index > INT32_MAX)
                throw ArgumentError(fmt::format("AudioMgr.{}: index {} is out of range", what, index));
            play(static_cast<int>(index));
            break;
        }
        default:
            throw ArgumentError(fmt::format("AudioMgr.{} takes a sound, a clip name or an index", what));
    }
    return {};
}

}  // namespace

CS_REFLECT(AudioMgr, "AudioMgr",
           "The background music and sound effects of the shell and the scripts (AudioMgr.ins)") {
    t.Base<Component>();
    // The quoted names are what scene data and scripts see; a C++ member can be renamed as long as
    // its string stays.
    t.Field("_audioMixerGroup", &AudioMgr::_audioMixerGroup);
    t.Field("BGMusicClipList", &AudioMgr::BGMusicClipList);
    t.Field("SEMusicClipList", &AudioMgr::SEMusicClipList);
    t.Field("SEGameCardTypeList0", &AudioMgr::SEGameCardTypeList0);
    t.Field("SEGameCardTypeList1", &AudioMgr::SEGameCardTypeList1);
    t.Field("SEGameOperList0", &AudioMgr::SEGameOperList0);
    t.Field("SEGameOperList1", &AudioMgr::SEGameOperList1);
    t.Field("SEGameMusicList", &AudioMgr::SEGameMusicList);
    t.Field("SEPropertyList", &AudioMgr::SEPropertyList);
    t.Field("_bgAS", &AudioMgr::_bgAS);
    t.Field("_seASTemplate", &AudioMgr::_seASTemplate);
    // A function, not a stored pointer, so each read gives the instance of that moment, or null
    // when there is none.
    t.StaticProperty("ins", [] { return AudioMgr::ins(); });
    t.Method("CheckAudioSource", &AudioMgr::CheckAudioSource)
        .Doc("Finds the two sources when not yet known; raises an error without a \"BGMusic\" audio source");
    t.Method("AddBGM", &AudioMgr::AddBGM).Args({"clip"});
    t.Method("GetBGMusicClip", &AudioMgr::GetBGMusicClip)
        .Doc(
            "The track at `index`; an index at or beyond the end gives the second track. Raises an error for "
            "a negative index, or beyond the end with fewer than two tracks.");
    t.Method("GetSEMusicClip", &AudioMgr::GetSEMusicClip)
        .Doc("The clip at `index`, nil at or beyond the end; raises an error when negative");
    t.Method("GetSEGameCardTypeList0", &AudioMgr::GetSEGameCardTypeList0).Args({"index"});
    t.Method("GetSEGameCardTypeList1", &AudioMgr::GetSEGameCardTypeList1).Args({"index"});
    t.Method("GetSEGameOperList0", &AudioMgr::GetSEGameOperList0).Args({"index"});
    t.Method("GetSEGameOperList1", &AudioMgr::GetSEGameOperList1).Args({"index"});
    t.Method("GetSEGameMusic", &AudioMgr::GetSEGameMusic).Args({"index"});
    t.Method("GetSEProperty", &AudioMgr::GetSEProperty).Args({"index"});
    t.Method("GetSoundClip", &AudioMgr::GetSoundClip)
        .Doc(
            "The first clip named exactly `clipName`: type 0 searches the background list first, any other "
            "type the sound-effect list first; nil when neither has it");
    // BGPlay is overloaded, so its address alone would be ambiguous; the call is resolved at run
    // time from the argument's kind. SEPlay below works the same way.
    t.VariadicMethod("BGPlay", [](AudioMgr& mgr, std::span<const Value> args) {
        return ByKind("BGPlay", args, [&mgr](auto arg) { mgr.BGPlay(arg); });
    });
    t.Method("PlayBGMusic", &AudioMgr::PlayBGMusic)
        .Doc("Puts the clip on the background source at volume 0, plays it and fades it in");
    t.Method("SetBGMvolume", &AudioMgr::SetBGMvolume)
        .Doc("The background volume at once; ends a fade-in under way. The stored volume stays.");
    t.Method("SetVolumeToZero", &AudioMgr::SetVolumeToZero);
    t.Method("SetVolumeToMax", &AudioMgr::SetVolumeToMax);
    t.VariadicMethod("SEPlay", [](AudioMgr& mgr, std::span<const Value> args) {
        return ByKind("SEPlay", args, [&mgr](auto arg) { mgr.SEPlay(arg); });
    });
    t.Method("SEGameBattleMusic", &AudioMgr::SEGameBattleMusic).Args({"index"});
    t.Method("PlayPorpertySE", &AudioMgr::PlayPorpertySE).Args({"index"});
    t.Method("SaveVolumes", &AudioMgr::SaveVolumes)
        .Doc(
            "Stores SystemData's two volumes (clamped to 0..1) as the settings \"BGMVolume\" and "
            "\"SEVolume\", so the next start uses them. False when a write failed.");
}

}  // namespace cs
