/*
 * Drives the hot-update scene with messages on "PopWin" and reads back its tips text and its two
 * bars. Tests start from LoadPanel, which loads the scene and runs one frame; Send then delivers
 * an instruction, and GetDisplay or ExpectDisplay looks at the result, often with no frame in
 * between. Step moves the clock where timers, easing or the closing animation matter. The timer
 * manager has to exist before the scene loads, because the main bar eases through its invocations.
 * The message state, the data path and the system settings are shared by the whole process, so the
 * fixture puts them back after each test.
 */
#include "hotfix/HotfixLoading.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/GodGame.h"
#include "core/MM.h"
#include "engine/Application.h"
#include "engine/Engine.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/audio/AudioSource.h"
#include "engine/motion/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "hotfix/HotFixVarekILRT.h"
#include "schedule/TimeInvokeMgr.h"
#include "session/DataCenter.h"
#include "session/SettingKeys.h"
#include "support/BundleFiles.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

using Message = std::pair<std::string, Value>;

// Payload of the download and opening messages. Steps(1, 8, 0.5) reads as one of eight files done,
// shown as 12.5%, with the inner bar at half.
Value Steps(int done, int total, double fraction) {
    return Value::MakeList({Value(done), Value(total), Value(fraction)});
}

// Payload of a failed download: its name, the number of the coming retry and the wait before it.
// The panel shows whole seconds, so 7.6 appears as 8.
Value Retry(const std::string& what, int failures, double seconds) {
    return Value::MakeList({Value(what), Value(failures), Value(seconds)});
}

// Payload of a continued download, in bytes. The text counts a megabyte as 1,000,000 bytes, so
// 180'000'000 reads 180.0; a kept count of 0 ends the resuming text.
Value Resume(int64_t kept, int64_t size) {
    return Value::MakeList({Value(kept), Value(size)});
}

// Used for a name too long to show: thirty copies of a three-byte character make 90 bytes, of
// which the retry text keeps 21 whole characters, 63 bytes, before its dots.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The package's hot-update scene, with the timer manager kept alive as the logo scene keeps it.
class HotfixLoadingTest : public EngineTest {
protected:
    // The old path is saved before it is replaced, so that the destructor can restore it; the
    // test's own data goes to a folder that disappears with `dir`.
    HotfixLoadingTest() : previousData(Application::PersistentDataPath()) {
        Application::SetPersistentDataPath((dir.Path() / "data").string());
        MM::ResetForTests();
        // LoadPanel replaces the loaded scene on each call, and several tests call it in a loop.
        // Without KeepAlive the timer manager would go with the scene it was created in, and later
        // panels would have nothing to ease their bar with.
        SceneObject& timers = engine->CreateObject("GodGame");
        timers.AddComponent<TimeInvokeMgr>();
        engine->KeepAlive(timers);
    }
    ~HotfixLoadingTest() override {
        // The engine goes first, so that the scene's objects are torn down while the message state
        // and the test's data path are still in place. The volume returns to 1 because the stored
        // volume test leaves 0.3 in the shared system data.
        engine.reset();
        MM::ResetForTests();
        DataCenter::SystemData()->BGMVolume = 1;
        Application::SetPersistentDataPath(previousData);
    }

    // Loads the scene and runs its first frame.
    HotfixLoading& LoadPanel() {
        // A single load: it replaces the scene of an earlier call, so a panel reference or `scene`
        // pointer taken before this call must not be used after it.
        scene = SceneManager::LoadScene("HotfixLoading");
        EXPECT_NE(scene, nullptr);
        Step(1, 0.01);
        HotfixLoading* panel = HotfixLoading::Ins();
        EXPECT_NE(panel, nullptr);
        return *panel;
    }

    // Tests read the display right after a Send without running a frame, so they rely on the
    // message being handled before SendMessage returns. Messages without a payload pass an empty
    // Value.
    static void Send(const std::string& instruction, const Value& value = Value()) {
        GodGame::SendMessage("PopWin", instruction, value, 0, "", 10);
    }

