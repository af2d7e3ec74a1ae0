/*
 * Opens fonts by name and size, lays out and measures text with them, and turns colour markup into
 * runs. Get and Layout take the mutex and go through GetLocked, which caches fonts by name and
 * size and has OpenMapped map each file once for all sizes. Measure strips markup first, then
 * relies on Layout for locking. Markup is cut into tokens, its tags are paired, and a stack of
 * colours then yields the runs. Open fonts read from the mappings, so the mappings must outlive
 * them.
 */
#include "engine/FontLibrary.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef CARDSALON_FONT_DIR
// Used only when the build defines no directory. GetLocked adds the slash after it.
#define CARDSALON_FONT_DIR "/usr/share/fonts/truetype/wqy"
#endif

namespace cs {

namespace {

constexpr const char* kDefaultFontFile = "wqy-microhei.ttc";

struct Rgba {
    uint8_t r, g, b, a;
    friend bool operator==(Rgba, Rgba) = default;
};

enum class TagKind { Color, Bold, Italic, Size };

// The colour has meaning only in an opening colour tag. The number of a size tag is checked but
// not kept.
struct Tag {
    TagKind kind;
    bool closing;
    Rgba color;
};

// A piece of markup: plain text, or something that parsed as a tag. Tags that
// never find their partner are written out as text.
struct Token {
    // Points into the markup given to Tokenize, which must outlive the tokens. For a tag it
    // includes the angle brackets.
    std::string_view source;
    std::optional<Tag> tag;
    bool matched = false;
};

uint8_t ToByte(float channel) {
    if (!(channel > 0)) return 0;  // also catches NaN
    // Adding a half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and anything from 1 up gives
    // 255.
    return static_cast<uint8_t>(std::min(channel, 1.0f) * 255.0f + 0.5f);
}

std::string ToLower(std::string_view s) {
    std::string out(s);
    // The cast keeps bytes above 127, as in UTF-8 text, from reaching tolower as negative values,
    // which is undefined.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Takes lower-case digits only, as ParseTag has lowered the text before: "a0" gives 10, then 10 *
// 16 + 0 = 160.
std::optional<uint8_t> HexByte(std::string_view two) {
    uint8_t value = 0;
    for (char c : two) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = static_cast<uint8_t>(value * 16 + digit);
    }
    return value;
}

std::optional<Rgba> NamedColor(std::string_view name) {
    struct Entry {
        std::string_view name;
        Rgba color;
    };
    static constexpr std::array<Entry, 23> kNames{{
        {"aqua", {0, 255, 255, 255}},    {"black", {0, 0, 0, 255}},           {"blue", {0, 0, 255, 255}},
        {"brown", {165, 42, 42, 255}},   {"cyan", {0, 255, 255, 255}},        {"darkblue", {0, 0, 160, 255}},
        {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},         {"grey", {128, 128, 128, 255}},
        {"gray", {128, 128, 128, 255}},  {"lightblue", {173, 216, 230, 255}}, {"lime", {0, 255, 0, 255}},
        {"magenta", {255, 0, 255, 255}}, {"maroon", {128, 0, 0, 255}},        {"navy", {0, 0, 128, 255}},
        {"olive", {128, 128, 0, 255}},   {"orange", {255, 165, 0, 255}},      {"purple", {128, 0, 128, 255}},
        {"red", {255, 0, 0, 255}},       {"silver", {192, 192, 192, 255}},    {"teal", {0, 128, 128, 255}},
        {"white", {255, 255, 255, 255}}, {"yellow", {255, 255, 0, 255}},
    }};
    for (const Entry& entry : kNames) {
        if (entry.name == name) return entry.color;
    }
    return std::nullopt;
}

// `value` is already lower-case.
std::optional<Rgba> ParseColor(std::string_view value) {
    if (value.empty() || value[0] != '#') return NamedColor(value);
    std::string_view hex = value.substr(1);
    if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
    // Six digits leave alpha at 255, eight set it: "#ff8000" becomes 255, 128, 0, 255.
    Rgba color{0, 0, 0, 255};
    uint8_t* channels[] = {&color.r, &color.g, &color.b, &color.a};
    for (size_t i = 0; i * 2 < hex.size(); ++i) {
        std::optional<uint8_t> byte = HexByte(hex.substr(i * 2, 2));
        if (!byte) return std::nullopt;
        *channels[i] = *byte;
    }
    return color;
}

// Accepts one to six digits that are not all zero, so "012" passes while "000" and "+5" do not.
bool IsPositiveNumber(std::string_view s) {
    if (s.empty() || s.size() > 6) return false;
    if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return s.find_first_not_of('0') != std::string_view::npos;
}

// `body` is the text between '<' and '>'.
std::optional<Tag> ParseTag(std::string_view body) {
    // Lowering the whole body makes tag names, colour names and hex digits case-insensitive. The
    // returned Tag holds no view into this local string.
    const std::string lower = ToLower(body);
    const std::string_view text = lower;
    if (text == "b") return Tag{TagKind::Bold, false, {}};
    if (text == "/b") return Tag{TagKind::Bold, true, {}};
    if (text == "i") return Tag{TagKind::Italic, false, {}};
    if (text == "/i") return Tag{TagKind::Italic, true, {}};
    if (text == "/color") return Tag{TagKind::Color, true, {}};
    if (text == "/size") return Tag{TagKind::Size, true, {}};
    if (text.starts_with("color=")) {
        if (std::optional<Rgba> color = ParseColor(text.substr(6))) return Tag{TagKind::Color, false, *color};
        return std::nullopt;
    }
    if (text.starts_with("size=") && IsPositiveNumber(text.substr(5))) return Tag{TagKind::Size, false, {}};
    return std::nullopt;
}

// Loses no character: the sources of the tokens, joined in order, give back the markup. "a<b>c"
// becomes "a", "<b>" and "c".
std::vector<Token> Tokenize(std::string_view markup) {
    std::vector<Token> tokens;
    size_t textStart = 0;
    size_t pos = 0;
    while ((pos = markup.find('<', pos)) != std::string_view::npos) {
        const size_t close = markup.find_first_of("<>", pos + 1);
        if (close == std::string_view::npos) break;
        // In "1 < 2 <b>" the search from the first '<' meets the second one, so scanning restarts
        // there. textStart stays put, which keeps the skipped part in the pending text.
        if (markup[close] == '<') {  // this '<' is literal; the next may open a tag
            pos = close;
            continue;
        }
        std::optional<Tag> tag = ParseTag(markup.substr(pos + 1, close - pos - 1));
        if (!tag) {
            // Leaving textStart alone makes the rejected tag part of the surrounding text.
            pos = close + 1;
            continue;
        }
        if (pos > textStart) tokens.push_back({markup.substr(textStart, pos - textStart), std::nullopt});
        tokens.push_back({markup.substr(pos, close + 1 - pos), tag});
        textStart = pos = close + 1;
    }
    if (textStart < markup.size()) tokens.push_back({markup.substr(textStart), std::nullopt});
    return tokens;
}

// Pairs each closing tag with the nearest open tag of its kind. Open tags
// skipped over by that pairing, and anything left open, stay unmatched.
void MatchTags(std::vector<Token>& tokens) {
    std::vector<size_t> open;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].tag) continue;
        const Tag& tag = *tokens[i].tag;
        if (!tag.closing) {
            open.push_back(i);
            continue;
        }
        // Searching from the back finds the innermost open tag. In "<b><i>x</b></i>" the closing b
        // pairs with the opening b and drops the open i, so the closing i finds no partner and
        // both i tags remain text.
        auto it = std::find_if(open.rbegin(), open.rend(),
                               [&](size_t j) { return tokens[j].tag->kind == tag.kind; });
        if (it == open.rend()) continue;
        tokens[*it].matched = true;
        tokens[i].matched = true;
        // std::next(it).base() is the forward iterator to the element `it` refers to, so the
        // paired tag goes along with all opened after it. Matched tags therefore nest properly,
        // which the colour stack in ParseRichText depends on.
        open.erase(std::next(it).base(), open.end());
    }
}

