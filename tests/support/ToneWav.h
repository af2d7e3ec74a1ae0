/*
 * Builds a small WAVE file in memory: a 44-byte header followed by interleaved samples, with every
 * number written low byte first.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace cs::test {

// A RIFF/WAVE file of 16-bit PCM holding a 440 Hz tone of the given peak, the same sample on
// every channel.
inline std::vector<uint8_t> ToneWav(int sampleRate, int channels, double seconds, int amplitude = 8000) {
    // Part frames are dropped. 8000 Hz, 2 channels and 0.5 s give 4000 frames and 16000 data
    // bytes.
    const auto frames = static_cast<uint32_t>(sampleRate * seconds);
    const uint32_t dataBytes = frames * static_cast<uint32_t>(channels) * 2;
    std::vector<uint8_t> wav;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
    };
    auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data chunk's head make 36.
    put(36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(sampleRate), 4);
    put(static_cast<uint32_t>(sampleRate * channels * 2), 4);
    put(static_cast<uint32_t>(channels * 2), 2);
    put(16, 2);
    tag("data");
    put(dataBytes, 4);
    for (uint32_t f = 0; f < frames; ++f) {
        const auto sample = static_cast<int16_t>(amplitude * std::sin(2 * std::numbers::pi * 440 * f / sampleRate));
        for (int c = 0; c < channels; ++c) put(static_cast<uint16_t>(sample), 2);
    }
    return wav;
}

}  // namespace cs::test
