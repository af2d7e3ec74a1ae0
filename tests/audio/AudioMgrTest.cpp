/*
 * Checks the audio manager's music fades, clip lookup, effect copies and stored volumes by
 * stepping the engine's clock by hand. A test creates sounds, builds a manager whose clip lists
 * hold them, calls a play method and then ticks frames of 0.1 s, one fade step each, while it
 * watches the music source. Two places hold the volumes: DataCenter, which a restart resets, and
 * SettingKeys, which survives it. Since a waking manager loads the stored values over those in
 * memory, a test that wants its own volume in memory sets it after MakeManager.
 */
#include "audio/AudioMgr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/AudioTestScene.h"
#include "audio/BGMScene.h"
#include "engine/SceneManager.h"
#include "session/SettingKeys.h"

namespace cs::test {
namespace {

// What the background source does in one frame.
struct Frame {
    // Both values are read after the frame's tick, so a frame in which the track changes already
    // shows the new clip.
    const SoundAsset* clip;
    float volume;
};

class AudioMgrTest : public AudioScene {
protected:
    // Frames of 0.1 s (the fade period) until the source's clip and volume stay put.
    std::vector<Frame> RunFades(int maxFrames = 200) {
        std::vector<Frame> frames;
        for (int i = 0; i < maxFrames; ++i) {
            engine->Tick(0.1);
            frames.push_back({Music().GetClip(), Music().GetVolume()});
            // Quiet timers alone don't end the loop; two equal frames in a row are needed as well.
            // The `i > 0` test must come before the lookups, because with one frame `size() - 2`
            // would wrap around.
            if (!Invoking(AudioMgr::kToZeroId) && !Invoking(AudioMgr::kToMaxId) && i > 0 &&
                frames[frames.size() - 2].clip == frames.back().clip &&
                frames[frames.size() - 2].volume == frames.back().volume)
                break;
        }
        return frames;
    }