    // The panel's timed invocations, by id.
    std::vector<std::string> InvocationsOf(const HotfixLoading& panel) const {
        // The root maps an owner's instance id to its invocations by name. An owner with no entry
        // gives an empty list, so tests can compare with empty whether or not the owner ever had a
        // timer.
        std::vector<std::string> ids;
        const auto& root = TimeInvokeMgr::ins()->GetRoot();
        if (auto it = root.find(panel.GetInstanceID()); it != root.end())
            for (const auto& [id, timer] : it->second) ids.push_back(id);
        return ids;
    }

    TempDir dir;
    std::string previousData;
    Scene* scene = nullptr;
};

void ExpectDisplay(const HotfixLoading& panel, const std::string& tips, float main, float inner) {
    // The text must match exactly, while the bars are compared as floats with a few units of
    // rounding allowed, as values such as 3/7 have no exact form.
    const HotfixLoading::Display shown = panel.GetDisplay();
    EXPECT_EQ(shown.tipsText, tips);
    EXPECT_FLOAT_EQ(shown.sliderValue, main);
    EXPECT_FLOAT_EQ(shown.innerSliderValue, inner);
}

TEST_F(HotfixLoadingTest, SceneIsWiredAndStartsChecking) {
    // The recorders must exist before the scene loads, since unresolved references are reported
    // during the load.
    LogRecorder warnings(LogType::Warning);
    LogRecorder errors(LogType::Error);
    HotfixLoading& panel = LoadPanel();
    // The streamed front() is evaluated only when the expectation fails, which is when the list
    // has a first line.
    EXPECT_TRUE(warnings.lines.empty())
        << "unresolved references are warned about: " << warnings.lines.front();
    EXPECT_TRUE(errors.lines.empty()) << errors.lines.front();
    ExpectDisplay(panel, "Checking for updates...", 0, 0);

    const TypeInfo& type = HotfixLoading::StaticType();
    struct Ref {
        const char* field;
        const char* path;
    };
    for (const Ref& ref : std::vector<Ref>{{"_sliderImg", "Canvas/Progress/MainSlider"},
                                           {"_innerSliderImg", "Canvas/Progress/InnerSlider"},
                                           {"_tipsText", "Canvas/Progress/TipsText"},
                                           {"_progress", "Canvas/Progress"},
                                           {"_bgAS", "BGMusic"}}) {
        // The fields are read by name through the type information, the same names the scene file
        // has to use.
        const Object* target = type.Get(&panel, ref.field).value.AsObject();
        ASSERT_NE(target, nullptr) << ref.field;
        const auto* component = dynamic_cast<const Component*>(target);
        // A reference may point at a component or at a scene object itself. For a component the
        // object carrying it is compared, otherwise the target is.
        EXPECT_EQ(component ? &component->GetSceneObject() : target, scene->Find(ref.path)) << ref.field;
    }
    EXPECT_EQ(&panel.GetSceneObject(), scene->Find("Canvas/Progress"))
        << "the closing animation calls it there";

    for (const char* path :
         {"Canvas/HotfixTipsPanel", "Canvas/VersionErrorPanel", "Canvas/MaintenancePanel"}) {
        const SceneObject* found = scene->Find(path);
        ASSERT_NE(found, nullptr) << path;
        EXPECT_FALSE(found->IsActiveSelf()) << path;
    }
    ASSERT_NE(scene->Find("Canvas/VersionErrorPanel/DownloadButton"), nullptr);
    EXPECT_NE(scene->Find("Canvas/VersionErrorPanel/DownloadButton")->GetComponent<Button>(), nullptr);
    ASSERT_NE(scene->Find("Canvas/MaintenancePanel/QuitButton"), nullptr);
    EXPECT_NE(scene->Find("Canvas/MaintenancePanel/QuitButton")->GetComponent<Button>(), nullptr);
    EXPECT_EQ(scene->Find("Canvas/VersionErrorPanel/Message")->GetComponent<Text>()->GetText(),
              "发现新版本，请下载安装最新版本");
    // The manager's object outlives the scene: the lobby opens sub-games through it.
    const SceneObject* manager = Engine::Current().KeepAliveScene().Find("HotfixManager");
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager->GetComponent<HotFixVarekILRT>(), nullptr);
}

