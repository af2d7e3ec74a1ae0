/*
 * Plays decoded clips on a fixed set of SDL_mixer channels through one process-wide instance. The
 * constructor starts SDL audio, then the mixer library, then the device; if the first or last step
 * fails, the reason stays in _error and the device stays closed. Play picks a free channel and
 * stamps it with a serial, which tells a holder whether the channel still carries its sound.
 */
#include "engine/AudioDevice.h"

#include <algorithm>

#include <SDL.h>
#include <SDL_mixer.h>

#include "engine/SoundClip.h"

namespace cs {

namespace {

constexpr int kFrequency = 44100;
constexpr int kOutputChannels = 2;
constexpr int kChunkFrames = 1024;
constexpr int kMixChannels = 32;

int ToMixVolume(float volume) {
    if (!(volume > 0)) return 0;  // also catches NaN
    // Adding 0.5 rounds to the nearest step: with a maximum of 128, 0.7 gives 89.6, then 90.1, cut
    // to 90.
    return static_cast<int>(std::min(volume, 1.0f) * MIX_MAX_VOLUME + 0.5f);
}

}  // namespace

AudioDevice& AudioDevice::Instance() {
    static AudioDevice instance;
    return instance;
}

AudioDevice::AudioDevice() {
    // SDL reads this variable when audio starts, so it has to be set before SDL_InitSubSystem.
    if (!SDL_getenv("SDL_AUDIODRIVER") && SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        _error = std::string("cannot start SDL audio: ") + SDL_GetError();
        return;
    }
    _audioSubsystem = true;
    _mixerFlags = Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, kOutputChannels, kChunkFrames) != 0) {
        _error = std::string("cannot open audio device: ") + Mix_GetError();
        return;
    }
    Mix_AllocateChannels(kMixChannels);
    _open = true;
}

AudioDevice::~AudioDevice() {
    if (_open) {
        Mix_HaltChannel(-1);
        Mix_CloseAudio();
    }
    // Each stage has its own flag, so a constructor that stopped halfway is undone only as far as
    // it got, in reverse order.
    if (_mixerFlags) Mix_Quit();
    if (_audioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioDevice::IsValidChannel(int channel) const {
    // Passing -1 asks for the number of allocated channels without changing it.
    return _open && channel >= 0 && channel < Mix_AllocateChannels(-1);
}

int AudioDevice::Play(SoundClip& clip, float volume, bool loop) {
    if (!_open || !clip.Chunk()) return -1;
    // Pick the channel first so its volume is set before any sample is mixed.
    const int channel = Mix_GroupAvailable(-1);
    if (channel < 0) return -1;
    Mix_Volume(channel, ToMixVolume(volume));
    const int playing = Mix_PlayChannel(channel, clip.Chunk(), loop ? -1 : 0);
    if (playing >= 0) {
        const auto index = static_cast<size_t>(playing);
        if (index >= _playSerials.size()) _playSerials.resize(index + 1, 0);
        _playSerials[index] = ++_lastPlaySerial;
    }
    return playing;
}

void AudioDevice::Stop(int channel) {
    if (IsValidChannel(channel)) Mix_HaltChannel(channel);
}

bool AudioDevice::IsPlaying(int channel) const {
    return IsValidChannel(channel) && Mix_Playing(channel) != 0;
}

uint64_t AudioDevice::PlaySerial(int channel) const {
    const auto index = static_cast<size_t>(channel);
    return IsValidChannel(channel) && index < _playSerials.size() ? _playSerials[index] : 0;
}

void AudioDevice::SetVolume(int channel, float volume) {
    if (IsValidChannel(channel)) Mix_Volume(channel, ToMixVolume(volume));
}

}  // namespace cs
