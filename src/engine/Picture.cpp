/*
 * Converts between image files and plain RGBA pixels in memory. Decode lets SDL_image read the
 * bytes, converts the result to one pixel format and copies it row by row into a Picture, while
 * Create wraps pixels the caller already has. EncodePng goes the other way, with VectorWriter
 * standing in for a file so that SDL_image writes into a vector. PngText uses neither library and
 * finds a text by walking the chunks of the PNG itself.
 */
#include "engine/Picture.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include <SDL.h>
#include <SDL_image.h>

namespace cs {

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Called before each use of SDL_image here; call_once makes concurrent first callers wait until
// the setup is done.
void EnsureImageCodecs() {
    static std::once_flag once;
    std::call_once(once, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG); });
}

// An SDL_RWops writing into a growing byte vector.
class VectorWriter {
public:
    // `out` is held by reference and must outlive the writer. If the allocation fails, Ops() stays
    // null and the caller has to test it.
    explicit VectorWriter(std::vector<uint8_t>& out) : _out(out) {
        _ops = SDL_AllocRW();
        if (!_ops) return;
        _ops->type = SDL_RWOPS_UNKNOWN;
        // Leads the plain function callbacks back to this object. It is also why copying is
        // deleted: a copy would share the pointer and free it a second time.
        _ops->hidden.unknown.data1 = this;
        _ops->size = [](SDL_RWops* ops) -> Sint64 { return static_cast<Sint64>(Self(ops)._out.size()); };
        _ops->seek = &Seek;
        _ops->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
        _ops->write = &Write;
        // Does nothing, because the destructor frees the SDL_RWops.
        _ops->close = [](SDL_RWops*) { return 0; };
    }
    ~VectorWriter() {
        if (_ops) SDL_FreeRW(_ops);
    }
    VectorWriter(const VectorWriter&) = delete;
    VectorWriter& operator=(const VectorWriter&) = delete;

    SDL_RWops* Ops() const { return _ops; }

private:
    static VectorWriter& Self(SDL_RWops* ops) {
        return *static_cast<VectorWriter*>(ops->hidden.unknown.data1);
    }

    // RW_SEEK_SET keeps the origin at 0; from the end of 100 bytes, an offset of -4 gives 96. A
    // target beyond the end is allowed and changes only the position.
    static Sint64 Seek(SDL_RWops* ops, Sint64 offset, int whence) {
        VectorWriter& self = Self(ops);
        Sint64 origin = 0;
        if (whence == RW_SEEK_CUR) origin = static_cast<Sint64>(self._position);
        if (whence == RW_SEEK_END) origin = static_cast<Sint64>(self._out.size());
        const Sint64 target = origin + offset;
        if (target < 0) return SDL_SetError("seek before start");
        self._position = static_cast<size_t>(target);
        return target;
    }

    // Returns the number of items, not bytes, as SDL expects.
    static size_t Write(SDL_RWops* ops, const void* data, size_t size, size_t count) {
        VectorWriter& self = Self(ops);
        if (size == 0 || count == 0) return 0;
        const size_t bytes = size * count;
        // Grows only when needed: 4 bytes at position 10 of 20 overwrite in place. After a seek
        // beyond the end, resize fills the gap with zeros.
        if (self._out.size() < self._position + bytes) self._out.resize(self._position + bytes);
        std::memcpy(self._out.data() + self._position, data, bytes);
        self._position += bytes;
        return count;
    }

    std::vector<uint8_t>& _out;
    size_t _position = 0;
    SDL_RWops* _ops = nullptr;
};

}  // namespace

