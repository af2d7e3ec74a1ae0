/*
 * Turns encoded sound bytes held in memory into a mixer chunk owned by a shared SoundClip. Decode
 * needs the audio device open first, because the mixer converts to the device's format while
 * loading and the length is computed from that format.
 */
#include "engine/SoundClip.h"

#include <climits>

#include "engine/AudioDevice.h"

namespace cs {

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Seconds of audio in `bytes` of the mixer's current output format.
float SecondsOf(Uint32 bytes) {
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    if (Mix_QuerySpec(&frequency, &format, &channels) == 0 || frequency <= 0 || channels <= 0) return 0;
    // For 16-bit stereo at 44100 Hz a frame is 4 bytes, so 176400 bytes give 1 second.
    const double bytesPerFrame = SDL_AUDIO_BITSIZE(format) / 8.0 * channels;
    return static_cast<float>(bytes / bytesPerFrame / frequency);
}

}  // namespace

std::shared_ptr<SoundClip> SoundClip::Decode(std::span<const uint8_t> bytes, std::string name,
                                             std::string* error) {
    const AudioDevice& device = AudioDevice::Instance();
    if (!device.IsOpen()) {
        SetError(error, "sound '" + name + "' not loaded: " + device.Error());
        return nullptr;
    }
    // SDL takes the size as an int, so larger data is refused before the cast.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) {
        SetError(error, "sound '" + name + "' has no usable data");
        return nullptr;
    }
    // SDL reads from the caller's memory without copying it, so the bytes must stay valid until
    // loading ends.
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!source) {
        SetError(error, "sound '" + name + "' cannot be read: " + SDL_GetError());
        return nullptr;
    }
    // The 1 makes the mixer close the source, on failure too.
    Mix_Chunk* chunk = Mix_LoadWAV_RW(source, 1);
    if (!chunk) {
        SetError(error, "sound '" + name + "' cannot be decoded: " + Mix_GetError());
        return nullptr;
    }
    const float length = SecondsOf(chunk->alen);
    // The constructor is private, which rules out make_shared.
    return std::shared_ptr<SoundClip>(new SoundClip(chunk, std::move(name), length));
}

// Mix_FreeChunk also halts any channel still playing this chunk.
SoundClip::~SoundClip() {
    Mix_FreeChunk(_chunk);
}

}  // namespace cs
