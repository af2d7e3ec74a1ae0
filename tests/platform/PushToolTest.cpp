/*
 * Feeds notifications through the desktop platform and checks which of them come out as
 * running-light tips. SetUp installs the platform, creates the main-thread dispatcher and the
 * receiver object, and registers a listener that copies each tip message into tips as a text and
 * number pair. A test sends notifications, calls Run so that frames pass, and then compares tips,
 * the log and the popup manager's queue. The platform configuration and the installed platform are
 * shared by the whole process, so TearDown puts both back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/NativeMessages.h"
#include "platform/PlatformConfig.h"
#include "platform/PushTool.h"
#include "platform/desktop/DesktopPlatform.h"
#include "schedule/DoOnMainThread.h"
#include "schedule/LogCapture.h"
#include "ui/PopupLayer.h"

namespace cs::test {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// The push tool on its scene object beside the package's popup layer, fed by the desktop push SDK.
class PushToolTest : public PopupLayerTest {
protected:
    void SetUp() override {
        PopupLayerTest::SetUp();
        PlatformConfig::Current() = PlatformConfig{};
        PlatformConfig::Current().pushRegistrationId = "reg-1";
        platform = std::make_unique<DesktopPlatform>();
        NativePlatform::Install(platform.get());
        engine->CreateObject("Dispatchers").AddComponent<DoOnMainThread>();
        tool = &engine->CreateObject("PushReceiver").AddComponent<PushTool>();
        MM::RegEvent(
            "PushToolTest", GameEvents::PopWin_Area,
            [this](std::shared_ptr<MMMsgObj> m, int) {
                if (m->nInstructions == GameEvents::PopWin_Run_Light_Tips)
                    tips.emplace_back(m->nValue.At(0).AsString(), m->nValue.At(1).AsInt());
            },
            0);
    }
    void TearDown() override {
        // Uninstalled here because the fixture still owns the platform: the unique_ptr frees it
        // after TearDown, and a pointer left installed would dangle.
        NativePlatform::Install(nullptr);
        PlatformConfig::Current() = PlatformConfig{};
        PopupLayerTest::TearDown();
    }
    // Counts the tip now running plus those waiting, so the result does not depend on how many
    // have already left the queue.
    int Shown() const {
        PopWinManager* m = PopWinManager::Ins();
        return (m->GetCurrentRunLight() ? 1 : 0) + static_cast<int>(m->GetWaitingRunLights().size());
    }

    std::unique_ptr<DesktopPlatform> platform;
    PushTool* tool = nullptr;
    std::vector<std::pair<std::string, int64_t>> tips;
};

TEST_F(PushToolTest, EveryOtherReceivedNotificationAndEveryOpenedOneBecomeATip) {
    LogCapture log;
    Run(0.6);
    EXPECT_THAT(log.Of(LogType::Log), Contains("push registration id: reg-1"));
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(platform->ReceiveNotification("t", "通知" + std::to_string(i)));
    Run(2 * kFrame);
    // Received notifications alternate, beginning with a shown one: 1, 3 and 5 pass while 2 and 4
    // are dropped.
    EXPECT_THAT(tips, ElementsAre(Pair("通知1", 1), Pair("通知3", 1), Pair("通知5", 1)));
    EXPECT_EQ(Shown(), 3);
    EXPECT_THAT(log.Of(LogType::Log), Contains(HasSubstr("recv---notification---{")));
    // The fifth set the key: an opened notification shows all the same, and leaves the key as it was.
    ASSERT_TRUE(tool->_boolKey);
    tips.clear();
    ASSERT_TRUE(platform->OpenNotification("t", "打开的通知"));
    Run(2 * kFrame);
    EXPECT_THAT(tips, ElementsAre(Pair("打开的通知", 1)));
    EXPECT_TRUE(tool->_boolKey);
    EXPECT_THAT(log.Of(LogType::Log), Contains(HasSubstr("recv---openNotification---")));

    // What is not a notification object shows nothing.
    tips.clear();
    // The message is addressed by scene object name and method name, so it reaches the receiver
    // created in SetUp.
    NativeMessages::Send("PushReceiver", "OnOpenNotification", "not json");
    ASSERT_TRUE(platform->ReceiveMessage("自定义消息"));
    Run(2 * kFrame);
    EXPECT_TRUE(tips.empty());
    EXPECT_THAT(log.Of(LogType::Log), Contains("recv----message-----自定义消息"));
}

TEST_F(PushToolTest, ConfiguredNotificationsArriveAfterTheStart) {
    // A receiver named after the settings list three notifications gets them, one per delay.
    PlatformConfig::Current().pushNotifications = {"系统|第一条", "第二条", "系统|第三条"};
    engine->CreateObject("SecondReceiver").AddComponent<PushTool>();
    Run(1.2);
    EXPECT_THAT(tips, ElementsAre(Pair("第一条", 1)));
    Run(1);
    // The second notification has used up the dropped turn, so the third is the next tip. The part
    // before the bar is not in the tip text.
    EXPECT_THAT(tips, ElementsAre(Pair("第一条", 1), Pair("第三条", 1)));
}

}  // namespace cs::test
