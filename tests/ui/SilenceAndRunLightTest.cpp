/*
 * Checks the two popup kinds that need no answer: silent cards, which stack upwards and expire,
 * and run-light tips, which cross the screen one at a time over a shared strip. The tests send bus
 * messages, tick the engine by hand and then read positions, alphas and the manager's lists.
 * Timing rests on frames of 1/64 s, so one second is exactly 64 ticks. Objects are held by
 * handles, which turn false once the popup is gone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Transform.h"
#include "engine/ui/Image.h"
#include "ui/NoticeRolling.h"
#include "ui/PopupLayer.h"
#include "ui/SilentCard.h"

namespace cs::test {
namespace {

class SilenceCardsTest : public PopupLayerTest {
protected:
    // Counts frames instead of seconds, for checks that must hit the exact frame on which a card
    // changes or goes.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) engine->Tick(kFrame);
    }
    // The cards on screen, oldest first, as the manager holds them.
    static std::vector<Handle<SceneObject>> Cards() { return PopWinManager::Ins()->GetSilencePops(); }
    // Reads through the handle, so the card must still exist. Local heights can be compared with
    // TemplateY because cards share the template's parent.
    static float Y(const Handle<SceneObject>& card) { return card->GetTransform().GetLocalPosition().y; }
    static float TemplateY() { return Layer("SilencePopWin").GetTransform().GetLocalPosition().y; }
    // A card already marked for destruction counts as gone, even while its handle still reaches
    // it.
    static bool Live(const Handle<SceneObject>& card) { return card && !card->IsDestroying(); }
};

TEST_F(SilenceCardsTest, CardsInQuickSuccessionPushTheOlderOnesUp) {
    for (const char* text : {"一", "二", "三"}) Send(GameEvents::PopWin_Silence, Value(text));
    const auto cards = Cards();
    ASSERT_EQ(cards.size(), 3u);
    // 1.5 s is long enough for the rise to finish and short of the 3 s after which cards start to
    // fade.
    Run(1.5);
    const float y0 = TemplateY();
    // A card rises 39.9 for each card that came after it: the first has two successors and ends
    // 79.8 above the template, the second 39.9, the third 0.
    EXPECT_NEAR(Y(cards[0]), y0 + 2 * 39.9f, 1e-3);
    EXPECT_NEAR(Y(cards[1]), y0 + 39.9f, 1e-3);
    EXPECT_NEAR(Y(cards[2]), y0, 1e-3) << "a new card appears at the template's place";
    EXPECT_EQ(cards[1]->Find("Message")->GetComponent<Text>()->GetText(), "二");
    for (const auto& card : cards) {
        EXPECT_EQ(card->GetComponent<SilentCard>()->GetMove(), 0.0f)
            << "the last bit is risen at 6 units a second";
        EXPECT_EQ(card->GetParent(), Layer("SilencePopWin").GetParent());
        EXPECT_EQ(card->GetComponent<SilentCard>()->GetStatus(), SilentCard::Shown);
        EXPECT_EQ(GroupAlpha(*card), 1.0f);
    }
    EXPECT_FALSE(Layer("SilencePopWin").IsActiveSelf()) << "the template itself stays hidden";
}

// A card is shown 3 s and fades out in a quarter of a second, counted from its own arrival:
// with 64 frames a second it is there for 206 frames and gone in its 207th.
TEST_F(SilenceCardsTest, EachCardExpiresAboutThreeAndAQuarterSecondsAfterItsArrival) {
    Send(GameEvents::PopWin_Silence, Value("a"));
    const Handle<SceneObject> a = Cards().back();
    Ticks(32);
    Send(GameEvents::PopWin_Silence, Value("b"));
    const Handle<SceneObject> b = Cards().back();
    Ticks(32);
    Send(GameEvents::PopWin_Silence, Value("c"));
    const Handle<SceneObject> c = Cards().back();
    // The cards arrive at frames 0, 32 and 64, so this brings a to frame 190, two short of the 192
    // frames that make 3 s.
    Ticks(190 - 64);
    EXPECT_EQ(a->GetComponent<SilentCard>()->GetStatus(), SilentCard::Shown);
    Ticks(4);  // a: 194 frames, 3.03 s
    EXPECT_EQ(a->GetComponent<SilentCard>()->GetStatus(), SilentCard::Fading);
    EXPECT_LT(GroupAlpha(*a), 1.0f);
    Ticks(12);  // a: 206 frames
    EXPECT_TRUE(Live(a));
    Ticks(1);
    EXPECT_FALSE(Live(a));
    EXPECT_TRUE(Live(b));
    // At a's frame 207 b is 175 frames old, and 31 more bring it to 206. The same gap of 32 frames
    // separates b from c, so the steps repeat below.
    Ticks(31);  // b: 206 frames
    EXPECT_TRUE(Live(b));
    Ticks(1);
    EXPECT_FALSE(Live(b));
    Ticks(31);
    ASSERT_TRUE(Live(c));
    EXPECT_NEAR(Y(c), TemplateY(), 1e-3) << "the last card never rose";
    Ticks(1);
    EXPECT_FALSE(Live(c));
    EXPECT_TRUE(Cards().empty()) << "each card left the stack as it went";
}

TEST_F(SilenceCardsTest, SilenceMessagesNeedATextAndATemplate) {
    Send(GameEvents::PopWin_Silence, List({"not a string"}));
    Send(GameEvents::PopWin_Silence, Value(7));
    EXPECT_TRUE(Cards().empty());
    // The template is taken away last. Without it the messages above would be dropped as well,
    // whatever their values were.
    SetField(*PopWinManager::Ins(), "_silencePopWin", Value());
    Send(GameEvents::PopWin_Silence, Value("no template"));
    EXPECT_TRUE(Cards().empty());
}

class RunLightTest : public PopupLayerTest {
protected:
    static PopWinManager& Manager() { return *PopWinManager::Ins(); }
    static Image& Strip() { return *Layer("RunLightBG").GetComponent<Image>(); }
    static float X(const SceneObject& element) { return element.GetTransform().GetLocalPosition().x; }
};

TEST_F(RunLightTest, QueuedTipsPlayOneAfterTheOtherWithTheStripBehindThem) {
    EXPECT_EQ(Strip().GetFadeAlpha(), 0.0f) << "hidden at the manager's first frame";
    Send(GameEvents::PopWin_Run_Light_Tips, List({"系统公告：今晚十点维护", Value(1)}));
    Send(GameEvents::PopWin_Run_Light_Tips, List({"第二条公告", Value(2)}));
    // No frame has run since the two messages: the first tip becomes current, and the second is
    // queued, while they are being sent.
    const Handle<SceneObject> first(Manager().GetCurrentRunLight());
    ASSERT_TRUE(first);
    ASSERT_EQ(Manager().GetWaitingRunLights().size(), 1u);
    const Handle<SceneObject> second = Manager().GetWaitingRunLights()[0];
    EXPECT_TRUE(first->IsActiveSelf());
    EXPECT_FALSE(second->IsActiveSelf()) << "the second waits hidden";

    // These references point into the first tip's object and must not be used once it has finished
    // its pass. The start position is copied out as a number.
    const NoticeRolling& rolling = *first->GetComponent<NoticeRolling>();
    const Text& label = *first->Find("Text")->GetComponent<Text>();
    EXPECT_EQ(label.GetText(), "系统公告：今晚十点维护");
    const float start = rolling.GetStartPos().x;
    EXPECT_EQ(rolling.GetFinalPos().x, -1280.0f - label.GetPreferredWidth())
        << "it ends a screen width and its own length to the left";
    EXPECT_GT(label.GetPreferredWidth(), 100.0f);
    Run(0.5);
    EXPECT_NEAR(Strip().GetFadeAlpha(), 1.0f, 1e-4);
    // Together with the 0.5 s above this makes 8 s, half of a 16 s pass, so the tip should be
    // midway between start and end.
    Run(7.5);
    EXPECT_NEAR(X(*first), start + (rolling.GetFinalPos().x - start) / 2, 0.5) << "linear, 16 s a pass";
    EXPECT_EQ(X(*second), second->GetComponent<NoticeRolling>()->GetStartPos().x) << "still waiting";

    // The extra 0.1 s rounds up to 7 frames past the end of the pass. That margin carries through
    // the 16 s runs below and covers the hand-over to the second tip.
    Run(8.1);
    EXPECT_FALSE(first) << "one pass, then it is gone";
    EXPECT_EQ(Manager().GetCurrentRunLight(), second.Get());
    EXPECT_TRUE(second->IsActiveSelf());
    EXPECT_NEAR(Strip().GetFadeAlpha(), 1.0f, 1e-4) << "the strip stays between the tips";
    Run(16);
    ASSERT_TRUE(second) << "two passes";
    Run(16);
    EXPECT_FALSE(second);
    EXPECT_EQ(Manager().GetCurrentRunLight(), nullptr);
    Run(0.5);
    EXPECT_NEAR(Strip().GetFadeAlpha(), 0.0f, 1e-4) << "after the last tip the strip fades out";
    // Hiding the strip changes its alpha and leaves its object active.
    EXPECT_TRUE(Strip().GetSceneObject().IsActiveSelf());
}

TEST_F(RunLightTest, ClearingDropsTheWaitingTipsAndLetsTheRunningOneFinish) {
    for (const char* text : {"一", "二", "三"})
        Send(GameEvents::PopWin_Run_Light_Tips, List({text, Value(1)}));
    const Handle<SceneObject> running(Manager().GetCurrentRunLight());
    // The handles are copied before the clear, so the dropped tips can still be checked after the
    // manager's own list is empty.
    const std::vector<Handle<SceneObject>> waiting = Manager().GetWaitingRunLights();
    ASSERT_EQ(waiting.size(), 2u);
    Run(4);
    Send(GameEvents::PopWin_Run_Light_Tips_Clear);
    // One frame is enough for the cleared tips to be gone, while the running one keeps moving.
    Run(kFrame);
    EXPECT_TRUE(Manager().GetWaitingRunLights().empty());
    for (const auto& element : waiting) EXPECT_FALSE(element);
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->GetComponent<NoticeRolling>()->IsMoving());
    // With the 4 s and the single frame before, this passes the 16 s the running tip needs.
    Run(12.1);
    EXPECT_FALSE(running);
    EXPECT_EQ(Manager().GetCurrentRunLight(), nullptr);
    Run(0.5);
    EXPECT_NEAR(Strip().GetFadeAlpha(), 0.0f, 1e-4);

    // A tip that arrives afterwards plays at once.
    Send(GameEvents::PopWin_Run_Light_Tips, List({"四", Value(1)}));
    // With nothing running or waiting, the tip becomes current during the send, before a frame is
    // ticked.
    EXPECT_NE(Manager().GetCurrentRunLight(), nullptr);
}

TEST_F(RunLightTest, TipsWithoutATextAndPassCountOrATemplateAreDropped) {
    Send(GameEvents::PopWin_Run_Light_Tips, Value("not a list"));
    // A list with a text but no pass count is dropped too, so both entries are needed.
    Send(GameEvents::PopWin_Run_Light_Tips, List({"no count"}));
    EXPECT_EQ(Manager().GetCurrentRunLight(), nullptr);
    SetField(Manager(), "_runLightTipsNormal", Value());
    Send(GameEvents::PopWin_Run_Light_Tips, List({"no template", Value(1)}));
    EXPECT_EQ(Manager().GetCurrentRunLight(), nullptr);
}

}  // namespace
}  // namespace cs::test