// Extends the last run when the colour is the same, so a removed bold tag or a tag kept as text
// does not start a new run.
void AppendRun(std::vector<TextRun>& runs, std::string_view text, Rgba color) {
    if (text.empty()) return;
    if (!runs.empty()) {
        TextRun& last = runs.back();
        if (Rgba{last.r, last.g, last.b, last.a} == color) {
            last.text.append(text);
            return;
        }
    }
    runs.push_back({std::string(text), color.r, color.g, color.b, color.a});
}

}  // namespace

FontLibrary& FontLibrary::Instance() {
    static FontLibrary instance;
    return instance;
}

FontLibrary::FontLibrary() : _ttfReady(TTF_Init() == 0) {}

// Fonts must be closed before TTF_Quit. The mappings are members, released after this body has
// run, so they are still there while the fonts close. Null entries are cached failures.
FontLibrary::~FontLibrary() {
    for (auto& [key, font] : _fonts) {
        if (font) TTF_CloseFont(font);
    }
    if (_ttfReady) TTF_Quit();
}

// The library keeps ownership of the font, so callers must not close it. The lock covers the
// lookup only, not later use of the font.
TTF_Font* FontLibrary::Get(const std::string& fontName, int size) {
    std::lock_guard lock(_mutex);
    return GetLocked(fontName, size);
}

