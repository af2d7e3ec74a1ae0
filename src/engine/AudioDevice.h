#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cs {

class SoundClip;

// The mixer output. Opened on first use: 44100 Hz stereo through SDL_mixer.
// Without an initialised video subsystem (headless) and without an explicit
// SDL_AUDIODRIVER, SDL's "dummy" driver is used so clips still decode and
// play silently. If no device opens, every call is a harmless no-op.
class AudioDevice {
public:
    static AudioDevice& Instance();

    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    bool IsOpen() const { return _open; }
    // Why the device is not open; empty when it is.
    const std::string& Error() const { return _error; }

    // volume is 0..1. Returns the channel playing the clip, or -1 when the
    // device is closed or every channel is busy.
    int Play(SoundClip& clip, float volume, bool loop);
    // Channels outside the allocated range (including -1) are ignored, so a
    // bad handle never affects other sounds.
    void Stop(int channel);
    bool IsPlaying(int channel) const;
    void SetVolume(int channel, float volume);
    // A number that changes with every Play on the channel (0 for none), so
    // the holder of a channel can tell its sound from a later one the mixer
    // put on the same channel after the first ended.
    uint64_t PlaySerial(int channel) const;

private:
    AudioDevice();
    ~AudioDevice();

    bool IsValidChannel(int channel) const;

    bool _audioSubsystem = false;
    int _mixerFlags = 0;
    bool _open = false;
    std::string _error;
    std::vector<uint64_t> _playSerials;  // per channel
    uint64_t _lastPlaySerial = 0;
};

}  // namespace cs
