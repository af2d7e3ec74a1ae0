/*
 * Clicks the login screen's choices against a real audio manager and checks that a click leaves
 * one live effect copy playing clip 1, then that a click still sets the login type when no sound
 * can play. The fixture resets the message bus and saves the process-wide login type around
 * AudioScene, which owns the engine and the data folder.
 */
#include <gtest/gtest.h>

#include "audio/AudioTestScene.h"
#include "core/MM.h"
#include "engine/ui/Toggle.h"
#include "session/Login.h"

namespace cs::test {
namespace {

// The login screen's four choices play sound effect 1 of the audio manager.
class LoginSoundTest : public AudioScene {
protected:
    void SetUp() override {
        MM::ResetForTests();
        _savedType = DataCenter::GetIns()->CurLoginType;
        AudioScene::SetUp();
    }
    // The base destroys the engine first, so whatever components do to the bus while dying is
    // wiped by the reset after it.
    void TearDown() override {
        AudioScene::TearDown();
        MM::ResetForTests();
        DataCenter::GetIns()->CurLoginType = _savedType;
    }

    Login& MakeLogin() {
        SceneObject& root = engine->CreateObject("LoginScreen");
        Toggle& agreement = engine->CreateObject("Agreement", &root).AddComponent<Toggle>();
        Login& login = root.AddComponent<Login>();
        SetField(login, "_yHXYToggle", Value(&agreement));
        engine->Tick(0.02);  // Start ticks the agreement box
        return login;
    }

private:
    int _savedType = -1;
};

TEST_F(LoginSoundTest, EachLoginChoicePlaysEffectOne) {
    // List order gives the index: tip is 0 and click is 1, so playing the wrong one shows up.
    SoundAsset& tip = Sound("tip", 0.2);
    SoundAsset& click = Sound("click", 0.2);
    MakeManager({{"SEMusicClipList", Clips({&tip, &click})}});
    Login& login = MakeLogin();
    struct Case {
        const char* name;
        void (*press)(Login&);
    };
    const Case cases[] = {
        {"guest", [](Login& l) { l.YKLoginClick(); }},
        {"wechat", [](Login& l) { l.WXLoginClick(); }},
        {"account", [](Login& l) { l.ZHLoginClick(); }},
        {"preset account", [](Login& l) { l.ZHLoginBtnChoose(2); }},
    };
    for (const Case& c : cases) {
        c.press(login);
        const auto copies = EffectCopies();
        ASSERT_EQ(copies.size(), 1u) << c.name;
        EXPECT_EQ(copies[0]->GetClip(), &click) << c.name;
        // A copy left over here would make the next case count 2 instead of 1.
        engine->Tick(1.0);  // the effect ends and removes itself
        EXPECT_TRUE(EffectCopies().empty()) << c.name;
    }
}

TEST_F(LoginSoundTest, LoginGoesOnWithoutSound) {
    // No audio manager, and one that cannot find its music source: the login is not held up.
    Login& login = MakeLogin();
    login.YKLoginClick();
    EXPECT_EQ(DataCenter::GetIns()->CurLoginType, 0);
    SceneObject& bare = engine->CreateObject("AudioMgr");
    bare.AddComponent<AudioMgr>();
    // Put back to -1 so that the 2 below can only come from this second click.
    DataCenter::GetIns()->CurLoginType = -1;
    login.ZHLoginClick();
    EXPECT_EQ(DataCenter::GetIns()->CurLoginType, 2);
}

}  // namespace
}  // namespace cs::test