// The caller must hold _mutex, which is not recursive. A bad size returns before anything is
// cached.
TTF_Font* FontLibrary::GetLocked(const std::string& fontName, int size) const {
    if (!_ttfReady || size <= 0) return nullptr;
    // Gives "" and "default" the same cache entry.
    const std::string name = fontName.empty() ? "default" : fontName;
    const auto key = std::make_pair(name, size);
    if (auto it = _fonts.find(key); it != _fonts.end()) return it->second;

    // Failures are cached too, so measuring with a missing font every frame
    // does not hit the file system every frame.
    TTF_Font*& slot = _fonts[key];
    // Names never leave the font directory.
    if (name.find_first_of("/\\") != std::string::npos) return slot = nullptr;
    const std::string base = std::string(CARDSALON_FONT_DIR) + "/";
    if (name == "default") return slot = OpenMapped(base + kDefaultFontFile, size);
    // A dot anywhere in the name means it is taken as a complete file name, and no extension is
    // tried.
    if (name.find('.') != std::string::npos) return slot = OpenMapped(base + name, size);
    // The first file that opens wins: "abc" tries abc.ttf, then abc.ttc, then abc.otf.
    for (const char* extension : {".ttf", ".ttc", ".otf"}) {
        slot = OpenMapped(base + name + extension, size);
        if (slot) break;
    }
    return slot;
}

FontLibrary::Mapping::~Mapping() {
    munmap(data, size);
}

TTF_Font* FontLibrary::OpenMapped(const std::string& path, int size) const {
    // A new path starts with a null mapping, and it stays null if any step below fails. Later
    // calls for that path then return nullptr without touching the file again.
    auto [it, added] = _mappings.try_emplace(path);
    if (added) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        // Mapping zero bytes would fail, and SDL takes the length as an int, hence both limits on
        // the size.
        if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
            static_cast<uint64_t>(info.st_size) <= INT_MAX) {
            const auto length = static_cast<size_t>(info.st_size);
            void* data = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) it->second = std::make_unique<Mapping>(data, length);
        }
        // The mapping stays valid after its descriptor is closed.
        if (fd >= 0) close(fd);
    }
    const Mapping* mapping = it->second.get();
    if (!mapping) return nullptr;
    SDL_RWops* stream = SDL_RWFromConstMem(mapping->data, static_cast<int>(mapping->size));
    // The 1 hands the stream to SDL_ttf, which closes it with the font. The stream does not own
    // the memory, which stays with the Mapping.
    return stream ? TTF_OpenFontRW(stream, 1, size) : nullptr;
}

std::optional<TextSize> FontLibrary::Measure(std::string_view utf8, const std::string& fontName, int size,
                                             bool richText, std::optional<float> wrapWidth) const {
    const std::optional<TextLines> laid =
        Layout(richText ? StripRichText(utf8) : std::string(utf8), fontName, size, wrapWidth);
    if (!laid) return std::nullopt;
    return TextSize{static_cast<float>(laid->Width()), static_cast<float>(laid->Height())};
}

std::optional<TextLines> FontLibrary::Layout(std::string_view visible, const std::string& fontName, int size,
                                             std::optional<float> wrapWidth) const {
    // Held until Break is done, so that two threads laying out text do not use the same cached
    // font at once.
    std::lock_guard lock(_mutex);
    TTF_Font* font = GetLocked(fontName, size);
    if (!font) return std::nullopt;
    return TextLayout::Break(font, visible, wrapWidth);
}

std::string FontLibrary::StripRichText(std::string_view markup) {
    std::string visible;
    // The base colour does not matter here, since only the text of the runs is joined.
    for (const TextRun& run : ParseRichText(markup, Color{})) visible += run.text;
    return visible;
}

std::vector<TextRun> FontLibrary::ParseRichText(std::string_view markup, Color base) {
    std::vector<Token> tokens = Tokenize(markup);
    MatchTags(tokens);

    // The base colour lies at the bottom and is not popped, because a matched closing tag has its
    // opening tag earlier in the tokens. With a white base, "a<color=red>b</color>c" gives a
    // white, a red and a white run.
    std::vector<Rgba> colors{{ToByte(base.r), ToByte(base.g), ToByte(base.b), ToByte(base.a)}};
    std::vector<TextRun> runs;
    for (const Token& token : tokens) {
        if (!token.tag || !token.matched) {
            AppendRun(runs, token.source, colors.back());
        } else if (token.tag->kind == TagKind::Color) {
            if (token.tag->closing) {
                colors.pop_back();
            } else {
                // The tag's colour replaces the current one whole, alpha included, so "#ff0000" is
                // opaque even over a half-transparent base.
                colors.push_back(token.tag->color);
            }
        }
    }
    return runs;
}

}  // namespace cs
