/*
 * Plays a clip on one channel of the shared audio device and keeps that channel's volume in step
 * with the source. Play remembers the channel and its serial; Stop and ApplyVolume go through
 * IsPlaying, which checks both, before they touch the channel. The setters for volume, mute and
 * group, and the mixer listener held from OnEnable to OnDisable, end in ApplyVolume. Distances and
 * rolloff are only stored here and do not change what is heard.
 */
#include "engine/audio/AudioSource.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/AudioDevice.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/SoundClip.h"
#include "engine/audio/AudioMixerGroup.h"

namespace cs {

namespace {
float Clamp01(float v) {
    return v > 0 ? std::min(v, 1.0f) : 0.0f;
}  // NaN reads as 0
}  // namespace

void AudioSource::SetVolume(float volume) {
    _volume = Clamp01(volume);
    ApplyVolume();
}

void AudioSource::SetMute(bool mute) {
    _mute = mute;
    ApplyVolume();
}

void AudioSource::SetMinDistance(float d) {
    _minDistance = std::max(d, 0.0f);
}

void AudioSource::SetMaxDistance(float d) {
    _maxDistance = std::max(d, 0.0f);
}

void AudioSource::SetOutputAudioMixerGroup(std::string group) {
    _outputAudioMixerGroup = std::move(group);
    ApplyVolume();
}

float AudioSource::EffectiveVolume() const {
    if (_mute) return 0;
    // Volume 0.5 in a group at 0.4 gives 0.2. The clamp is repeated because _volume is also
    // registered as a reflected field, a route that does not pass through SetVolume.
    return Clamp01(_volume) * AudioMixerGroup::GetVolume(_outputAudioMixerGroup);
}

void AudioSource::Play() {
    const std::string& object = GetSceneObject().GetName();
    if (!IsActiveAndEnabled()) {
        Log::Warning(fmt::format("audio source of {} cannot play: it is not active and enabled", object));
        return;
    }
    // The old sound ends before the clip is checked, so Play without a clip still silences the
    // source. The inactive case above returns earlier and leaves the channel alone.
    Stop();
    SoundAsset* asset = _clip.Get();
    if (!asset || !asset->clip) {
        Log::Warning(fmt::format("audio source of {} has no clip to play", object));
        return;
    }
    AudioDevice& device = AudioDevice::Instance();
    _channel = device.Play(*asset->clip, EffectiveVolume(), _loop);
    // The serial marks this very playback; IsPlaying compares it with the channel's serial later.
    _playSerial = device.PlaySerial(_channel);
    // A negative channel means nothing was started. With the device closed that is expected for
    // each sound, so only an open device is worth a warning.
    if (_channel < 0 && device.IsOpen())
        Log::Warning(fmt::format("audio source of {}: no free channel for {}", object, asset->GetName()));
}

void AudioSource::Stop() {
    // Without this check a channel since taken over by another source would be cut off.
    if (IsPlaying()) AudioDevice::Instance().Stop(_channel);
    _channel = -1;
}

bool AudioSource::IsPlaying() const {
    if (_channel < 0) return false;
    const AudioDevice& device = AudioDevice::Instance();
    // If this source got channel 3 with serial 10 and a later sound there has serial 11, the
    // serials differ and this source counts as stopped, although channel 3 is busy.
    return device.PlaySerial(_channel) == _playSerial && device.IsPlaying(_channel);
}

void AudioSource::ApplyVolume() {
    if (IsPlaying()) AudioDevice::Instance().SetVolume(_channel, EffectiveVolume());
}

void AudioSource::OnEnable() {
    // The lambda holds a bare this pointer, so OnDisable must remove it before the source goes
    // away.
    _mixerListener = AudioMixerGroup::AddListener([this] { ApplyVolume(); });
    if (_playOnAwake && _clip) Play();
}

void AudioSource::OnDisable() {
    AudioMixerGroup::RemoveListener(_mixerListener);
    // No listener has id 0, so removing it again does nothing.
    _mixerListener = 0;
    Stop();
}

CS_REFLECT(AudioSource, "AudioSource", "Plays a sound asset, at its own volume times its mixer group's") {
    t.Base<Component>();
    t.Field("_clip", &AudioSource::_clip);
    t.Field("_volume", &AudioSource::_volume);
    t.Field("_loop", &AudioSource::_loop).Doc("Takes effect on the next Play");
    t.Field("_playOnAwake", &AudioSource::_playOnAwake);
    t.Field("_mute", &AudioSource::_mute);
    t.Field("_minDistance", &AudioSource::_minDistance);
    t.Field("_maxDistance", &AudioSource::_maxDistance);
    t.Field("_rolloffMode", &AudioSource::_rolloffMode);
    t.Field("_outputAudioMixerGroup", &AudioSource::_outputAudioMixerGroup);
    t.Property("clip", &AudioSource::GetClip, &AudioSource::SetClip);
    t.Property("volume", &AudioSource::GetVolume, &AudioSource::SetVolume);
    t.Property("loop", &AudioSource::GetLoop, &AudioSource::SetLoop);
    t.Property("playOnAwake", &AudioSource::GetPlayOnAwake, &AudioSource::SetPlayOnAwake);
    t.Property("mute", &AudioSource::GetMute, &AudioSource::SetMute);
    t.Property("minDistance", &AudioSource::GetMinDistance, &AudioSource::SetMinDistance);
    t.Property("maxDistance", &AudioSource::GetMaxDistance, &AudioSource::SetMaxDistance);
    t.Property("rolloffMode", &AudioSource::GetRolloffMode, &AudioSource::SetRolloffMode);
    t.Property("outputAudioMixerGroup", &AudioSource::GetOutputAudioMixerGroup,
               &AudioSource::SetOutputAudioMixerGroup);
    t.Property("isPlaying", &AudioSource::IsPlaying)
        .Doc("This source's sound is still playing on the device");
    t.Method("Play", &AudioSource::Play)
        .Doc(
            "Starts the clip from its beginning (stopping this source's sound first). Does nothing, with a "
            "warning, without a clip or while not active and enabled.");
    t.Method("Stop", &AudioSource::Stop);
}

}  // namespace cs
