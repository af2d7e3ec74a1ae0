/*
 * Tests audio sources against the real mixer, running on SDL's dummy driver so that no sound
 * hardware is needed. Checks come in pairs: what the source says about itself, and what the
 * mixer's channels are doing. The mixer and the mixer groups are shared by the whole process, so
 * channels are halted before each test and groups are reset before and after it. Playback runs in
 * real time, which is why clip lengths matter.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>

#include "support/Wait.h"
#include "engine/Assets.h"
#include "engine/AudioDevice.h"
#include "engine/SceneObject.h"
#include "engine/SoundClip.h"
#include "engine/audio/AudioMixerGroup.h"
#include "engine/audio/AudioSource.h"
#include "support/EngineFixture.h"
#include "support/ToneWav.h"

namespace cs::test {

namespace {

// The volume (0..128) of the one channel the device is playing.
int PlayingChannelVolume() {
    // Passing -1 to Mix_AllocateChannels or Mix_Volume only queries and changes nothing. The first
    // busy channel wins, so this is meaningful while a single sound plays; -1 means silence.
    for (int c = 0; c < Mix_AllocateChannels(-1); ++c)
        if (Mix_Playing(c)) return Mix_Volume(c, -1);
    return -1;
}

}  // namespace

class AudioSourceTest : public EngineTest {
protected:
    // SDL reads this variable when audio is initialised, so it is set before the first test of the
    // suite touches the device.
    static void SetUpTestSuite() { SDL_setenv("SDL_AUDIODRIVER", "dummy", 1); }

    void SetUp() override {
        ASSERT_TRUE(AudioDevice::Instance().IsOpen()) << AudioDevice::Instance().Error();
        Mix_HaltChannel(-1);
        AudioMixerGroup::Reset();
    }
    void TearDown() override { AudioMixerGroup::Reset(); }

    // The result is returned by reference, which rules out ASSERT. A failed decode is recorded
    // with its message and leaves the asset without a clip.
    SoundAsset& MakeSound(double seconds) {
        SoundAsset& asset = engine->CreateAsset<SoundAsset>();
        std::string error;
        asset.clip = SoundClip::Decode(ToneWav(22050, 1, seconds), "tone", &error);
        EXPECT_NE(asset.clip, nullptr) << error;
        return asset;
    }

    AudioSource& MakeSource(SoundAsset& sound, bool playOnAwake = false) {
        SceneObject& o = engine->CreateObject("speaker");
        // The object sleeps while clip and flag are set, so that waking it sees the final settings
        // and play-on-awake has something to play.
        o.SetActive(false);
        AudioSource& source = o.AddComponent<AudioSource>();
        source.SetClip(&sound);
        source.SetPlayOnAwake(playOnAwake);
        o.SetActive(true);
        return source;
    }

};

TEST_F(AudioSourceTest, PlaysAndStopsOnStopDisableAndDestroy) {
    SoundAsset& sound = MakeSound(1.5);
    EXPECT_NEAR(sound.Length(), 1.5, 0.01) << "the decoded length is the real one";
    AudioSource& source = MakeSource(sound);
    EXPECT_FALSE(source.IsPlaying());

    source.Play();
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_EQ(Mix_Playing(-1), 1);
    source.Stop();
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(Mix_Playing(-1), 0);

    source.Play();
    source.SetEnabled(false);
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(Mix_Playing(-1), 0) << "disabling stops the sound";
    source.Play();
    // Play on a disabled source is ignored, and is not kept for later either: the source is
    // enabled and played again explicitly below.
    EXPECT_EQ(Mix_Playing(-1), 0) << "a disabled source does not play";

    source.SetEnabled(true);
    source.Play();
    ASSERT_EQ(Mix_Playing(-1), 1);
    engine->Destroy(&source.GetSceneObject());
    Step();
    EXPECT_EQ(Mix_Playing(-1), 0) << "destroying stops the sound";
}

TEST_F(AudioSourceTest, PlayOnAwakeStartsWhenEnabledThroughTheRegistry) {
    SoundAsset& sound = MakeSound(1.0);
    SceneObject& o = engine->CreateObject("speaker");
    o.SetActive(false);
    AudioSource& source = o.AddComponent<AudioSource>();
    // Play-on-awake is never set here, so the test relies on it being on by default. Clip and loop
    // go in by their registered names while the object is inactive, and activation then starts the
    // sound.
    ASSERT_TRUE(AudioSource::StaticType().Set(&source, "_clip", Value(&sound)).Ok());
    ASSERT_TRUE(AudioSource::StaticType().Set(&source, "_loop", Value(true)).Ok());
    o.SetActive(true);
    EXPECT_EQ(AudioSource::StaticType().Get(&source, "isPlaying").value, Value(true));
    o.SetActive(false);
    EXPECT_EQ(Mix_Playing(-1), 0);
}

TEST_F(AudioSourceTest, ASoundThatEndedIsNotConfusedWithALaterOneOnItsChannel) {
    SoundAsset& blip = MakeSound(0.05);
    SoundAsset& tune = MakeSound(2.0);
    AudioSource& first = MakeSource(blip);
    AudioSource& second = MakeSource(tune);
    first.Play();
    // The clip lasts 0.05 s of real time, so the test polls until it ends and gives up after 3 s.
    ASSERT_TRUE(WaitUntil([&] { return !first.IsPlaying(); }, std::chrono::seconds(3)))
        << "a one-shot ends on its own";
    second.Play();  // the mixer reuses the free channel
    ASSERT_TRUE(second.IsPlaying());
    EXPECT_FALSE(first.IsPlaying());
    // The first source played on the channel that now carries the second sound. Stopping by
    // channel number alone would silence the wrong source.
    first.Stop();
    EXPECT_TRUE(second.IsPlaying()) << "stopping the first source leaves the later sound alone";
}

TEST_F(AudioSourceTest, MixerGroupVolumeMultipliesTheSourceVolume) {
    AudioSource& source = MakeSource(MakeSound(2.0));
    source.SetVolume(0.8f);
    source.SetOutputAudioMixerGroup("music");
    source.Play();
    // 0.8 * 128 = 102.4, which gives 102. A group whose volume was never set counts as 1.
    EXPECT_EQ(PlayingChannelVolume(), 102) << "0.8 of 128 while the group is unset";

    struct Case {
        const char* step;
        std::function<void()> change;
        float effective;
    };
    // The steps build on each other, so their order matters. The sfx volume of 0.1 has no effect
    // when it is set, but later gives 0.5 * 0.1 = 0.05 once the source is routed there. The last
    // step clamps 3.0 to 1, leaving 1 * 0.1.
    const Case cases[] = {
        {"group at 0.5", [] { AudioMixerGroup::SetVolume("music", 0.5f); }, 0.4f},
        {"another group changes", [] { AudioMixerGroup::SetVolume("sfx", 0.1f); }, 0.4f},
        {"source at 0.5", [&] { source.SetVolume(0.5f); }, 0.25f},
        {"muted", [&] { source.SetMute(true); }, 0.0f},
        {"unmuted", [&] { source.SetMute(false); }, 0.25f},
        {"routed to sfx", [&] { source.SetOutputAudioMixerGroup("sfx"); }, 0.05f},
        {"volume above 1 is clamped", [&] { source.SetVolume(3.0f); }, 0.1f},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_FLOAT_EQ(source.EffectiveVolume(), c.effective) << c.step;
        // Adding 0.5 before the cast rounds to the nearest step: 0.4 * 128 = 51.2 gives 51, and
        // 0.1 * 128 = 12.8 gives 13.
        EXPECT_EQ(PlayingChannelVolume(), static_cast<int>(c.effective * MIX_MAX_VOLUME + 0.5f)) << c.step;
    }
}

}  // namespace cs::test
