// The rolling-notice marquee over NoticeData's rolling list, stepped by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "session/DataCenter.h"
#include "support/EngineFixture.h"
#include "web/RunLightText.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;

// Builds a fresh list on every call, so assigning the result replaces the stored list instead of
// editing the one a marquee may be reading. The texts are taken by value, which lets them be moved
// into the maps.
ListPtr Notices(std::vector<std::string> texts) {
    auto list = std::make_shared<List>();
    for (std::string& text : texts) list->push_back(Value::MakeMap({{"n_content", Value(std::move(text))}}));
    return list;
}

class RunLightTextTest : public EngineTest {
protected:
    static constexpr double kFrame = 0.05;

    // The notice store is reached through a static accessor and outlives a test, so the list is
    // cleared before and after. Otherwise a marquee could start on notices left by an earlier
    // test.
    RunLightTextTest() {
        Device::SetScreenSize(1080, 720);
        DataCenter::NoticeData()->rollingData.reset();
    }
    ~RunLightTextTest() override { DataCenter::NoticeData()->rollingData.reset(); }

    // A marquee at (200, 10) with its label, a background strip (when asked) and `fields`.
    RunLightText& Make(bool loop, int times, int speed, bool background = false) {
        // The strip stays inactive while the marquee is added and its fields are set, and is
        // activated last, so the marquee first becomes active with its settings in place.
        SceneObject& strip = engine->CreateObject("Strip");
        strip.SetActive(false);
        Image& bg = strip.AddComponent<Image>();
        strip.GetTransform().SetSizeDelta({800, 40});
        SceneObject& object = engine->CreateObject("Marquee", &strip);
        object.GetTransform().SetLocalPosition({200, 10, 0});
        object.AddComponent<Text>();
        auto& marquee = object.AddComponent<RunLightText>();
        const TypeInfo& type = marquee.GetType();
        EXPECT_TRUE(type.Set(&marquee, "_loop", Value(loop)).Ok());
        EXPECT_TRUE(type.Set(&marquee, "_times", Value(times)).Ok());
        EXPECT_TRUE(type.Set(&marquee, "_curMoveSpd", Value(speed)).Ok());
        if (background) {
            EXPECT_TRUE(type.Set(&marquee, "_bgImg", Value(&bg)).Ok());
        }
        // The icon is the strip's Image even when no background is asked for, so the fade can be
        // read through `image` in both setups.
        EXPECT_TRUE(type.Set(&marquee, "_iconImg", Value(&bg)).Ok());
        strip.SetActive(true);
        image = &bg;
        return marquee;
    }

    static std::string Shown(const RunLightText& marquee) { return marquee.GetComponent<Text>()->GetText(); }

    // The texts of the next `count` notices as each starts from the start position.
    std::vector<std::string> NextStarts(const RunLightText& marquee, size_t count) {
        // A start is counted in the frame where the text has changed and the label stands exactly
        // at the start position. Two equal texts in a row would not be counted. The limit of 200
        // frames turns a stalled marquee into a short list, which fails the caller's comparison.
        std::vector<std::string> starts;
        std::string last = Shown(marquee);
        for (int i = 0; i < 200 && starts.size() < count; ++i) {
            Step(1, kFrame);
            const std::string text = Shown(marquee);
            if (text != last && marquee.GetTransform().GetLocalPosition().x == marquee.GetStartPos().x)
                starts.push_back(text);
            last = text;
        }
        return starts;
    }

    Image* image = nullptr;
};

TEST_F(RunLightTextTest, ALoopingMarqueeWaitsTransparentForNoticesThenCyclesFromTheStart) {
    // At this speed a 0.05 s frame covers 50000 units, far more than the whole path, so a single
    // move ends a pass.
    RunLightText& marquee = Make(true, 0, 1000000);
    Step(10, kFrame);
    EXPECT_FALSE(marquee.IsRunning()) << "no list yet";
    EXPECT_EQ(image->GetFadeAlpha(), 0.0f);
    DataCenter::NoticeData()->rollingData = Notices({});
    Step(10, kFrame);
    EXPECT_FALSE(marquee.IsRunning()) << "an empty list: nothing to show";
    EXPECT_EQ(image->GetFadeAlpha(), 0.0f);

    DataCenter::NoticeData()->rollingData = Notices({"一", "二", "三"});
    Step(1, kFrame);
    ASSERT_TRUE(marquee.IsRunning());
    EXPECT_EQ(Shown(marquee), "一");
    EXPECT_EQ(marquee.GetCurIndex(), 0);
    // This speed arrives in one step: each notice starts again from the start position.
    EXPECT_THAT(NextStarts(marquee, 4), ElementsAre("二", "三", "一", "二"));
    // The fade takes time, so 30 frames (1.5 s) pass before full opacity is expected.
    Step(30, kFrame);
    EXPECT_EQ(image->GetFadeAlpha(), 1.0f);
}