std::shared_ptr<Picture> Picture::Decode(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.empty()) {
        SetError(error, "no image data");
        return nullptr;
    }
    // SDL_RWFromConstMem takes the size as an int, so a larger one would not survive the cast.
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        SetError(error, "image data too large");
        return nullptr;
    }
    EnsureImageCodecs();
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!source) {
        SetError(error, std::string("cannot read image data: ") + SDL_GetError());
        return nullptr;
    }
    // The 1 makes SDL_image close `source`, on failure too, so it is not freed here.
    SDL_Surface* loaded = IMG_Load_RW(source, 1);
    if (!loaded) {
        SetError(error, std::string("cannot decode image: ") + IMG_GetError());
        return nullptr;
    }
    // Whatever layout the file had, the bytes now lie in the order R, G, B, A on any byte order of
    // the machine.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        SetError(error, std::string("cannot convert image to RGBA: ") + SDL_GetError());
        return nullptr;
    }

    // SDL may pad its rows: a width of 3 needs 12 bytes while the pitch can be larger. Copying
    // each row by itself leaves the padding out.
    const size_t rowBytes = static_cast<size_t>(rgba->w) * 4;
    std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(rgba->h));
    SDL_LockSurface(rgba);
    const auto* rows = static_cast<const uint8_t*>(rgba->pixels);
    for (int y = 0; y < rgba->h; ++y) {
        std::memcpy(pixels.data() + rowBytes * static_cast<size_t>(y),
                    rows + static_cast<size_t>(rgba->pitch) * static_cast<size_t>(y), rowBytes);
    }
    SDL_UnlockSurface(rgba);
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<Picture> picture(new Picture(rgba->w, rgba->h, std::move(pixels)));
    SDL_FreeSurface(rgba);
    return picture;
}

std::optional<std::string> Picture::PngText(std::span<const uint8_t> bytes, std::string_view keyword) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin()))
        return std::nullopt;
    // Chunks: a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC.
    size_t at = sizeof kSignature;
    // 12 is the size of a chunk without data. `at` never passes the end, since each length is
    // checked before it is added, so the subtraction cannot wrap.
    while (bytes.size() - at >= 12) {
        // Widened before the shift, so a high first byte does not land in the sign bit of an int.
        // The bytes 0, 0, 1, 2 give 258.
        const size_t length = (size_t{bytes[at]} << 24) | (size_t{bytes[at + 1]} << 16) |
                              (size_t{bytes[at + 2]} << 8) | size_t{bytes[at + 3]};
        // With 100 bytes and `at` at 40, up to 48 bytes of data fit.
        if (length > bytes.size() - at - 12) return std::nullopt;  // cut short
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        const std::string_view data(reinterpret_cast<const char*>(bytes.data() + at + 8), length);
        if (type == "IEND") break;
        // tEXt data: the keyword, a NUL, the text.
        if (type == "tEXt" && data.size() > keyword.size() && data.starts_with(keyword) &&
            data[keyword.size()] == '\0')
            return std::string(data.substr(keyword.size() + 1));
        at += 12 + length;
    }
    return std::nullopt;
}

std::shared_ptr<Picture> Picture::Create(int w, int h, std::vector<uint8_t> rgba) {
    if (w <= 0 || h <= 0) throw std::invalid_argument("Picture::Create: size must be positive");
    // Multiplied as size_t, because 50000 * 50000 already exceeds an int.
    if (rgba.size() != static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
        throw std::invalid_argument("Picture::Create: pixel buffer does not match w * h * 4");
    }
    return std::shared_ptr<Picture>(new Picture(w, h, std::move(rgba)));
}

std::vector<uint8_t> Picture::EncodePng() const {
    // The row size passed to SDL is an int, and width * 4 must fit in it.
    if (_width > INT_MAX / 4) return {};
    EnsureImageCodecs();
    // SDL wants a mutable pointer but only reads the pixels while saving.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(_pixels.data()), _width, _height, 32, _width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return {};
    std::vector<uint8_t> png;
    {
        // SDL_image gets 0 so that it leaves the stream open; the writer frees it at the end of
        // this block. A failed save may have written some bytes, so they are cleared to give the
        // empty result.
        VectorWriter writer(png);
        if (!writer.Ops() || IMG_SavePNG_RW(surface, writer.Ops(), 0) != 0) png.clear();
    }
    // Frees only the surface; the pixels were lent to it and still belong to this picture.
    SDL_FreeSurface(surface);
    return png;
}

}  // namespace cs
