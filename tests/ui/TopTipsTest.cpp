/*
 * Sends the show and clear events to the tip popup, runs simulated time, and looks at the item
 * objects that result. A tip is created at the end of the frame of its event, answers the function
 * sent with it, then is destroyed when its close animation ends. The answer comes from a wired
 * button or from a ten-second timer, and a button press cancels the timer. The lengths given to
 * Run are chosen to land just before or just after these moments, so changing one shifts what the
 * later checks see.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/motion/Animator.h"
#include "schedule/LogCapture.h"
#include "ui/PopupLayer.h"
#include "ui/TopTipsItem.h"
#include "ui/TopTipsPanel.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TopTipsTest : public PopupLayerTest {
protected:
    static SceneObject& Template() { return Layer("TopTipsPanel/TopTipsItem"); }
    // The items on screen (not going), in creation order.
    static std::vector<Handle<SceneObject>> Items() {
        // Handles let a test keep an item past its destruction and see the handle turn false.
        std::vector<Handle<SceneObject>> items;
        // The template is a sibling of its own copies, so it has to be left out by address.
        for (const auto& child : Template().GetParent()->Children())
            if (child.get() != &Template() && child->GetComponent<TopTipsItem>() && !child->IsDestroying())
                items.emplace_back(child.get());
        return items;
    }
    static void ShowTip(const std::string& text, int type, const Value& fn) {
        Send(GameEvents::PopWin_TopTips_Show, List({Value(text), Value(type), fn}));
    }
    static void PressOn(const Handle<SceneObject>& item, const char* button) {
        item->Find(button)->GetComponent<Button>()->Press();
    }
};

TEST_F(TopTipsTest, ATipLeftAloneClosesAfterTenSecondsAndAnswersZeroOnce) {
    LogCapture log;
    Answers answers;
    ShowTip("好友邀请你加入房间", 1, Recorder(answers));
    EXPECT_TRUE(Items().empty()) << "made at the end of the frame";
    Run(kFrame);
    const auto items = Items();
    ASSERT_EQ(items.size(), 1u);
    const Handle<SceneObject> item = items[0];
    EXPECT_TRUE(item->IsActiveSelf());
    EXPECT_EQ(item->GetComponent<TopTipsItem>()->GetMessageLabel()->GetText(), "好友邀请你加入房间");
    EXPECT_THAT(EffectsPlayed(), ElementsAre("tip"));
    EXPECT_THAT(log.Of(LogType::Log), ElementsAre("PopWin_TopTips_Show---data[0] = 好友邀请你加入房间",
                                                  "CreatePanel---msg = 好友邀请你加入房间",
                                                  "TopTipsItem-----msg = 好友邀请你加入房间"));
    Run(0.25);
    EXPECT_EQ(GroupAlpha(*item), 1.0f) << "the show animation played";

    // With the 0.25 s above this comes to 9.95 s plus a frame, still short of ten; the next 0.1 s
    // crosses the limit.
    Run(9.7);
    EXPECT_THAT(answers.values, IsEmpty());
    Run(0.1);
    EXPECT_THAT(answers.values, ElementsAre(0));
    EXPECT_EQ(item->GetComponent<Animator>()->CurrentClip(), "Close");
    EXPECT_THAT(EffectsPlayed(), IsEmpty()) << "closing by itself is silent";
    Run(0.3);
    EXPECT_FALSE(item) << "the close animation's end event destroyed it";
    Run(20);
    EXPECT_THAT(answers.values, ElementsAre(0));
}

TEST_F(TopTipsTest, AButtonAnswersOnceAndCancelsTheAutomaticClose) {
    struct Case {
        int type;
        const char* button;
        int answer;
    };
    for (const Case c : {Case{1, "YesBtn", 1}, Case{1, "NoBtn", 0}, Case{0, "OkBtn", 1}}) {
        Answers answers;
        ShowTip("tip", c.type, Recorder(answers));
        Run(4);
        const Handle<SceneObject> item = Items().at(0);
        // Reading the effects also empties the record, so this drops the sound of the tip
        // appearing and leaves the button's sound as the one expected below.
        EffectsPlayed();
        PressOn(item, c.button);
        // The second press reaches an item that is already closing, and must add neither an answer
        // nor a sound.
        PressOn(item, c.button);
        EXPECT_THAT(answers.values, ElementsAre(c.answer)) << c.button;
        EXPECT_THAT(EffectsPlayed(), ElementsAre("tip")) << c.button;
        EXPECT_FALSE(item->GetComponent<TopTipsItem>()->IsAutoClosePending()) << c.button;
        Run(0.3);
        EXPECT_FALSE(item) << c.button;
        Run(10);
        EXPECT_THAT(answers.values, ElementsAre(c.answer)) << c.button << ": the timer was cancelled";
    }
}

TEST_F(TopTipsTest, TheTypeChoosesTheButtons) {
    struct Case {
        int type;
        bool ok, yes, no;
    };
    // Type 0 shows the single button and type 1 the pair; 7 stands for other values, which show
    // all three buttons but react to none.
    for (const Case c :
         {Case{0, true, false, false}, Case{1, false, true, true}, Case{7, true, true, true}}) {
        Answers answers;
        ShowTip("tip", c.type, Recorder(answers));
        Run(kFrame);
        const Handle<SceneObject> item = Items().at(0);
        EXPECT_EQ(item->Find("OkBtn")->IsActiveSelf(), c.ok) << c.type;
        EXPECT_EQ(item->Find("YesBtn")->IsActiveSelf(), c.yes) << c.type;
        EXPECT_EQ(item->Find("NoBtn")->IsActiveSelf(), c.no) << c.type;
        if (c.type == 7) {
            PressOn(item, "YesBtn");
            EXPECT_THAT(answers.values, IsEmpty()) << "another type wires no button";
        }
        Run(10.5);
        EXPECT_FALSE(item) << c.type;
        EXPECT_EQ(answers.values.size(), 1u) << c.type;
    }
}

TEST_F(TopTipsTest, ManyTipsAtOnceEachKeepTheirOwnTimer) {
    Answers early;
    Answers late;
    for (int i = 0; i < 3; ++i) ShowTip("early " + std::to_string(i), 0, Recorder(early));
    Run(3);
    ShowTip("late", 1, Recorder(late));
    ShowTip("late without a function", 1, Value());
    Run(kFrame);
    EXPECT_EQ(Items().size(), 5u);
    // The early tips are now just past ten seconds and the late ones at about seven, so a timer
    // shared between items would show up here.
    Run(7);
    EXPECT_THAT(early.values, ElementsAre(0, 0, 0));
    EXPECT_THAT(late.values, IsEmpty());
    // Leaves time for the close animations to end.
    Run(0.5);
    EXPECT_EQ(Items().size(), 2u);
    // Brings the late tips to about 10.5 s: answered at ten and gone after closing, including the
    // one that has no function to call.
    Run(3);
    EXPECT_THAT(late.values, ElementsAre(0));
    EXPECT_TRUE(Items().empty());
    // The clear message is recognised and changes nothing.
    ShowTip("stays", 0, Value());
    Run(kFrame);
    Send(GameEvents::PopWin_TopTips_Clear);
    Run(kFrame);
    EXPECT_EQ(Items().size(), 1u);
}

}  // namespace
}  // namespace cs::test
