/*
 * Checks when the loading panel asks for a reconnect, using simulated time advanced by Run. The
 * show message comes first, as its value decides whether a tip may follow; SetPlay(true) then
 * starts a 15 s wait, and SetPlay(false) or a new SetPlay(true) drops the pending one. A listener
 * counts the tip messages, while TipShown looks at the popup they open.
 */
#include "hotfix/LoadingPanel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "schedule/LogCapture.h"
#include "ui/PopupLayer.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;

// The loading panel of the package's popup layer, and the reconnect tips it sends on "PopWin".
class LoadingPanelTest : public PopupLayerTest {
protected:
    void SetUp() override {
        PopupLayerTest::SetUp();
        // Counts messages apart from the popup, so a tip sent twice would show up even though only
        // one popup can be seen.
        MM::RegEvent(
            "LoadingPanelTest", GameEvents::PopWin_Area,
            [this](std::shared_ptr<MMMsgObj> msg, int) {
                if (msg->nInstructions == GameEvents::PopWin_Tip) ++tips;
            },
            0);
    }
    static LoadingPanel& Panel() { return static_cast<LoadingPanel&>(Slot(PopWinManager::Loading)); }
    static bool TipShown() { return Slot(PopWinManager::Tip).GetSceneObject().IsActiveSelf(); }

    int tips = 0;
};

TEST_F(LoadingPanelTest, AReconnectPanelOpensTheReconnectTipItsTimeAfterSetPlay) {
    struct Case {
        Value show;
        bool tip;
    };
    // An empty value allows the tip just as true does; only false suppresses it.
    for (const Case& c : {Case{Value(), true}, Case{Value(false), false}, Case{Value(true), true}}) {
        LogCapture log;
        tips = 0;
        Send(GameEvents::PopWin_Loading_Show, c.show);
        Panel().SetPlay(true);
        // 14.9 s and then 0.2 s more bracket the 15 s wait from both sides.
        Run(14.9);
        EXPECT_EQ(tips, 0) << c.show.ToString();
        Run(0.2);
        EXPECT_EQ(tips, c.tip ? 1 : 0) << c.show.ToString();
        Run(0.5);
        EXPECT_EQ(TipShown(), c.tip) << c.show.ToString();
        if (!c.tip) continue;
        EXPECT_EQ(Label("TipPopWin/Panel/Message"), "请求服务器超时正在重连服务器...");
        EXPECT_FALSE(Panel().GetSceneObject().IsActiveSelf()) << "the tip took the loading panel's place";
        EXPECT_THAT(log.Of(LogType::Log), ::testing::Contains("等待服务器返回超时重连"));
        Press("TipPopWin/Panel/OkBtn");  // answers OnReConnectServer, which has nothing to do
        Run(0.5);
        EXPECT_FALSE(TipShown());
    }
}

TEST_F(LoadingPanelTest, ANewSetPlayReplacesThePendingTip) {
    Send(GameEvents::PopWin_Loading_Show);
    Panel().SetPlay(true);
    Run(10);
    Panel().SetPlay(true);
    EXPECT_TRUE(Panel().IsTipPending());
    // This is 24.9 s after the first call, so its tip, due at 15 s, would have been counted by
    // now.
    Run(14.9);
    EXPECT_EQ(tips, 0) << "nothing 15 s after the first";
    Run(0.2);
    EXPECT_EQ(tips, 1) << "one tip, 15 s after the second";
    EXPECT_FALSE(Panel().IsTipPending());
    Run(30);
    EXPECT_EQ(tips, 1);

    Send(GameEvents::PopWin_Loading_Show);
    Panel().SetPlay(true);
    Run(5);
    Panel().SetPlay(false);
    Run(30);
    EXPECT_EQ(tips, 1) << "SetPlay(false) cancels the tip";
}

}  // namespace
}  // namespace cs::test