TEST_F(HotfixLoadingTest, MessagesSetTextsAndBars) {
    struct Case {
        const char* what;
        std::vector<Message> messages;
        std::string tips;
        float main;
        float inner;
    };
    // The percentage is done/total with one decimal: 1/16 is 6.25 and shows as 6.3, and a total of
    // 0 shows 0.0 instead of dividing. Set-data messages move the inner bar at once, but the main
    // bar stays at 0 here because it eases on a timer and no frame runs before the check. Release
    // messages set the main bar directly.
    const std::vector<Case> cases = {
        {"download step", {{"PopWinPopWinHotfixSetData", Steps(1, 8, 0.5)}}, "loading 12.5%", 0, 0.5f},
        {"one decimal", {{"PopWinPopWinHotfixSetData", Steps(1, 3, 0.25)}}, "loading 33.3%", 0, 0.25f},
        {"halves round up", {{"PopWinPopWinHotfixSetData", Steps(1, 16, 0)}}, "loading 6.3%", 0, 0},
        {"no total yet", {{"PopWinPopWinHotfixSetData", Steps(0, 0, 0)}}, "loading 0.0%", 0, 0},
        {"opening step",
         {{"PopWinPopWinHotfixReleaseAB", Steps(3, 7, 0)}},
         "Initializing data 42.9%",
         3.0f / 7,
         0},
        {"scene step with no total",
         {{"PopWinPopWinHotfixLoadSenceRelesse", Value()}},
         "Initializing data 25.0%.",
         0.25f,
         0},
        {"inner float",
         {{"PopWinPopWinHotfixInnerProgress", Value(0.75)}},
         "Checking for updates...",
         0,
         0.75f},
        {"inner int", {{"PopWinPopWinHotfixInnerProgress", Value(1)}}, "Checking for updates...", 0, 1},
        {"set data not a list", {{"PopWinPopWinHotfixSetData", Value(5)}}, "Checking for updates...", 0, 0},
        {"release not a list",
         {{"PopWinPopWinHotfixReleaseAB", Value("3,7,0")}},
         "Checking for updates...",
         0,
         0},
        {"list too short",
         {{"PopWinPopWinHotfixSetData", Value::MakeList({Value(1), Value(2)})}},
         "Checking for updates...",
         0,
         0},
        {"progress ignored",
         {{"PopWinPopWinHotfixProgress", Steps(1, 2, 0.5)}},
         "Checking for updates...",
         0,
         0},
        // A download that keeps failing: what, which retry, and in how many whole seconds.
        {"retry",
         {{"PopWinPopWinHotfixRetry", Retry("lobbycode", 3, 7.6)}},
         "下载失败: lobbycode，8秒后第3次重试...",
         0,
         0},
        {"retry of a long name, cut between characters",
         {{"PopWinPopWinHotfixRetry", Retry(Repeat("一", 30), 4, 2)}},
         "下载失败: " + Repeat("一", 21) + "...，2秒后第4次重试...",
         0,
         0},
        {"progress after a retry",
         {{"PopWinPopWinHotfixRetry", Retry("a", 3, 8)}, {"PopWinPopWinHotfixSetData", Steps(1, 8, 0)}},
         "loading 12.5%",
         0,
         0},
        {"retry not a list", {{"PopWinPopWinHotfixRetry", Value(3)}}, "Checking for updates...", 0, 0},
        // A download that continues the bytes an earlier attempt kept says so while that file
        // downloads; the next stored file, or the whole file coming after all, ends it.
        {"resumed download",
         {{"PopWinPopWinHotfixSetData", Steps(1, 8, 0)},
          {"PopWinPopWinHotfixResume", Resume(180'000'000, 200'000'000)},
          {"PopWinPopWinHotfixSetData", Steps(1, 8, 0.9)}},
         "resuming at 180.0/200.0 MB",
         0,
         0.9f},
        {"resumed file stored",
         {{"PopWinPopWinHotfixResume", Resume(180'000'000, 200'000'000)},
          {"PopWinPopWinHotfixSetData", Steps(1, 8, 0)}},
         "loading 12.5%",
         0,
         0},
        {"the whole file after all",
         {{"PopWinPopWinHotfixResume", Resume(180'000'000, 200'000'000)},
          {"PopWinPopWinHotfixResume", Resume(0, 200'000'000)},
          {"PopWinPopWinHotfixSetData", Steps(0, 8, 0.1)}},
         "loading 0.0%",
         0,
         0.1f},
        {"resume not a list", {{"PopWinPopWinHotfixResume", Value(3)}}, "Checking for updates...", 0, 0},
    };
    // Each case gets a newly loaded panel. That is why "Checking for updates..." with both bars at
    // 0 proves that a malformed message was ignored: it is the untouched starting state.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HotfixLoading& panel = LoadPanel();
        for (const auto& [instruction, value] : c.messages) Send(instruction, value);
        ExpectDisplay(panel, c.tips, c.main, c.inner);
    }
}

