#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cs {

// A decoded image: tightly packed RGBA8 rows, top row first.
class Picture {
public:
    // PNG or JPEG bytes. Returns nullptr and fills `error` (when given) if the
    // bytes are not a readable image.
    static std::shared_ptr<Picture> Decode(std::span<const uint8_t> bytes, std::string* error);

    // The text of the first PNG text chunk (tEXt) named `keyword`; nullopt when the bytes are not
    // a PNG or hold no such chunk. Only the chunk list is walked, within the bytes given.
    static std::optional<std::string> PngText(std::span<const uint8_t> bytes, std::string_view keyword);

    // Throws std::invalid_argument unless w, h > 0 and rgba holds w * h * 4 bytes.
    static std::shared_ptr<Picture> Create(int w, int h, std::vector<uint8_t> rgba);

    int Width() const { return _width; }
    int Height() const { return _height; }
    const std::vector<uint8_t>& Pixels() const { return _pixels; }

    // PNG file bytes; empty if encoding failed.
    std::vector<uint8_t> EncodePng() const;

private:
    Picture(int w, int h, std::vector<uint8_t> rgba) : _width(w), _height(h), _pixels(std::move(rgba)) {}

    int _width;
    int _height;
    std::vector<uint8_t> _pixels;
};

}  // namespace cs
