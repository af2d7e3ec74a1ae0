/*
 * Sends pop-up messages to the manager and checks which of its four panels is shown, with what
 * text, sound and answer. Slots 0 to 3 are the question, the tip, the single-line tips and the
 * loading panel. Panels fade in and out over time, so a test sends or presses, lets time pass with
 * Run, and then looks at the state; checks made before Run see the start of a fade. Answers
 * collects what the dialogs report to their callback.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Transform.h"
#include "hotfix/LoadingPanel.h"
#include "schedule/LogCapture.h"
#include "ui/PopDialogBase.h"
#include "ui/PopupLayer.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PopWinManagerTest : public PopupLayerTest {
protected:
    // Which of the four panels are shown, by slot.
    static std::vector<bool> Shown() {
        std::vector<bool> shown;
        for (int i = 0; i < 4; ++i) shown.push_back(Slot(i).GetSceneObject().IsActiveSelf());
        return shown;
    }
};

TEST_F(PopWinManagerTest, EachShowMessageOpensItsPanelWithItsTextAndClosesTheOthers) {
    Answers answers;
    // One message with the panel it should open. An empty effects list means that opening the
    // panel must play no sound.
    struct Case {
        const char* name;
        std::string instruction;
        Value value;
        int slot;
        const char* label;  // path of the panel's text, or nullptr
        std::string text;
        std::vector<std::string> effects;
    };
    const Case cases[] = {
        {"question",
         GameEvents::PopWin_Asked,
         List({"确定要退出游戏吗？", Recorder(answers)}),
         0,
         "AskedPopWin/Panel/Message",
         "确定要退出游戏吗？",
         {"confirm"}},
        {"tip, any object as its text",
         GameEvents::PopWin_Tip,
         List({Value(42), Value()}),
         1,
         "TipPopWin/Panel/Message",
         "42",
         {"confirm"}},
        {"question without a message",
         GameEvents::PopWin_Asked,
         List({Value(), Value("not a function")}),
         0,
         "AskedPopWin/Panel/Message",
         "",
         {"confirm"}},
        {"single-line tips",
         GameEvents::PopWin_SingleTips_Show,
         Value("网络连接已断开"),
         2,
         "SingleTipsPanel/Panel/Message",
         "网络连接已断开",
         {}},
        {"loading", GameEvents::PopWin_Loading_Show, Value(), 3, nullptr, "", {}},
    };
    // The cases share one manager and nothing is closed in between, so each one also checks that
    // the panel of the case before it goes away. Their order therefore matters.
    for (const Case& c : cases) {
        Send(c.instruction, c.value);
        // Reading the effects also clears them, so each case sees only its own sound.
        EXPECT_THAT(EffectsPlayed(), ::testing::ContainerEq(c.effects)) << c.name;
        // Half a second is enough for the old panel to fade out and the new one to fade in; the
        // checks below need both finished.
        Run(0.5);
        std::vector<bool> expected(4, false);
        expected[static_cast<size_t>(c.slot)] = true;
        EXPECT_EQ(Shown(), expected) << c.name << ": the others closed";
        SceneObject& panel = Slot(c.slot).GetSceneObject();
        EXPECT_EQ(GroupAlpha(panel), 1.0f) << c.name << ": faded in";
        EXPECT_EQ(panel.GetSiblingIndex(), static_cast<int>(panel.GetParent()->GetChildCount()) - 1)
            << c.name << ": drawn above its siblings";
        // Only panels with a child named "Panel" have a frame that is scaled, so the check is
        // skipped for the others.
        if (SceneObject* frame = panel.Find("Panel")) {
            EXPECT_EQ(frame->GetTransform().GetLocalScale().x, 1.0f) << c.name << ": popped in";
        }
        if (c.label) {
            EXPECT_EQ(Label(c.label), c.text) << c.name;
        }
    }
    EXPECT_THAT(answers.values, IsEmpty()) << "closing by another panel never answers";
    // The second question carried no function: its answer goes nowhere.
    EXPECT_FALSE(static_cast<PopDialogBase&>(Slot(0)).GetCallBack().IsCallable());
}

TEST_F(PopWinManagerTest, ShowMessagesOfTheWrongKindAreDropped) {
    // A panel is opened first so that there is something to lose: a message wrongly accepted would
    // close it or change its text.
    Send(GameEvents::PopWin_SingleTips_Show, Value("断线重连中..."));
    Run(0.5);
    struct Case {
        std::string instruction;
        Value value;
    };
    // The dialogs expect a list and the single-line tips a plain value, so each case sends the
    // opposite kind. The last two try an error message carrying a list and an unknown instruction.
    for (const Case& c :
         {Case{GameEvents::PopWin_Asked, Value("not a list")}, Case{GameEvents::PopWin_Tip, Value(3)},
          Case{GameEvents::PopWin_SingleTips_Show, List({"a list"})},
          Case{GameEvents::PopWin_Error, List({"x"})}, Case{"PopWinNoSuchThing", Value("x")}}) {
        Send(c.instruction, c.value);
        Run(0.5);
        EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true, false})) << c.instruction;
    }
    EXPECT_EQ(Label("SingleTipsPanel/Panel/Message"), "断线重连中...");
    EXPECT_THAT(EffectsPlayed(), IsEmpty());
}

TEST_F(PopWinManagerTest, CloseMessagesFadeTheirPanelOutWithoutAnswering) {
    Answers answers;
    struct Case {
        std::string show;
        Value value;
        std::string close;
        int slot;
    };
    const Case cases[] = {
        {GameEvents::PopWin_Asked, List({"q", Recorder(answers)}), GameEvents::PopWin_Asked_Close, 0},
        {GameEvents::PopWin_Tip, List({"t", Recorder(answers)}), GameEvents::PopWin_Tip_Close, 1},
        {GameEvents::PopWin_SingleTips_Show, Value("s"), GameEvents::PopWin_SingleTips_Close, 2},
        {GameEvents::PopWin_Loading_Show, Value(false), GameEvents::PopWin_Loading_Close, 3},
    };
    for (const Case& c : cases) {
        Send(c.show, c.value);
        Run(0.5);
        Send(c.close);
        // Checked before any time passes: closing only starts the fade-out, and the object stays
        // active until that ends.
        EXPECT_TRUE(Slot(c.slot).GetSceneObject().IsActiveSelf()) << c.close << ": fading out first";
        Run(0.5);
        EXPECT_FALSE(Slot(c.slot).GetSceneObject().IsActiveSelf()) << c.close;
        EXPECT_LE(GroupAlpha(Slot(c.slot).GetSceneObject()), 0.0f) << c.close;
    }
    // "SystemAreaCloseAllPanel" closes an open dialog the same way.
    Send(GameEvents::PopWin_Tip, List({"t", Recorder(answers)}));
    Run(0.5);
    // This message goes to the system area and not to the pop-ups, so the manager has to listen
    // there too.
    GodGame::SendMessage(GameEvents::Sys_Area, GameEvents::Sys_Close_All_Panel, Value(), 0, "", 10);
    Run(0.5);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false, false}));
    // Three dialogs with a recorder were closed by message, and none of them may have reported an
    // answer.
    EXPECT_THAT(answers.values, IsEmpty());
}

TEST_F(PopWinManagerTest, AnAnswerReachesTheFunctionOnceAfterTheDialogIsDeactivated) {
    struct Case {
        std::string show;
        const char* button;
        int answer;
    };
    for (const Case& c : {Case{GameEvents::PopWin_Asked, "AskedPopWin/Panel/YesBtn", 1},
                          Case{GameEvents::PopWin_Asked, "AskedPopWin/Panel/NoBtn", 0},
                          Case{GameEvents::PopWin_Asked, "AskedPopWin/Panel/CloseBtn", 0},
                          Case{GameEvents::PopWin_Tip, "TipPopWin/Panel/OkBtn", 1}}) {
        const int slot = c.show == GameEvents::PopWin_Asked ? 0 : 1;
        SceneObject& dialog = Slot(slot).GetSceneObject();
        Answers answers;
        // The recorder also gets the dialog, so it can note at the moment of the answer whether
        // the dialog was still shown.
        Send(c.show, List({"?", Recorder(answers, &dialog)}));
        Run(0.5);
        // Throws away the sound of the dialog opening, so the check below counts only what the
        // button plays.
        EffectsPlayed();
        Press(c.button);
        Press(c.button);  // a second press while it fades out
        // Two presses but a single sound: once an answer is under way, further presses are
        // ignored.
        EXPECT_THAT(EffectsPlayed(), ElementsAre("confirm")) << c.button;
        // After 0.2 seconds the fade-out is still running, and by 0.5 in total it is over. The two
        // waits bracket the moment of the answer without fixing the exact length.
        Run(0.2);
        EXPECT_THAT(answers.values, IsEmpty()) << c.button << ": not before the fade-out ends";
        Run(0.3);
        EXPECT_THAT(answers.values, ElementsAre(c.answer)) << c.button;
        // The dialog is deactivated before the callback runs, so a callback that opens the same
        // dialog again is not undone by the closing.
        EXPECT_THAT(answers.panelShown, ElementsAre(false)) << c.button << ": deactivated first";
        EXPECT_FALSE(dialog.IsActiveSelf());
        EXPECT_NEAR(dialog.Find("Panel")->GetTransform().GetLocalScale().x, 0.1f, 1e-4) << "shrunk out";
    }
}

TEST_F(PopWinManagerTest, ShowingADialogWhileItFadesOutSkipsTheInterruptedAnswer) {
    SceneObject& dialog = Slot(0).GetSceneObject();
    Answers first;
    Answers second;
    Send(GameEvents::PopWin_Asked, List({"first", Recorder(first)}));
    Run(0.5);
    Press("AskedPopWin/Panel/YesBtn");
    Run(0.1);
    // Arrives 0.1 seconds into the fade-out that would have delivered the first answer. Showing
    // the same dialog stops that fade, and the first answer is lost with it.
    Send(GameEvents::PopWin_Asked, List({"second", Recorder(second)}));
    // Waits well beyond the length of a fade, so a leftover completion would have had time to hide
    // the dialog or call the first recorder.
    Run(1);
    EXPECT_THAT(first.values, IsEmpty()) << "the interrupted fade-out never completes";
    EXPECT_TRUE(dialog.IsActiveSelf());
    EXPECT_EQ(GroupAlpha(dialog), 1.0f);
    EXPECT_EQ(Label("AskedPopWin/Panel/Message"), "second");
    Press("AskedPopWin/Panel/NoBtn");
    Run(0.5);
    // The new question has to accept a press again, so showing the dialog must also reset the
    // state that blocks repeated presses.
    EXPECT_THAT(second.values, ElementsAre(0));
    EXPECT_THAT(first.values, IsEmpty());
}

// An answer under way is the player's: a panel that opens during its fade-out does not take it.
TEST_F(PopWinManagerTest, AnAnswerUnderWayArrivesWhenAnotherPanelOpens) {
    Answers answers;
    Send(GameEvents::PopWin_Asked, List({"q", Recorder(answers)}));
    Run(0.5);
    Press("AskedPopWin/Panel/YesBtn");
    // Unlike the test above, a different panel opens here. The question keeps fading out by
    // itself, so its answer of 1 still arrives.
    Send(GameEvents::PopWin_Tip, List({"t", Value()}));
    Run(0.5);
    EXPECT_THAT(answers.values, ElementsAre(1));
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false, false}));
}

TEST_F(PopWinManagerTest, LoadingMessagesLogAndSetTheReconnectFlag) {
    // Has to exist before the first message, as it collects only what is logged during its
    // lifetime.
    LogCapture log;
    auto& loading = static_cast<LoadingPanel&>(Slot(3));
    struct Case {
        Value value;
        bool reconnect;
    };
    // Only an explicit false turns the flag off; a message without a value counts as a reconnect,
    // the same as true. Starting with false makes the change visible in the second case.
    for (const Case& c : {Case{Value(false), false}, Case{Value(), true}, Case{Value(true), true}}) {
        Send(GameEvents::PopWin_Loading_Show, c.value);
        EXPECT_EQ(loading.IsReconnect(), c.reconnect) << c.value.ToString();
        Send(GameEvents::PopWin_Loading_Close);
        Run(0.5);
    }
    EXPECT_THAT(log.Of(LogType::Log),
                ElementsAre("Loading打开........", "Loading关闭........", "Loading打开........",
                            "Loading关闭........", "Loading打开........", "Loading关闭........"));
}

TEST_F(PopWinManagerTest, TheConsoleMessageShowsTheConsolePanel) {
    SceneObject& console = engine->CreateObject("ConsolePanel");
    console.SetActive(false);
    // The manager's console reference is set by field name, so a plain object can stand for the
    // console; renaming _consoleRT breaks this test.
    SetField(*PopWinManager::Ins(), "_consoleRT", Value(&console));
    Send(GameEvents::PopWin_Open_Console);
    EXPECT_TRUE(console.IsActiveSelf());
}

}  // namespace
}  // namespace cs::test