TEST_F(HotfixLoadingTest, FourSceneLoadStepsFillTheBarExactly) {
    struct Case {
        int verified;  // files of the last opening message; 0: no download or opening ran
        std::vector<std::string> texts;
    };
    // Each text is (verified + step) / (verified + 4). With 3 files the steps give 4/7, 5/7, 6/7
    // and 7/7; with 17 they give 18/21 up to 21/21; with none they are plain quarters.
    const std::vector<Case> cases = {
        {0,
         {"Initializing data 25.0%.", "Initializing data 50.0%.", "Initializing data 75.0%.",
          "Initializing data 100.0%."}},
        {3,
         {"Initializing data 57.1%.", "Initializing data 71.4%.", "Initializing data 85.7%.",
          "Initializing data 100.0%."}},
        {17,
         {"Initializing data 85.7%.", "Initializing data 90.5%.", "Initializing data 95.2%.",
          "Initializing data 100.0%."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verified);
        HotfixLoading& panel = LoadPanel();
        // The total already includes the four scene steps. The frames let the easing towards
        // verified/total begin, so the first scene step meets a bar on its way and a timer still
        // pending.
        if (c.verified > 0) {
            Send("PopWinPopWinHotfixSetData", Steps(c.verified, c.verified + 4, 0));
            Step(3, 0.01);
        }
        std::vector<std::string> texts;
        for (int i = 0; i < 4; ++i) {
            Send("PopWinPopWinHotfixLoadSenceRelesse");
            texts.push_back(panel.GetDisplay().tipsText);
        }
        EXPECT_EQ(texts, c.texts);
        // Compared exactly: the last step has to give 1 itself, not a sum that rounds to just
        // below it.
        EXPECT_EQ(panel.GetSliderValue(), 1.0f);
        // An easing timer left over from the set-data message would draw the bar back towards its
        // old target, 3/7 in the second case.
        Step(10, 0.01);
        EXPECT_EQ(panel.GetSliderValue(), 1.0f) << "no easing pulls the full bar back";
        EXPECT_TRUE(InvocationsOf(panel).empty());
    }
}

TEST_F(HotfixLoadingTest, MainBarEasesWithTheFrameClock) {
    HotfixLoading& panel = LoadPanel();
    Send("PopWinPopWinHotfixSetData", Steps(1, 2, 0));
    Send("PopWinPopWinHotfixSetData", Steps(1, 2, 0));
    EXPECT_EQ(InvocationsOf(panel), std::vector<std::string>{"TotalProgressUpdate"})
        << "a new one replaces the old";

    // Every 0.05 s: bar += (0.5 - bar) * 20 * deltaTime, with 0.01 s frames.
    std::vector<float> bars;
    for (int i = 0; i < 6; ++i) {
        Step(1, 0.01);
        bars.push_back(panel.GetSliderValue());
    }
    // The first update comes on the next frame: 0 + 0.5 * 20 * 0.01 = 0.1. The bar then rests
    // until the 0.05 s interval is over, and the fifth frame adds 0.4 * 0.2, giving 0.18.
    const std::vector<float> expected = {0.1f, 0.1f, 0.1f, 0.1f, 0.18f, 0.18f};
    for (size_t i = 0; i < bars.size(); ++i) EXPECT_NEAR(bars[i], expected[i], 1e-6) << "frame " << i;

    // A long frame lands on the target instead of passing it.
    Step(1, 0.3);
    // Here 20 * deltaTime is 6. Used as it is, the factor would carry the bar from 0.18 to 0.18 +
    // 0.32 * 6 = 2.1, so it has to be limited to 1.
    EXPECT_FLOAT_EQ(panel.GetSliderValue(), 0.5f);
    Step(3, 0.3);
    EXPECT_FLOAT_EQ(panel.GetSliderValue(), 0.5f);
}

TEST_F(HotfixLoadingTest, DisablingStopsEveryInvocationOfThePanel) {
    HotfixLoading& panel = LoadPanel();
    // As a script starts it: a repeating invocation owned by the panel, by name.
    const Handle<HotfixLoading> self(&panel);
    // Starts with no delay and repeats every 0.05 s. The callback holds a handle and tests it
    // before use, so a call after the panel is gone does nothing.
    TimeInvokeMgr::ins()->StartInvoke(
        Value(&panel), "AutoProgSliderGroupup", 0, 0.05f,
        [self](const ListPtr&) {
            if (self) self->AutoProgSliderGroupup();
        },
        nullptr);
    Step(1, 0.05);
    // One call advances the bar by 0.001, shown as 0.1%.
    ExpectDisplay(panel, "Initializing data 0.1%", 0.001f, 0);

    Send("PopWinPopWinHotfixSetData", Steps(1, 4, 0));
    // The easing timer has joined the one started above; both are filed under the panel's instance
    // id.
    EXPECT_EQ(InvocationsOf(panel).size(), 2u);
    // This object carries the panel, so deactivating it disables the panel, which must drop the
    // timer started from outside as well as its own.
    scene->Find("Canvas/Progress")->SetActive(false);
    EXPECT_TRUE(InvocationsOf(panel).empty());
    const float bar = panel.GetSliderValue();
    Step(5, 0.05);
    EXPECT_EQ(panel.GetSliderValue(), bar);

    // The automatic advance stops at a full bar.
    Send("PopWinPopWinHotfixReleaseAB", Steps(4, 4, 0));
    // The panel is still inactive, yet the message above filled its bar: disabling ends its
    // timers, not its listening.
    panel.AutoProgSliderGroupup();
    ExpectDisplay(panel, "Initializing data 100.0%", 1, 0);
}

TEST_F(HotfixLoadingTest, CloseAnimationHidesTheProgressAndShowBringsItBack) {
    HotfixLoading& panel = LoadPanel();
    SceneObject* progress = scene->Find("Canvas/Progress");
    auto* animator = progress->GetComponent<Animator>();
    Send("PopWinPopWinHotfixClose");
    EXPECT_TRUE(progress->IsActiveSelf()) << "hidden by the end of the animation, not at once";
    // One second of frames, enough for the closing animation to reach its end, where the panel
    // hides the object.
    Step(20, 0.05);
    EXPECT_FALSE(progress->IsActiveSelf());
    EXPECT_FALSE(animator->IsEnabled());
    // The flag is cleared along with stopping the animator, because Show enables that animator
    // again and the progress has to stay visible.
    EXPECT_FALSE(animator->GetBool("close"));

    Send("PopWinPopWinHotfixShow");
    EXPECT_TRUE(progress->IsActiveInHierarchy());
    EXPECT_TRUE(animator->IsEnabled());
    Send("PopWinPopWinHotfixReleaseAB", Steps(1, 2, 0));
    ExpectDisplay(panel, "Initializing data 50.0%", 0.5f, 0);
}

TEST_F(HotfixLoadingTest, StoredMusicVolumeAppliesOnWake) {
    // Stored before the scene loads, since the panel applies the volume as it wakes; a later
    // change would not be seen by this load.
    ASSERT_TRUE(SettingKeys::BGMVolume.Set(0.3f));
    LoadPanel();
    EXPECT_FLOAT_EQ(DataCenter::SystemData()->BGMVolume, 0.3f);
    EXPECT_FLOAT_EQ(scene->Find("BGMusic")->GetComponent<AudioSource>()->GetVolume(), 0.3f);
}

TEST_F(HotfixLoadingTest, SecondPanelLeavesTheFirstOneListening) {
    HotfixLoading& first = LoadPanel();
    // Additive, so the first scene and its panel stay alive; a single load would destroy the panel
    // that `first` refers to.
    ASSERT_NE(SceneManager::LoadScene("HotfixLoading", LoadSceneMode::Additive), nullptr);
    Step();
    EXPECT_EQ(HotfixLoading::Ins(), &first);
    Send("PopWinPopWinHotfixLoadSenceRelesse");
    // One message counts as one step of four, so the second panel has not added a step of its own.
    EXPECT_EQ(first.GetDisplay().tipsText, "Initializing data 25.0%.");
}

}  // namespace
}  // namespace cs::test