TEST_F(RunLightTextTest, TheFinalPositionIsTakenOnceFromTheFirstNotice) {
    // Without a background the final x is -1080 - 100 - width, from the screen width. With one it
    // is -800 - width, from the strip's width. The end position differs from both: 200 - width -
    // 100.
    struct Case {
        bool background;
        float screenPart;  // what stands left of the start besides the label's width
    } cases[] = {{false, -1080.0f - 100.0f}, {true, -800.0f}};
    for (const Case& c : cases) {
        DataCenter::NoticeData()->rollingData = Notices({"短", "一条长得多的滚动公告，宽度完全不同"});
        RunLightText& marquee = Make(false, 5, 1000000, c.background);
        marquee.StartRun();
        const float firstWidth = marquee.GetComponent<Text>()->GetPreferredWidth();
        ASSERT_GT(firstWidth, 0.0f);
        EXPECT_EQ(marquee.GetFinalPos().x, c.screenPart - firstWidth) << c.background;
        EXPECT_EQ(marquee.GetFinalPos().y, 10.0f);
        EXPECT_EQ(marquee.GetEndPos().x, 200.0f - firstWidth - 100.0f);
        EXPECT_EQ(marquee.GetStartPos().x, 200.0f);
        const Vector3 final = marquee.GetFinalPos();
        // Waits for the index to leave 0, but for ten frames at most, so a stuck marquee fails the
        // next assertion instead of hanging.
        for (int i = 0; i < 10 && marquee.GetCurIndex() == 0; ++i) Step(1, kFrame);
        ASSERT_EQ(Shown(marquee), "一条长得多的滚动公告，宽度完全不同");
        // The second notice must be wider, or an unchanged final position would prove nothing.
        EXPECT_GT(marquee.GetComponent<Text>()->GetPreferredWidth(), firstWidth);
        EXPECT_EQ(marquee.GetFinalPos().x, final.x) << "kept for the later notices";
        // Destroying the strip takes the marquee with it, so the first case's marquee does not run
        // on during the second.
        engine->DestroyImmediate(marquee.GetSceneObject().GetParent());
    }
}

TEST_F(RunLightTextTest, EachStepMovesOneFrameOfSpeedTowardTheEnd) {
    DataCenter::NoticeData()->rollingData = Notices({"公告"});
    RunLightText& marquee = Make(false, 0, 80);
    marquee.StartRun();
    const Transform& at = marquee.GetTransform();
    // Frames of 0.05 s: the first step waits 0.1 s (two frames), then the end of a frame.
    Step(2, kFrame);
    // One move is 0.05 * 80 = 4 units: x is 196 after two frames and 192 after three more.
    EXPECT_FLOAT_EQ(at.GetLocalPosition().x, 200.0f - 0.05f * 80);
    EXPECT_FLOAT_EQ(at.GetLocalPosition().y, 10.0f);
    Step(3, kFrame);
    EXPECT_FLOAT_EQ(at.GetLocalPosition().x, 200.0f - 2 * 0.05f * 80);
}

// The list replaced under a running marquee: the next notice comes from the new list, counting from
// the current index; an emptied list shows nothing and breaks nothing; a refilled one starts again.
TEST_F(RunLightTextTest, AListReplacedOrEmptiedWhileItRuns) {
    DataCenter::NoticeData()->rollingData = Notices({"一", "二", "三"});
    RunLightText& marquee = Make(true, 0, 1000000);
    Step(1, kFrame);
    // "二" has index 1, so after the swap the next notice is index 2 of the new list, "丙", and not
    // its first.
    ASSERT_THAT(NextStarts(marquee, 1), ElementsAre("二"));
    DataCenter::NoticeData()->rollingData = Notices({"甲", "乙", "丙", "丁"});
    EXPECT_THAT(NextStarts(marquee, 2), ElementsAre("丙", "丁"));

    DataCenter::NoticeData()->rollingData = Notices({});
    Step(6, kFrame);
    EXPECT_TRUE(marquee.IsRunning());
    EXPECT_EQ(Shown(marquee), "");
    EXPECT_EQ(marquee.GetCurIndex(), -1);
    // A missing list must behave as an empty one does: the index stays at -1.
    DataCenter::NoticeData()->rollingData.reset();
    Step(6, kFrame);
    EXPECT_EQ(marquee.GetCurIndex(), -1);

    // A shorter list than the index reached, and notices that are not what the service sends.
    DataCenter::NoticeData()->rollingData = Notices({"A", "B", "C", "D"});
    for (int i = 0; i < 20 && marquee.GetCurIndex() != 3; ++i) Step(1, kFrame);
    ASSERT_EQ(marquee.GetCurIndex(), 3);
    // The first entry is not a map and the second has a number where the text belongs. Both must
    // show as an empty text.
    auto odd = std::make_shared<List>(List{Value(7), Value::MakeMap({{"n_content", Value(5)}})});
    DataCenter::NoticeData()->rollingData = odd;
    Step(6, kFrame);
    EXPECT_EQ(Shown(marquee), "");
    // Index 3 lies outside a list of two, so the marquee has to bring it back to 0 or 1.
    EXPECT_GE(marquee.GetCurIndex(), 0);
    EXPECT_LT(marquee.GetCurIndex(), 2);
}

TEST_F(RunLightTextTest, WithoutLoopItRunsItsPassesThenGoes) {
    DataCenter::NoticeData()->rollingData = Notices({"一", "二"});
    RunLightText& marquee = Make(false, 2, 1000000);
    Step(5, kFrame);
    EXPECT_FALSE(marquee.IsRunning()) << "without _loop it waits for a caller";
    // The handle turns false once the object is destroyed, while the `marquee` reference would
    // dangle. That is why the loop tests the handle after the step and before it reads the text.
    const Handle<SceneObject> object(&marquee.GetSceneObject());
    marquee.StartRun();
    std::vector<std::string> shown{Shown(marquee)};
    for (int i = 0; i < 20 && object; ++i) {
        Step(1, kFrame);
        if (object && shown.back() != Shown(marquee)) shown.push_back(Shown(marquee));
    }
    // _times counts the passes after the first, so 2 gives three passes over two notices: 一, 二, 一.
    EXPECT_THAT(shown, ElementsAre("一", "二", "一")) << "the first pass and two more";
    EXPECT_FALSE(object) << "destroyed after the last pass";
    // The marquee's own object is gone but its parent strip remains, so `image` can still be read
    // once the fade has had 1.5 s.
    Step(30, kFrame);
    EXPECT_EQ(image->GetFadeAlpha(), 0.0f) << "the strip faded out";
}

}  // namespace
}  // namespace cs::test
