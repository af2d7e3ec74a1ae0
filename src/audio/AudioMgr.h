#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"

namespace cs {

class AudioSource;
class SoundAsset;

// The background music and the sound effects of the shell and the scripts, on the scene
// object "AudioMgr". Background music plays on one long-lived source ("BGMusic") and changes
// with a fade-out of the current track followed by a fade-in of the new one, both run as timed
// invocations of the TimeInvokeMgr; each sound effect plays on a fresh copy of the template
// source "SEMusic", which removes itself when done. Clips come in lists filled by the scene.
// The volumes live in DataCenter.SystemData and the settings "BGMVolume" and "SEVolume".
// One live instance. Main thread only.
class AudioMgr final : public Component {
    CS_OBJECT(AudioMgr)

    static constexpr float kFadeOutStep = 0.038f;
    static constexpr float kFadeInStep = 0.042f;
    static constexpr float kFadePeriod = 0.1f;
    // The ids of the two fade invocations (owned by the manager).
    static constexpr const char* kToZeroId = "SetVolumeToZero";
    static constexpr const char* kToMaxId = "SetVolumeToMax";
    // The one track routed through the scene's mixer group.
    static constexpr const char* kGroupTrack = "GameBGM";

    static AudioMgr* ins();

    // Finds the two sources when not yet known; throws std::runtime_error without a
    // "BGMusic" audio source.
    void CheckAudioSource();
    void AddBGM(SoundAsset* clip);

    // The track at `index`; an index at or beyond the end gives the second track. Throws
    // std::out_of_range for a negative index, or beyond the end with fewer than two tracks.
    SoundAsset* GetBGMusicClip(int index) const;
    // The clip at `index`, nullptr at or beyond the end; throws std::out_of_range when negative.
    SoundAsset* GetSEMusicClip(int index) const;
    SoundAsset* GetSEGameCardTypeList0(int index) const;
    SoundAsset* GetSEGameCardTypeList1(int index) const;
    SoundAsset* GetSEGameOperList0(int index) const;
    SoundAsset* GetSEGameOperList1(int index) const;
    SoundAsset* GetSEGameMusic(int index) const;
    SoundAsset* GetSEProperty(int index) const;
    // The first clip named exactly `clipName`: type 0 searches the background list first, any
    // other type the sound-effect list first; nullptr when neither has it.
    SoundAsset* GetSoundClip(const std::string& clipName, int type) const;

    // Changes the background music: abandons a change under way, then fades the playing track
    // out before the new one fades in (at once when nothing plays). Null plays nothing.
    void BGPlay(SoundAsset* clip);
    void BGPlay(const std::string& clipName);
    void BGPlay(int index);
    // Puts the clip on the background source at volume 0, plays it and fades it in.
    void PlayBGMusic(SoundAsset* clip);
    // The background volume at once; ends a fade-in under way. The stored volume stays.
    void SetBGMvolume(float volume);
    // One step of the fade-out and of the fade-in.
    void SetVolumeToZero();
    void SetVolumeToMax();

    // Plays a sound effect once on a copy of the template. Null plays nothing.
    void SEPlay(SoundAsset* clip);
    void SEPlay(const std::string& clipName);
    void SEPlay(int index);
    void SEGameBattleMusic(int index);
    void PlayPorpertySE(int index);

    // Stores SystemData's two volumes (clamped to 0..1) as the settings "BGMVolume" and
    // "SEVolume", so the next start uses them. False when a write failed.
    bool SaveVolumes();

    void Awake() override;
    void OnDestroy() override;

private:
    using ClipList = std::vector<Handle<SoundAsset>>;

    static SoundAsset* At(const ClipList& list, int index, const char* what);
    static SoundAsset* Named(const ClipList& list, const std::string& clipName);

    Routine ChangeBGMusic(Handle<SoundAsset> clip);
    Routine StartPlayback();
    void PlayOnSource(SoundAsset* clip);
    // Starts one of the fade invocations; false without a TimeInvokeMgr.
    bool StartFade(const char* id, void (AudioMgr::*step)());
    void StopFade(const char* id);

    std::string _audioMixerGroup;
    ClipList BGMusicClipList;
    ClipList SEMusicClipList;
    ClipList SEGameCardTypeList0;
    ClipList SEGameCardTypeList1;
    ClipList SEGameOperList0;
    ClipList SEGameOperList1;
    ClipList SEGameMusicList;
    ClipList SEPropertyList;
    Handle<AudioSource> _bgAS;
    Handle<AudioSource> _seASTemplate;
};

}  // namespace cs