    // Frames that changed the volume while `clip` was on the source, by direction.
    static int Steps(const std::vector<Frame>& frames, const SoundAsset* clip, bool up, float before) {
        // `before` is the volume ahead of the first frame. `previous` follows the frames of other
        // clips too, so a step is measured against the frame just before it, whichever clip that
        // had.
        int steps = 0;
        float previous = before;
        for (const Frame& f : frames) {
            if (f.clip == clip && (up ? f.volume > previous : f.volume < previous)) ++steps;
            previous = f.volume;
        }
        return steps;
    }
};

TEST_F(AudioMgrTest, WakeLoadsStoredVolumesAndStoresMissingOnesAsOne) {
    // A value other than 1 is put in memory first, so that the 1.0 found after waking shows that
    // the manager replaced it.
    DataCenter::SystemData()->BGMVolume = 0.7f;
    MakeManager({});
    EXPECT_EQ(AudioMgr::ins(), engine->Find("AudioMgr")->GetComponent<AudioMgr>());
    EXPECT_EQ(DataCenter::SystemData()->BGMVolume, 1.0f) << "a missing key means full volume";
    EXPECT_EQ(DataCenter::SystemData()->SEVolume, 1.0f);
    ASSERT_TRUE(SettingKeys::BGMVolume.Exists());
    ASSERT_TRUE(SettingKeys::SEVolume.Exists());
    EXPECT_EQ(SettingKeys::BGMVolume.Get(), 1.0f);
    EXPECT_EQ(SettingKeys::SEVolume.Get(), 1.0f);

    // Stored values, including ones out of range (the store is outside data), load clamped.
    struct Case {
        float stored, loaded;
    };
    for (const Case c : {Case{0.35f, 0.35f}, Case{0.0f, 0.0f}, Case{7.0f, 1.0f}, Case{-2.0f, 0.0f},
                         Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
        // The store is written before the restart and read by the manager made after it. NaN is
        // among the cases because it fails ordinary range comparisons; it has to load as 0.
        SettingKeys::BGMVolume.Set(c.stored);
        SettingKeys::SEVolume.Set(c.stored);
        RestartProcess();
        MakeManager({});
        EXPECT_EQ(DataCenter::SystemData()->BGMVolume, c.loaded) << c.stored;
        EXPECT_EQ(DataCenter::SystemData()->SEVolume, c.loaded) << c.stored;
    }
}

TEST_F(AudioMgrTest, FirstTrackStartsSilentAndFadesInTwentyFourSteps) {
    SoundAsset& a = Sound("Lobby", 2);
    // The scene has a mixer group here, so the empty group checked below comes from the track's
    // name and not from a missing setting.
    MakeManager({{"BGMusicClipList", Clips({&a})}, {"_audioMixerGroup", Value("Music")}});
    AudioMgr::ins()->BGPlay(&a);
    AudioSource& bg = Music();
    EXPECT_EQ(bg.GetClip(), &a);
    EXPECT_TRUE(bg.IsPlaying()) << "playback starts at once";
    EXPECT_EQ(bg.GetVolume(), 0.0f);
    EXPECT_EQ(bg.GetOutputAudioMixerGroup(), "") << "only the track GameBGM goes through the scene's group";
    EXPECT_EQ(bg.GetMinDistance(), 1.0f);
    EXPECT_EQ(bg.GetMaxDistance(), 50.0f);
    EXPECT_EQ(bg.GetRolloffMode(), AudioRolloffMode::Linear);

    // After 23 steps the volume is still below 1 and the timer still runs, which places the step
    // size between 1/24 and 1/23. The tolerance covers the rounding that adds up over the steps.
    for (int step = 1; step <= 23; ++step) {
        engine->Tick(0.1);
        EXPECT_NEAR(bg.GetVolume(), step * AudioMgr::kFadeInStep, 1e-5) << step;
        EXPECT_TRUE(Invoking(AudioMgr::kToMaxId)) << step;
    }
    engine->Tick(0.1);
    EXPECT_EQ(bg.GetVolume(), 1.0f) << "the 24th step reaches the stored volume";
    EXPECT_FALSE(Invoking(AudioMgr::kToMaxId)) << "and ends the fade-in";
    EXPECT_TRUE(bg.IsPlaying());
}

TEST_F(AudioMgrTest, FadeInEndsAtTheStoredVolumeWhateverAScriptPutThere) {
    struct Case {
        float bgmVolume;
        int steps;
        float end;
    };
    // At that step size five steps stay below 0.25 and the sixth reaches it, hence 6. The values 5
    // and NaN can't be reached by a source's volume, so they check that the timer stops and
    // doesn't run for ever.
    const Case cases[] = {
        {1.0f, 24, 1.0f},
        {0.25f, 6, 0.25f},
        {0.0f, 1, 0.0f},
        {5.0f, 24, 1.0f},  // above what a source can play: the fade still ends
        {std::numeric_limits<float>::quiet_NaN(), 1, 0.0f},
    };
    for (const Case& c : cases) {
        RestartProcess();
        SoundAsset& a = Sound("Lobby", 2);
        MakeManager({{"BGMusicClipList", Clips({&a})}});
        // This has to follow MakeManager, as waking would overwrite it with the stored volume.
        DataCenter::SystemData()->BGMVolume = c.bgmVolume;
        AudioMgr::ins()->BGPlay(0);
        const std::vector<Frame> frames = RunFades();
        // Steps counts only frames in which the volume rose. A fade that ends at 0 takes one step
        // without a rise, so 1 is added: 0 + 1 gives the expected 1.
        EXPECT_EQ(Steps(frames, &a, true, 0) + (c.end == 0 ? 1 : 0), c.steps) << c.bgmVolume;
        EXPECT_EQ(Music().GetVolume(), c.end) << c.bgmVolume;
        EXPECT_FALSE(Invoking(AudioMgr::kToMaxId)) << c.bgmVolume;
    }
}

TEST_F(AudioMgrTest, ChangingTracksFadesOutInTwentySevenStepsThenInInTwentyFour) {
    SoundAsset& a = Sound("Lobby", 2);
    SoundAsset& b = Sound("Battle", 2);
    MakeManager({{"BGMusicClipList", Clips({&a, &b})}});
    AudioMgr::ins()->BGPlay(&a);
    RunFades();
    ASSERT_EQ(Music().GetVolume(), 1.0f);

    AudioMgr::ins()->BGPlay("Battle");
    EXPECT_EQ(Music().GetClip(), &a) << "the old track plays on while it fades";
    const std::vector<Frame> frames = RunFades();
    // The 27th step is missing from this count because its frame already carries the new clip.
    EXPECT_EQ(Steps(frames, &a, false, 1), 26) << "steps above zero on the old track";
    // Guards the fixed indices below. They start at 0, so frames[26] is the state after the 27th
    // tick.
    ASSERT_GE(frames.size(), 27u);
    EXPECT_EQ(frames[25].clip, &a);
    EXPECT_EQ(frames[26].clip, &b) << "the 27th step reaches 0 and the new track goes on in that frame";
    EXPECT_EQ(frames[26].volume, 0.0f);
    EXPECT_EQ(Steps(frames, &b, true, 0), 24);
    EXPECT_EQ(frames.back().clip, &b);
    EXPECT_EQ(frames.back().volume, 1.0f);
    EXPECT_TRUE(Music().IsPlaying());
}

TEST_F(AudioMgrTest, BGPlayAbandonsAnUnfinishedChange) {
    SoundAsset& a = Sound("A", 2);
    SoundAsset& b = Sound("B", 2);
    SoundAsset& c = Sound("C", 2);
    MakeManager({{"BGMusicClipList", Clips({&a, &b, &c})}});
    AudioMgr::ins()->BGPlay(&a);
    RunFades();

    AudioMgr::ins()->BGPlay(&b);
    for (int i = 0; i < 10; ++i) engine->Tick(0.1);
    // Ten of the 27 fade-out steps are done here. Of the 17 that remain, the last one brings in
    // the new clip, which leaves the 16 counted on the old track below.
    const float halfway = Music().GetVolume();
    EXPECT_NEAR(halfway, 1 - 10 * AudioMgr::kFadeOutStep, 1e-5);
    AudioMgr::ins()->BGPlay(&c);
    const std::vector<Frame> frames = RunFades();
    for (const Frame& f : frames) EXPECT_NE(f.clip, &b) << "the abandoned track never plays";
    EXPECT_EQ(Steps(frames, &a, false, halfway), 16) << "the fade-out goes on from where it was";
    EXPECT_EQ(Music().GetClip(), &c);
    EXPECT_EQ(Music().GetVolume(), 1.0f);

    // Two changes in the same frame while nothing plays: only the second track ends up playing.
    RestartProcess();
    SoundAsset& d = Sound("D", 2);
    SoundAsset& e = Sound("E", 2);
    MakeManager({{"BGMusicClipList", Clips({&d, &e})}});
    AudioMgr::ins()->BGPlay(&d);
    // No frame runs between the two calls, so the second arrives before the first track's fade-in
    // has made a step.
    AudioMgr::ins()->BGPlay(&e);
    RunFades();
    EXPECT_EQ(Music().GetClip(), &e);
    EXPECT_EQ(Music().GetVolume(), 1.0f);
    EXPECT_TRUE(Music().IsPlaying());
}

TEST_F(AudioMgrTest, SetBGMvolumeStopsAFadeInButNotTheStoredVolume) {
    SoundAsset& a = Sound("Lobby", 2);
    MakeManager({{"BGMusicClipList", Clips({&a})}});
    AudioMgr::ins()->BGPlay(&a);
    for (int i = 0; i < 5; ++i) engine->Tick(0.1);
    AudioMgr::ins()->SetBGMvolume(0.3f);
    EXPECT_FALSE(Invoking(AudioMgr::kToMaxId));
    // Thirty frames are more than the 24 steps of a whole fade-in, so a timer still running would
    // have moved the volume away from 0.3.
    for (int i = 0; i < 30; ++i) engine->Tick(0.1);
    EXPECT_EQ(Music().GetVolume(), 0.3f);
    EXPECT_EQ(DataCenter::SystemData()->BGMVolume, 1.0f);
    EXPECT_EQ(SettingKeys::BGMVolume.Get(), 1.0f);
}

TEST_F(AudioMgrTest, MusicIndexBeyondTheListFallsBackToTheSecondTrack) {
    SoundAsset& a = Sound("A", 1);
    SoundAsset& b = Sound("B", 1);
    SoundAsset& c = Sound("C", 1);
    AudioMgr& mgr = MakeManager({{"BGMusicClipList", Clips({&a, &b, &c})}, {"SEMusicClipList", Clips({&a})}});
    struct Case {
        int index;
        const SoundAsset* clip;
    };
    // Index 3 is the first one past the three tracks, and it gives the track at index 1, as does
    // any larger one tried here.
    for (const Case k : {Case{0, &a}, Case{2, &c}, Case{3, &b}, Case{1000, &b}})
        EXPECT_EQ(mgr.GetBGMusicClip(k.index), k.clip) << k.index;
    EXPECT_THROW(mgr.GetBGMusicClip(-1), std::out_of_range);
    mgr.BGPlay(3);
    EXPECT_EQ(Music().GetClip(), &b);

    // The other lists give nothing beyond their end; a negative index is an error everywhere.
    EXPECT_EQ(mgr.GetSEMusicClip(0), &a);
    EXPECT_EQ(mgr.GetSEMusicClip(1), nullptr);
    // No list was set for this kind of effect, so index 0 is already past its end.
    EXPECT_EQ(mgr.GetSEGameMusic(0), nullptr);
    EXPECT_THROW(mgr.GetSEMusicClip(-1), std::out_of_range);
    EXPECT_THROW(mgr.GetSEProperty(-3), std::out_of_range);
    mgr.SEPlay(1);
    mgr.SEGameBattleMusic(4);
    mgr.PlayPorpertySE(0);
    EXPECT_TRUE(EffectCopies().empty()) << "a missing effect plays nothing";

    // With fewer than two tracks there is no fallback.
    RestartProcess();
    SoundAsset& only = Sound("Only", 1);
    AudioMgr& single = MakeManager({{"BGMusicClipList", Clips({&only})}});
    EXPECT_EQ(single.GetBGMusicClip(0), &only);
    // With one track, index 1 is past the end and the fallback position doesn't exist either, so
    // the call throws and doesn't settle for the first track.
    EXPECT_THROW(single.GetBGMusicClip(1), std::out_of_range);
    EXPECT_THROW(single.BGPlay(1), std::out_of_range);
    EXPECT_EQ(Music().GetClip(), nullptr) << "nothing was played";
}

TEST_F(AudioMgrTest, ClipNamesPreferTheListOfWhatIsPlayed) {
    // Two different sounds share the name "x", so comparing addresses shows which list a lookup
    // used. The second argument picks the list searched first: 0 for music, and both 1 and 7 for
    // effects.
    SoundAsset& bgX = Sound("x", 1);
    SoundAsset& seX = Sound("x", 0.2);
    SoundAsset& onlySe = Sound("click", 0.2);
    SoundAsset& gameBgm = Sound("GameBGM", 1);
    AudioMgr& mgr = MakeManager({{"BGMusicClipList", Clips({&bgX, &gameBgm})},
                                 {"SEMusicClipList", Clips({&seX, &onlySe})},
                                 {"_audioMixerGroup", Value("Music")}});
    EXPECT_EQ(mgr.GetSoundClip("x", 0), &bgX);
    EXPECT_EQ(mgr.GetSoundClip("x", 1), &seX);
    EXPECT_EQ(mgr.GetSoundClip("x", 7), &seX);
    EXPECT_EQ(mgr.GetSoundClip("click", 0), &onlySe) << "the other list is searched second";
    EXPECT_EQ(mgr.GetSoundClip("X", 0), nullptr) << "names match exactly";

    mgr.SEPlay("x");
    ASSERT_EQ(EffectCopies().size(), 1u);
    EXPECT_EQ(EffectCopies()[0]->GetClip(), &seX);
    mgr.BGPlay("x");
    EXPECT_EQ(Music().GetClip(), &bgX);
    mgr.BGPlay("missing");
    // The frames give a wrongly started change time to show up before the clip is checked.
    RunFades();
    EXPECT_EQ(Music().GetClip(), &bgX) << "an unknown name changes nothing";

    // The group is checked on the way in and again on the way out, since one source plays all the
    // music and a group left on it would carry over to the next track.
    mgr.BGPlay("GameBGM");
    RunFades();
    EXPECT_EQ(Music().GetClip(), &gameBgm);
    EXPECT_EQ(Music().GetOutputAudioMixerGroup(), "Music") << "GameBGM is routed through the scene's group";
    mgr.BGPlay("x");
    RunFades();
    EXPECT_EQ(Music().GetOutputAudioMixerGroup(), "");
}

TEST_F(AudioMgrTest, EachEffectCopyLivesItsClipLengthPlusHalfASecond) {
    SoundAsset& shortClip = Sound("tip", 0.2);
    SoundAsset& longClip = Sound("click", 0.6);
    MakeManager({{"SEMusicClipList", Clips({&shortClip, &longClip})}});
    DataCenter::SystemData()->SEVolume = 0.6f;
    // The long effect starts now and the short one a frame later, so they end at start + 0.6 + 0.5
    // = 1.1 s and start + 0.1 + 0.2 + 0.5 = 0.8 s.
    const double start = engine->GetTime().time;

    AudioMgr::ins()->SEPlay(1);
    engine->Tick(0.1);
    DataCenter::SystemData()->SEVolume = 0.2f;
    AudioMgr::ins()->SEPlay(0);
    const double startShort = engine->GetTime().time;
    std::vector<Handle<AudioSource>> copies = EffectCopies();
    ASSERT_EQ(copies.size(), 2u) << "effects overlap";
    // The copies are told apart by their clips, so the test doesn't depend on the order in which
    // EffectCopies lists them.
    const Handle<AudioSource> longCopy = copies[0]->GetClip() == &longClip ? copies[0] : copies[1];
    const Handle<AudioSource> shortCopy = copies[0]->GetClip() == &shortClip ? copies[0] : copies[1];
    EXPECT_EQ(longCopy->GetVolume(), 0.6f) << "each effect keeps the volume in force when it started";
    EXPECT_EQ(shortCopy->GetVolume(), 0.2f);
    EXPECT_TRUE(shortCopy->IsPlaying());
    EXPECT_EQ(shortCopy->GetMaxDistance(), 50.0f);
    EXPECT_EQ(shortCopy->GetRolloffMode(), AudioRolloffMode::Linear);

    // Up to a millisecond before its end each copy is there; the frame that reaches it removes it.
    struct End {
        Handle<AudioSource> copy;
        double at;
    };
    // The ends must be in rising order, because the loop can only move the clock forward: the
    // short copy's end at 0.8 s comes before the long one's at 1.1 s.
    const End ends[] = {{shortCopy, startShort + shortClip.Length() + 0.5},
                        {longCopy, start + longClip.Length() + 0.5}};
    for (const End& end : ends) {
        engine->Tick(end.at - 0.001 - engine->GetTime().time);
        // A handle tests false once its object is destroyed, so it can be asked after the copy is
        // gone where a plain pointer could not.
        EXPECT_TRUE(end.copy) << "alive at " << engine->GetTime().time;
        engine->Tick(0.001);
        EXPECT_FALSE(end.copy) << "gone at " << engine->GetTime().time;
    }
    EXPECT_TRUE(EffectCopies().empty());
    SceneObject* templateObject = engine->Find("AudioMgr/SEMusic");
    ASSERT_NE(templateObject, nullptr) << "the template stays";
    // The clip is set on the copy and not on the template, which stays empty for the next effect.
    EXPECT_EQ(templateObject->GetComponent<AudioSource>()->GetClip(), nullptr);
}

TEST_F(AudioMgrTest, TakesItsOwnSourcesOverAnotherScenesOfTheSameName) {
    // The hot-update scene has its own "BGMusic" and is still loaded when the Start scene wakes.
    SceneObject& other = engine->CreateObject("BGMusic");
    AudioSource& otherSource = other.AddComponent<AudioSource>();
    otherSource.SetPlayOnAwake(false);
    SoundAsset& a = Sound("A", 1);
    AudioMgr& mgr = MakeManager({{"BGMusicClipList", Clips({&a})}});
    mgr.BGPlay(0);
    EXPECT_EQ(Music().GetClip(), &a);
    EXPECT_EQ(otherSource.GetClip(), nullptr);
    EXPECT_FALSE(otherSource.IsPlaying());
}

TEST_F(AudioMgrTest, MissingSourcesFailAsDocumented) {
    SoundAsset& a = Sound("A", 0.2);
    // The last argument leaves the audio sources out. The clip is in the list, so a missing effect
    // can't be put down to a failed lookup.
    AudioMgr& mgr = MakeManager({{"SEMusicClipList", Clips({&a})}, {"BGMusicClipList", Clips({&a})}}, false);
    mgr.SEPlay(0);
    EXPECT_TRUE(EffectCopies().empty()) << "without the template an effect does nothing";

    RestartProcess();
    // This manager gets no source objects at all. Music then fails with an exception, unlike an
    // effect, which is skipped.
    SceneObject& bare = engine->CreateObject("AudioMgr");
    AudioMgr& lonely = bare.AddComponent<AudioMgr>();
    EXPECT_THROW(lonely.CheckAudioSource(), std::runtime_error);
    EXPECT_THROW(lonely.BGPlay(&a), std::runtime_error);
}

TEST_F(AudioMgrTest, VolumesPersistAcrossARestart) {
    MakeManager({});
    DataCenter::SystemData()->BGMVolume = 0.25f;
    DataCenter::SystemData()->SEVolume = 1.5f;  // a script's value out of range is stored clamped
    ASSERT_TRUE(AudioMgr::ins()->SaveVolumes());
    EXPECT_EQ(DataCenter::SystemData()->SEVolume, 1.0f);

    RestartProcess();
    ASSERT_EQ(DataCenter::SystemData()->BGMVolume, 1.0f) << "memory starts fresh";
    // Neither the fresh 1.0 nor this 0.5 is left to chance: 0.5 differs from the stored 1.0, so
    // finding 1.0 after waking shows that it was loaded.
    DataCenter::SystemData()->SEVolume = 0.5f;
    SoundAsset& a = Sound("Lobby", 2);
    SoundAsset& fx = Sound("fx", 0.2);
    MakeManager({{"BGMusicClipList", Clips({&a})}, {"SEMusicClipList", Clips({&fx})}});
    EXPECT_EQ(DataCenter::SystemData()->BGMVolume, 0.25f);
    EXPECT_EQ(DataCenter::SystemData()->SEVolume, 1.0f);
    AudioMgr::ins()->BGPlay(0);
    const std::vector<Frame> frames = RunFades();
    EXPECT_EQ(Steps(frames, &a, true, 0), 6) << "the fade-in ends at the stored volume";
    EXPECT_EQ(Music().GetVolume(), 0.25f);
}

TEST_F(AudioMgrTest, BGMSceneHandsItsTracksOverAndUnloadsItsScene) {
    SoundAsset& a = Sound("A", 1);
    SoundAsset& b = Sound("B", 1);
    SoundAsset& extra1 = Sound("Extra1", 1);
    SoundAsset& extra2 = Sound("Extra2", 1);
    AudioMgr& mgr = MakeManager({{"BGMusicClipList", Clips({&a, &b})}});

    // New objects go into the active scene, so "MoreMusic" is made active while its carrier is
    // created, and this one is remembered to be put back before the frame runs.
    Scene& sound = *engine->GetActiveScene();
    engine->SetActiveScene(engine->CreateScene("MoreMusic"));
    SceneObject& carrier = engine->CreateObject("MoreMusic");
    // The object is inactive while the component is added, so that it doesn't wake before its clip
    // list is set. Activating it afterwards lets it wake with the list in place.
    carrier.SetActive(false);
    SetField(carrier.AddComponent<BGMScene>(), "BGMusicClipList", Clips({&extra1, &extra2}));
    carrier.SetActive(true);
    engine->SetActiveScene(sound);
    engine->Tick(0.1);

    // The new tracks are appended behind the manager's own two, at indices 2 and 3. Index 4 is
    // past the longer list and still falls back to the track at index 1.
    EXPECT_EQ(mgr.GetBGMusicClip(2), &extra1);
    EXPECT_EQ(mgr.GetBGMusicClip(3), &extra2);
    EXPECT_EQ(mgr.GetBGMusicClip(4), &b);
    EXPECT_EQ(SceneManager::GetSceneByName("MoreMusic"), nullptr) << "its scene is unloaded";
    mgr.BGPlay("Extra2");
    EXPECT_EQ(Music().GetClip(), &extra2) << "the tracks outlive their scene";
}

}  // namespace
}  // namespace cs::test
