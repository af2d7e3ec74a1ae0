/*
 * Drives the audio manager from Lua and checks the effect on the engine's audio sources, the data
 * in memory and the stored settings. Each test builds a manager through the scene fixture, then
 * runs short script bodies with Eval, which wraps them in a class function and invokes it in the
 * fixture's script domain. Results come back as values, while sources are inspected directly from
 * C++.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/AudioTestScene.h"
#include "scripthost/ScriptDomain.h"
#include "session/SettingKeys.h"

namespace cs::test {
namespace {

// Scripts reach the audio manager through the bridge by its names.
class AudioMgrScriptTest : public AudioScene {
protected:
    void SetUp() override {
        AudioScene::SetUp();
        domain = std::make_unique<ScriptDomain>(ScriptDomain::Options{});
    }
    // The order is the reverse of SetUp: the script domain goes first, while the scene objects its
    // scripts may still refer to exist.
    void TearDown() override {
        domain.reset();
        AudioScene::TearDown();
    }

    // The body becomes the inside of a function, so it needs its own `return` to give a value
    // back. A chunk that fails to load is reported through the error text, which is empty on
    // success.
    Value Eval(const std::string& body) {
        const std::string source = "local E = class('AudioTest.Eval')\nfunction E.Run()\n" + body + "\nend";
        EXPECT_EQ(domain->LoadChunk("Test/Eval.lua", source), "");
        return domain->Invoke("AudioTest.Eval", "Run", Value(), {});
    }

    std::unique_ptr<ScriptDomain> domain;
};

TEST_F(AudioMgrScriptTest, ScriptsPlayMusicAndEffectsByNameIndexAndClip) {
    SoundAsset& lobby = Sound("Lobby", 2);
    SoundAsset& battle = Sound("Battle", 2);
    SoundAsset& click = Sound("click", 0.2);
    MakeManager({{"BGMusicClipList", Clips({&lobby, &battle})}, {"SEMusicClipList", Clips({&click})}});

    EXPECT_EQ(Eval("return AudioMgr.ins:GetBGMusicClip(1).name").ToString(), "Battle");
    EXPECT_EQ(Eval("return AudioMgr.ins:GetSEMusicClip(3) == nil"), Value(true));
    EXPECT_EQ(Eval("return AudioMgr.ins:GetSoundClip('click', 0).name").ToString(), "click");

    Eval("AudioMgr.ins:BGPlay('Lobby')");
    EXPECT_EQ(Music().GetClip(), &lobby);
    Eval("AudioMgr.ins:BGPlay(AudioMgr.ins:GetBGMusicClip(1))");
    // Sixty frames of 0.1 s outlast a full change of track, which takes 27 fade-out and 24 fade-in
    // steps, 51 in all.
    for (int i = 0; i < 60; ++i) engine->Tick(0.1);
    EXPECT_EQ(Music().GetClip(), &battle) << "a clip object works as well";
    Eval("AudioMgr.ins:BGPlay(0)");
    for (int i = 0; i < 60; ++i) engine->Tick(0.1);
    EXPECT_EQ(Music().GetClip(), &lobby) << "and an index";
    Eval("AudioMgr.ins:SetBGMvolume(0.5)");
    EXPECT_EQ(Music().GetVolume(), 0.5f);

    // Three calls leave two copies: the index and the name each start one, and nil plays nothing.
    Eval("AudioMgr.ins:SEPlay(0) AudioMgr.ins:SEPlay('click') AudioMgr.ins:SEPlay(nil)");
    EXPECT_EQ(EffectCopies().size(), 2u);

    // Errors reach the script as errors, never past the boundary.
    struct Case {
        const char* call;
        const char* message;
    };
    // The shift gives 1099511627776, a valid Lua integer that doesn't fit a 32-bit index.
    for (const Case c :
         {Case{"AudioMgr.ins:GetBGMusicClip(-1)", "negative"}, Case{"AudioMgr.ins:SEPlay(-1)", "negative"},
          Case{"AudioMgr.ins:BGPlay({})", "takes a sound, a clip name or an index"},
          Case{"AudioMgr.ins:SEPlay(AudioMgr.ins)", "not a sound"},
          Case{"AudioMgr.ins:BGPlay(1, 2)", "takes one argument"},
          Case{"AudioMgr.ins:SEPlay(1 << 40)", "out of range"}}) {
        // The error is caught inside the script, so the result is one string such as "false"
        // followed by the message, and both parts can be checked.
        const Value result = Eval(std::string("local ok, err = pcall(function() ") + c.call +
                                  " end) return tostring(ok) .. ' ' .. tostring(err)");
        EXPECT_NE(result.ToString().find("false"), std::string::npos) << c.call << ": " << result.ToString();
        EXPECT_NE(result.ToString().find(c.message), std::string::npos)
            << c.call << ": " << result.ToString();
    }
}

TEST_F(AudioMgrScriptTest, AScriptSettingsPanelStoresTheVolumesForTheNextStart) {
    MakeManager({});
    EXPECT_EQ(Eval("return DataCenter.SystemData.BGMVolume").ToString(), "1");
    Eval(R"(
        DataCenter.SystemData.BGMVolume = 0.4
        DataCenter.SystemData.SEVolume = 0.3
        assert(AudioMgr.ins:SaveVolumes())
    )");
    // The volumes are read back after a restart and a new manager, so they can only have come from
    // the store.
    RestartProcess();
    MakeManager({});
    EXPECT_NEAR(DataCenter::SystemData()->BGMVolume, 0.4f, 1e-6);
    EXPECT_NEAR(DataCenter::SystemData()->SEVolume, 0.3f, 1e-6);
    EXPECT_NEAR(SettingKeys::SEVolume.Get(), 0.3f, 1e-6);
}

}  // namespace
}  // namespace cs::test
