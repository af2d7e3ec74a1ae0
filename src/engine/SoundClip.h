#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include <SDL_mixer.h>

namespace cs {

// A sound decoded into the audio device's output format, ready to play.
class SoundClip {
public:
    // WAV or OGG bytes. Needs an open AudioDevice: returns nullptr and fills
    // `error` (when given) if the device is unavailable or the bytes do not
    // decode.
    static std::shared_ptr<SoundClip> Decode(std::span<const uint8_t> bytes, std::string name,
                                             std::string* error);

    ~SoundClip();
    SoundClip(const SoundClip&) = delete;
    SoundClip& operator=(const SoundClip&) = delete;

    // Duration in seconds.
    float Length() const { return _length; }
    Mix_Chunk* Chunk() { return _chunk; }
    const std::string& Name() const { return _name; }

private:
    SoundClip(Mix_Chunk* chunk, std::string name, float length)
        : _chunk(chunk), _name(std::move(name)), _length(length) {}

    Mix_Chunk* _chunk;
    std::string _name;
    float _length;
};

}  // namespace cs
