#pragma once

#include <cstdint>
#include <string>

#include "engine/Assets.h"
#include "engine/Component.h"

namespace cs {

// How a 3D sound would fade with distance (kept as data; the mixer is 2D).
enum class AudioRolloffMode { Logarithmic, Linear, Custom };

// Plays a sound asset on the audio device. The device plays at
// volume x mixer group volume (0 when muted); changes apply at once, also
// while playing. With playOnAwake the clip starts whenever the source is
// enabled; disabling or destroying the source stops it.
class AudioSource final : public Component {
    CS_OBJECT(AudioSource)

    SoundAsset* GetClip() const { return _clip.Get(); }
    void SetClip(SoundAsset* clip) { _clip = Handle<SoundAsset>(clip); }
    float GetVolume() const { return _volume; }
    // Clamped to 0..1.
    void SetVolume(float volume);
    bool GetLoop() const { return _loop; }
    // Takes effect on the next Play.
    void SetLoop(bool loop) { _loop = loop; }
    bool GetPlayOnAwake() const { return _playOnAwake; }
    void SetPlayOnAwake(bool play) { _playOnAwake = play; }
    bool GetMute() const { return _mute; }
    void SetMute(bool mute);
    float GetMinDistance() const { return _minDistance; }
    void SetMinDistance(float d);
    float GetMaxDistance() const { return _maxDistance; }
    void SetMaxDistance(float d);
    AudioRolloffMode GetRolloffMode() const { return _rolloffMode; }
    void SetRolloffMode(AudioRolloffMode mode) { _rolloffMode = mode; }
    const std::string& GetOutputAudioMixerGroup() const { return _outputAudioMixerGroup; }
    void SetOutputAudioMixerGroup(std::string group);

    // Starts the clip from its beginning (stopping this source's sound first).
    // Does nothing, with a warning, without a clip or while not active and enabled.
    void Play();
    void Stop();
    // This source's sound is still playing on the device.
    bool IsPlaying() const;
    // What the device plays at: volume x group volume, 0 when muted.
    float EffectiveVolume() const;

    void OnEnable() override;
    void OnDisable() override;

private:
    void ApplyVolume();

    Handle<SoundAsset> _clip;
    float _volume = 1;
    bool _loop = false;
    bool _playOnAwake = true;
    bool _mute = false;
    float _minDistance = 1;
    float _maxDistance = 500;
    AudioRolloffMode _rolloffMode = AudioRolloffMode::Logarithmic;
    std::string _outputAudioMixerGroup;

    int _channel = -1;
    uint64_t _playSerial = 0;  // tells this source's sound from a later one on the same channel
    int _mixerListener = 0;
};

}  // namespace cs
