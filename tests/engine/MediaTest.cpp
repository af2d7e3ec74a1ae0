/*
 * Runs text measuring, picture coding and sound playback against the real SDL libraries. Pictures
 * and tones are generated in memory and passed through encode, decode or play, then compared with
 * sizes, pixels or durations known beforehand. FontLibrary and AudioDevice are single instances
 * shared by the tests, so the sound tests leave no channel playing. The audio driver has to be
 * chosen before the device is first opened.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ToneWav.h"
#include "support/Wait.h"
#include "engine/AudioDevice.h"
#include "engine/FontLibrary.h"
#include "engine/Picture.h"
#include "engine/SoundClip.h"

namespace cs {
namespace {
using test::ToneWav;
using test::WaitUntil;

// Returns a view, not a copy, so the string must outlive it. A temporary is fine inside a call
// such as Decode(AsBytes(MakeWav(...))), because it lives until the whole expression ends.
std::span<const uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// ---- Text ----

TextSize MeasureOrFail(std::string_view text, int size, bool richText = false) {
    std::optional<TextSize> measured = FontLibrary::Instance().Measure(text, "default", size, richText);
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed load is recorded
    // here and the caller goes on with a default TextSize.
    EXPECT_TRUE(measured.has_value()) << "default font did not load";
    return measured.value_or(TextSize{});
}

TEST(FontLibraryTest, DefaultFontLoadsUnderBothNamesAndBadNamesFail) {
    FontLibrary& fonts = FontLibrary::Instance();
    TTF_Font* font = fonts.Get("default", 20);
    ASSERT_NE(font, nullptr);
    // The same pointer shows that the empty name leads to the default font and that a font is kept
    // per name and size; asking for size 21 gives a different one.
    EXPECT_EQ(fonts.Get("", 20), font);
    EXPECT_NE(fonts.Get("default", 21), font);
    EXPECT_EQ(fonts.Get("no-such-font", 20), nullptr);
    EXPECT_EQ(fonts.Get("../wqy/wqy-microhei.ttc", 20), nullptr);
    EXPECT_EQ(fonts.Get("default", 0), nullptr);
    EXPECT_FALSE(fonts.Measure("你好", "no-such-font", 20, false).has_value());
}

TEST(FontLibraryTest, ChineseWidthGrowsWithLengthAndFontSize) {
    const std::vector<std::string> texts = {"你好", "你好世界", "你好世界你好世界"};
    std::vector<std::vector<float>> widths;  // [size][text]
    for (int size : {20, 40}) {
        widths.emplace_back();
        for (const std::string& text : texts) widths.back().push_back(MeasureOrFail(text, size).width);
    }
    for (size_t s = 0; s < widths.size(); ++s) {
        for (size_t t = 0; t + 1 < texts.size(); ++t) {
            // Each text doubles the glyph count of the previous one.
            EXPECT_GT(widths[s][t + 1], widths[s][t] * 1.8f) << texts[t + 1] << " size index " << s;
        }
    }
    for (size_t t = 0; t < texts.size(); ++t) {
        // Going from size 20 to 40 should about double the width. The factor 1.8 leaves room for
        // glyph advances being rounded to whole pixels.
        EXPECT_GT(widths[1][t], widths[0][t] * 1.8f) << texts[t];
    }
    EXPECT_GT(MeasureOrFail("你好", 40).height, MeasureOrFail("你好", 20).height);
}

TEST(FontLibraryTest, LinesStackAndWidestLineWins) {
    const TextSize one = MeasureOrFail("你好", 20);
    const TextSize wide = MeasureOrFail("你好世界", 20);
    ASSERT_GT(one.height, 0);

    const TextSize two = MeasureOrFail("你好\n你好世界", 20);
    EXPECT_FLOAT_EQ(two.height, one.height * 2);
    EXPECT_FLOAT_EQ(two.width, wide.width);

    // With the wide line first, code that kept the width of the last line instead of the widest
    // would fail here, though it would pass the case above.
    const TextSize reversed = MeasureOrFail("你好世界\n你好", 20);
    EXPECT_FLOAT_EQ(reversed.width, wide.width);

    // The empty line in the middle still takes a full line of height, hence three lines and not
    // two.
    EXPECT_FLOAT_EQ(MeasureOrFail("你好\n\n你好", 20).height, one.height * 3);
}

TEST(FontLibraryTest, RichTextTagsDoNotChangeMeasuredWidth) {
    struct Case {
        const char* markup;
        const char* visible;
    };
    // The second column is what should remain after stripping. A size tag is removed but does not
    // scale, so "<size=40>" text still measures as size 20. Unknown and unclosed tags stay as
    // plain text and add their own width.
    const Case cases[] = {
        {"<color=#FF0000>你好</color>世界", "你好世界"},
        {"<color=#00FF0080>你好世界</color>", "你好世界"},
        {"<color=red>你</color>好<b>世</b><i>界</i>", "你好世界"},
        {"<size=40>你好</size>世界", "你好世界"},
        {"<foo>你好</foo>", "<foo>你好</foo>"},
        {"<color=red>你好", "<color=red>你好"},
    };
    for (const Case& c : cases) {
        const float plain = MeasureOrFail(c.visible, 20).width;
        EXPECT_FLOAT_EQ(MeasureOrFail(c.markup, 20, true).width, plain) << c.markup;
        EXPECT_EQ(FontLibrary::StripRichText(c.markup), c.visible);
    }
    // Without richText, markup is measured as written.
    EXPECT_GT(MeasureOrFail("<b>你好</b>", 20, false).width, MeasureOrFail("你好", 20).width);
}

// A tag is taken out only if its value is valid and its closing tag matches; otherwise it stays as
// text. In "<b><color=red>x</b>" the b pair goes, while the colour tag, never closed inside it, is
// kept in the run.
TEST(FontLibraryTest, ParseRichTextSplitsColourRunsAndKeepsBadTagsLiteral) {
    const Color white{1, 1, 1, 1};
    auto run = [](const char* text, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        return TextRun{text, r, g, b, a};
    };
    struct Case {
        const char* markup;
        std::vector<TextRun> runs;
    };
    // Closing a colour goes back to the one around it, so the nested case runs blue, red, blue,
    // white. Neighbouring text of one colour joins into a single run, which is why bold, italic
    // and size tags leave "abcd" whole. Hex colours take six digits, or eight with alpha last: 80
    // becomes 128.
    const Case cases[] = {
        {"a<color=#FF0000>b</color>c",
         {run("a", 255, 255, 255), run("b", 255, 0, 0), run("c", 255, 255, 255)}},
        {"<color=#00ff0080>x</color>", {run("x", 0, 255, 0, 128)}},
        {"<color=blue>x<color=red>y</color>z</color>w",
         {run("x", 0, 0, 255), run("y", 255, 0, 0), run("z", 0, 0, 255), run("w", 255, 255, 255)}},
        {"<COLOR=Red>x</Color>", {run("x", 255, 0, 0)}},
        {"a<b>b</b><i>c</i><size=12>d</size>", {run("abcd", 255, 255, 255)}},
        {"<foo>x</foo>", {run("<foo>x</foo>", 255, 255, 255)}},
        {"<color=red>x", {run("<color=red>x", 255, 255, 255)}},
        {"x</color>", {run("x</color>", 255, 255, 255)}},
        {"<color=#GG0000>x</color>", {run("<color=#GG0000>x</color>", 255, 255, 255)}},
        {"<color=#FF00>x</color>", {run("<color=#FF00>x</color>", 255, 255, 255)}},
        {"<color=nosuch>x</color>", {run("<color=nosuch>x</color>", 255, 255, 255)}},
        {"<size=0>x</size>", {run("<size=0>x</size>", 255, 255, 255)}},
        {"<b><color=red>x</b>", {run("<color=red>x", 255, 255, 255)}},
        {"1 < 2 <color=red>3</color>", {run("1 < 2 ", 255, 255, 255), run("3", 255, 0, 0)}},
        {"<<b>x</b>>", {run("<x>", 255, 255, 255)}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const std::vector<TextRun> runs = FontLibrary::ParseRichText(c.markup, white);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.markup;
        for (size_t i = 0; i < runs.size(); ++i) {
            // The text is compared on its own first, so when only the whole-run check below fails,
            // the colour is what differs.
            EXPECT_EQ(runs[i].text, c.runs[i].text) << c.markup << " run " << i;
            EXPECT_TRUE(runs[i] == c.runs[i]) << c.markup << " run " << i << " colour";
        }
    }
}

TEST(FontLibraryTest, ParseRichTextStartsFromBaseColour) {
    const std::vector<TextRun> runs =
        FontLibrary::ParseRichText("a<color=white>b</color>c", Color{0.5f, 0, 1, 0.25f});
    // Base parts are rounded, not cut off: 0.5 * 255 = 127.5 gives 128 and 0.25 * 255 = 63.75
    // gives 64. A named colour also replaces the base alpha, so "b" is fully opaque, and "c"
    // returns to the base.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE((runs[0] == TextRun{"a", 128, 0, 255, 64}));
    EXPECT_TRUE((runs[1] == TextRun{"b", 255, 255, 255, 255}));
    EXPECT_TRUE((runs[2] == TextRun{"c", 128, 0, 255, 64}));
}

// ---- Pictures ----

std::vector<uint8_t> GradientPixels(int w, int h) {
    // Rows run top to bottom, four bytes a pixel. Each channel has its own formula so that swapped
    // channels differ. At 5 by 3 the largest values are 160, 140, 75 and 180, so the casts lose
    // nothing; larger pictures could wrap.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            rgba.insert(rgba.end(),
                        {static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 70),
                         static_cast<uint8_t>(x * y * 9 + 3), static_cast<uint8_t>((x + y) * 30)});
        }
    }
    return rgba;
}

TEST(PictureTest, PngRoundTripKeepsSizeAndPixels) {
    // Odd width and varied alpha (including fully transparent) so row or
    // channel mix-ups show.
    std::shared_ptr<Picture> original = Picture::Create(5, 3, GradientPixels(5, 3));
    const std::vector<uint8_t> png = original->EncodePng();
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);

    std::string error;
    std::shared_ptr<Picture> decoded = Picture::Decode(png, &error);
    ASSERT_NE(decoded, nullptr) << error;
    EXPECT_EQ(decoded->Width(), 5);
    EXPECT_EQ(decoded->Height(), 3);
    // The top-left pixel has alpha 0 but blue 3, so this also shows that colour under full
    // transparency survives the round trip.
    EXPECT_EQ(decoded->Pixels(), original->Pixels());
}

TEST(PictureTest, JpegDecodesToOpaqueRgba) {
    const int w = 16, h = 8;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 200, 100, 50));
    std::vector<uint8_t> buffer(64 * 1024);
    // A memory stream cannot grow, so the buffer starts far larger than a 16 by 8 JPEG needs and
    // is trimmed afterwards.
    SDL_RWops* out = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    ASSERT_EQ(IMG_SaveJPG_RW(surface, out, 0, 95), 0) << IMG_GetError();
    // The stream position after saving is the encoded length. It has to be read before the close,
    // and the 0 passed to the save call is what left the stream open.
    buffer.resize(static_cast<size_t>(SDL_RWtell(out)));
    SDL_RWclose(out);
    SDL_FreeSurface(surface);

    std::string error;
    std::shared_ptr<Picture> decoded = Picture::Decode(buffer, &error);
    ASSERT_NE(decoded, nullptr) << error;
    EXPECT_EQ(decoded->Width(), w);
    EXPECT_EQ(decoded->Height(), h);
    ASSERT_EQ(decoded->Pixels().size(), static_cast<size_t>(w * h * 4));
    // Points at the last pixel: (16 * 8 - 1) * 4 = 508, the final four of 512 bytes. JPEG is
    // lossy, so the colours get a margin of 6, but it stores no alpha, so that must be exactly
    // 255.
    const uint8_t* corner = decoded->Pixels().data() + (w * h - 1) * 4;
    EXPECT_NEAR(corner[0], 200, 6);
    EXPECT_NEAR(corner[1], 100, 6);
    EXPECT_NEAR(corner[2], 50, 6);
    EXPECT_EQ(corner[3], 255);
}

TEST(PictureTest, UnreadableBytesGiveNullAndError) {
    const std::vector<uint8_t> png = Picture::Create(4, 4, GradientPixels(4, 4))->EncodePng();
    ASSERT_FALSE(png.empty());
    // The last three begin with a real PNG or JPEG signature, so Decode has to fail after
    // recognising the format and must not return a partly filled picture.
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3, 4, 5, 6, 7, 8},
        {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0},
        {png.begin(), png.begin() + static_cast<long>(png.size() / 2)},
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string error;
        EXPECT_EQ(Picture::Decode(inputs[i], &error), nullptr) << "input " << i;
        EXPECT_FALSE(error.empty()) << "input " << i;
        // The error pointer is optional, and a failure without one must still answer null.
        EXPECT_EQ(Picture::Decode(inputs[i], nullptr), nullptr) << "input " << i;
    }
}

TEST(PictureTest, CreateRejectsMismatchedBuffers) {
    // A 0 by 1 picture needs 0 bytes, so the empty buffer matches and only a check on the
    // dimensions can refuse it. The negative height likewise comes with 16 bytes, the right amount
    // for 2 by 2. The last two cases are one byte short and four bytes over.
    EXPECT_THROW(Picture::Create(0, 1, {}), std::invalid_argument);
    EXPECT_THROW(Picture::Create(2, -2, std::vector<uint8_t>(16)), std::invalid_argument);
    EXPECT_THROW(Picture::Create(2, 2, std::vector<uint8_t>(15)), std::invalid_argument);
    EXPECT_THROW(Picture::Create(2, 2, std::vector<uint8_t>(20)), std::invalid_argument);
}

// ---- Sound ----

// The tone file as text, for cutting it short.
std::string MakeWav(int sampleRate, int channels, double seconds) {
    const std::vector<uint8_t> wav = ToneWav(sampleRate, channels, seconds);
    return std::string(wav.begin(), wav.end());
}

class SoundTest : public ::testing::Test {
protected:
    // The dummy driver needs no sound hardware. SDL reads this variable when audio is opened, so
    // it must be set before SetUp first asks for the device; the final 1 overrides a value already
    // in the environment.
    static void SetUpTestSuite() { SDL_setenv("SDL_AUDIODRIVER", "dummy", 1); }

    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test plays on a
        // closed device.
        ASSERT_TRUE(AudioDevice::Instance().IsOpen()) << AudioDevice::Instance().Error();
    }

    static std::shared_ptr<SoundClip> Load(int rate, int channels, double seconds) {
        std::string error;
        std::shared_ptr<SoundClip> clip =
            SoundClip::Decode(AsBytes(MakeWav(rate, channels, seconds)), "tone", &error);
        // This only records the failure and may return null, so callers assert on the clip again
        // before using it.
        EXPECT_NE(clip, nullptr) << error;
        return clip;
    }

};

TEST_F(SoundTest, LengthIsTheSourceDuration) {
    struct Case {
        int rate;
        int channels;
        double seconds;
    };
    // Rates and layouts other than the device's, so the length must not come
    // from the source format applied to converted bytes.
    for (const Case c : {Case{22050, 1, 1.0}, Case{44100, 2, 0.5}, Case{8000, 1, 2.0}}) {
        std::shared_ptr<SoundClip> clip = Load(c.rate, c.channels, c.seconds);
        ASSERT_NE(clip, nullptr);
        // The 20 ms margin allows for a few frames gained or lost in resampling.
        EXPECT_NEAR(clip->Length(), c.seconds, 0.02) << c.rate << " Hz x" << c.channels;
        EXPECT_EQ(clip->Name(), "tone");
        EXPECT_NE(clip->Chunk(), nullptr);
    }
}

TEST_F(SoundTest, UndecodableBytesGiveNullAndError) {
    const std::string wav = MakeWav(22050, 1, 0.1);
    // In turn: nothing, plain text, a WAV cut off inside its header, and an Ogg signature followed
    // by junk.
    for (const std::string& bytes : {std::string(), std::string("definitely not audio data at all"),
                                     wav.substr(0, 20), std::string("OggS") + std::string(60, '\x01')}) {
        std::string error;
        EXPECT_EQ(SoundClip::Decode(AsBytes(bytes), "bad", &error), nullptr) << bytes.size();
        // The error has to contain the clip name given to Decode, so that a message tells which
        // sound failed.
        EXPECT_NE(error.find("bad"), std::string::npos) << error;
    }
}

TEST_F(SoundTest, PlayStopAndIsPlaying) {
    std::shared_ptr<SoundClip> clip = Load(22050, 1, 1.0);
    ASSERT_NE(clip, nullptr);
    AudioDevice& audio = AudioDevice::Instance();

    // One clip can sound twice at once: each Play takes its own channel, and stopping one must
    // leave the other running. The one-second tone outlasts these checks.
    const int first = audio.Play(*clip, 1.0f, false);
    const int second = audio.Play(*clip, 1.0f, false);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_TRUE(audio.IsPlaying(first));
    EXPECT_TRUE(audio.IsPlaying(second));

    audio.Stop(first);
    EXPECT_FALSE(audio.IsPlaying(first));
    EXPECT_TRUE(audio.IsPlaying(second));
    audio.Stop(second);
    EXPECT_FALSE(audio.IsPlaying(second));
}

TEST_F(SoundTest, BadChannelHandlesLeaveOtherSoundsAlone) {
    std::shared_ptr<SoundClip> clip = Load(22050, 1, 1.0);
    ASSERT_NE(clip, nullptr);
    AudioDevice& audio = AudioDevice::Instance();
    const int channel = audio.Play(*clip, 0.5f, false);
    ASSERT_GE(channel, 0);

    // In SDL_mixer, -1 means "every channel".
    for (int bad : {-1, -7, 100000}) {
        // Handed straight to SDL_mixer, -1 would halt and mute the good channel too, and the
        // checks after the loop would catch it.
        audio.Stop(bad);
        audio.SetVolume(bad, 0.0f);
        EXPECT_FALSE(audio.IsPlaying(bad));
    }
    EXPECT_TRUE(audio.IsPlaying(channel));
    // A volume of -1 asks Mix_Volume for the current value without changing it.
    EXPECT_EQ(Mix_Volume(channel, -1), MIX_MAX_VOLUME / 2);
    audio.Stop(channel);
}

TEST_F(SoundTest, VolumeIsScaledAndClamped) {
    std::shared_ptr<SoundClip> clip = Load(22050, 1, 1.0);
    ASSERT_NE(clip, nullptr);
    AudioDevice& audio = AudioDevice::Instance();
    const int channel = audio.Play(*clip, 0.25f, false);
    ASSERT_GE(channel, 0);
    EXPECT_EQ(Mix_Volume(channel, -1), MIX_MAX_VOLUME / 4);

    struct Case {
        float volume;
        int expected;
    };
    // Volume 0 to 1 maps to 0 to MIX_MAX_VOLUME. SDL_mixer ignores a negative volume, so an
    // unclamped -1 would leave the full volume set by the case before it. NaN needs care because
    // it compares false with every bound; it must give silence.
    for (const Case c : {Case{1.0f, MIX_MAX_VOLUME}, Case{3.0f, MIX_MAX_VOLUME}, Case{-1.0f, 0},
                         Case{std::nanf(""), 0}, Case{0.5f, MIX_MAX_VOLUME / 2}}) {
        audio.SetVolume(channel, c.volume);
        EXPECT_EQ(Mix_Volume(channel, -1), c.expected) << c.volume;
    }
    audio.Stop(channel);
}

TEST_F(SoundTest, OneShotEndsOnItsOwnAndLoopKeepsGoing) {
    std::shared_ptr<SoundClip> clip = Load(22050, 1, 0.05);
    ASSERT_NE(clip, nullptr);
    AudioDevice& audio = AudioDevice::Instance();

    const int oneShot = audio.Play(*clip, 1.0f, false);
    ASSERT_GE(oneShot, 0);
    // Playback ends on the mixer's own thread, so the test waits for it, for at most three
    // seconds.
    EXPECT_TRUE(WaitUntil([&] { return !audio.IsPlaying(oneShot); }, std::chrono::seconds(3)));

    const int looping = audio.Play(*clip, 1.0f, true);
    ASSERT_GE(looping, 0);
    // 400 ms is eight times the 50 ms clip, so a channel still playing must have repeated it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(audio.IsPlaying(looping));
    audio.Stop(looping);
    EXPECT_FALSE(audio.IsPlaying(looping));
}

TEST_F(SoundTest, DestroyingAPlayingClipStopsItsChannel) {
    std::shared_ptr<SoundClip> clip = Load(22050, 1, 1.0);
    ASSERT_NE(clip, nullptr);
    AudioDevice& audio = AudioDevice::Instance();
    const int channel = audio.Play(*clip, 1.0f, true);
    ASSERT_GE(channel, 0);
    // The channel loops and would not end by itself, so finding it stopped shows that destroying
    // the clip halted it.
    clip.reset();
    EXPECT_FALSE(audio.IsPlaying(channel));
    // Give the mixer thread time to run; it must not touch the freed samples.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace cs
