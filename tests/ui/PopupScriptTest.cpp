/*
 * Runs Lua snippets against a live popup layer and checks their effect from C++. Eval passes a
 * snippet to the script domain, Run ticks the frames in which the popups react, and results come
 * back through panel labels, the popup manager or the global Answers table. The domain is built
 * after the layer and dropped before it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scripthost/ScriptDomain.h"
#include "ui/PopupLayer.h"

namespace cs::test {
namespace {

// Scripts open popups by bus message and reach the popup classes by their names.
class PopupScriptTest : public PopupLayerTest {
protected:
    void SetUp() override {
        PopupLayerTest::SetUp();
        domain = std::make_unique<ScriptDomain>(ScriptDomain::Options{});
    }
    void TearDown() override {
        domain.reset();
        PopupLayerTest::TearDown();
    }

    // The body becomes the whole of E.Run, so its locals end with the call and a result needs an
    // explicit return. A failed load is recorded but does not stop the Invoke after it.
    Value Eval(const std::string& body) {
        const std::string source = "local E = class('PopupTest.Eval')\nfunction E.Run()\n" + body + "\nend";
        EXPECT_EQ(domain->LoadChunk("Test/Eval.lua", source), "");
        return domain->Invoke("PopupTest.Eval", "Run", Value(), {});
    }

    std::unique_ptr<ScriptDomain> domain;
};

TEST_F(PopupScriptTest, ScriptsOpenPopupsAndTakeTheirAnswers) {
    // Answers must stay global: the callbacks fill it frames later, and separate Eval calls read
    // it.
    Eval(R"(
        Answers = {}
        local function send(instruction, value)
            GodGame.SendMessage(GameEvents.PopWin_Area, instruction, value, 0, "", 10)
        end
        send(GameEvents.PopWin_Asked, {"来自脚本的问题", function(r) Answers.asked = r end})
        send(GameEvents.PopWin_TopTips_Show, {"来自脚本的顶部提示", 1, function(r) Answers.top = r end})
        send(GameEvents.PopWin_Silence, "来自脚本的静默提示")
        send(GameEvents.PopWin_Run_Light_Tips, {"来自脚本的跑马灯", 1}))");
    Run(0.5);
    EXPECT_EQ(Label("AskedPopWin/Panel/Message"), "来自脚本的问题");
    Eval("PopWinManager.Ins.PopPanelList[1]:YesClick()");
    Run(0.5);
    EXPECT_EQ(Eval("return Answers.asked"), Value(1));
    EXPECT_EQ(PopWinManager::Ins()->GetSilencePops().size(), 1u);
    ASSERT_NE(PopWinManager::Ins()->GetCurrentRunLight(), nullptr);
    Run(10);
    EXPECT_EQ(Eval("return Answers.top"), Value(0)) << "the top tip closed by itself";

    // The loading panel's timer and the class names, by the scripts' names.
    EXPECT_EQ(Eval("return LoadingPanel.ClazzName .. ' ' .. PopWinManager.ClazzName .. ' ' .. "
                   "TopTipsPanel.ClazzName .. ' ' .. AskedPopWin.ClassName .. ' ' .. TipPopWin.ClassName"),
              Value("LoadingPanel PopWinManager TopTipsPanel AskedPopWin TipPopWin"));
    Eval(R"(
        GodGame.SendMessage(GameEvents.PopWin_Area, GameEvents.PopWin_Loading_Show, nil, 0, "", 10)
        local loading = PopWinManager.Ins.PopPanelList[4]
        loading.time = 2
        loading:SetPlay(true))");
    // 2.5 s of frames outlast the 2 written into time.
    Run(2.5);
    EXPECT_EQ(Label("TipPopWin/Panel/Message"), "请求服务器超时正在重连服务器...");
}

}  // namespace
}  // namespace cs::test
