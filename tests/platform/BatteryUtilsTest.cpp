/*
 * Checks that BatteryUtils reports a battery reading only when the pair of level and status
 * changes, and that DeviceInfo logs its report in a fixed order. Watch() points the reader at the
 * scratch folder and collects each report in a list. The tests then rewrite the supply files
 * between frames and compare that list.
 */
#include <gtest/gtest.h>

#include "platform/BatteryUtils.h"
#include "platform/DeviceInfo.h"
#include "platform/PlatformFixture.h"

namespace cs::test {

using Reports = std::vector<std::pair<float, BatteryStatus>>;

class BatteryUtilsTest : public PlatformTest {
protected:
    // The supply root is set before the component exists, so its first reading already comes from
    // the scratch folder. The callback is in place before the first frame, or the first report
    // would be lost.
    BatteryUtils& Watch() {
        PlatformConfig::Current().powerSupplyRoot = SupplyRoot();
        auto& utils = engine->CreateObject("Battery").AddComponent<BatteryUtils>();
        utils.OnBatteryUpdate = [this](float level, BatteryStatus status) {
            reports.emplace_back(level, status);
        };
        return utils;
    }
    Reports reports;
};

TEST_F(BatteryUtilsTest, AChangeFromChargingToDischargingIsReportedOnce) {
    WriteSupply("BAT0", {{"type", "Battery"}, {"capacity", "50"}, {"status", "Charging"}});
    BatteryUtils& utils = Watch();
    Step();
    // Capacity 50 becomes the fraction 0.5, which a float holds exactly, so comparing with == is
    // sound.
    EXPECT_EQ(reports, (Reports{{0.5f, BatteryStatus::Charging}}))
        << "the first reading differs from (0, unknown)";
    Run(3);
    EXPECT_EQ(reports.size(), 1u) << "the same pair again is no change";
    WriteSupply("BAT0", {{"status", "Discharging"}});
    Run(3);
    EXPECT_EQ(reports, (Reports{{0.5f, BatteryStatus::Charging}, {0.5f, BatteryStatus::Discharging}}));
    EXPECT_EQ(utils._prevBatteryStatus, BatteryStatus::Discharging);
    // Destroyed, it reads no more.
    engine->Destroy(&utils.GetSceneObject());
    Step();
    WriteSupply("BAT0", {{"status", "Full"}});
    Run(3);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(BatteryUtilsTest, WithoutABatteryTheReadingIsUnknownAndNothingIsReported) {
    BatteryUtils& utils = Watch();
    Run(3);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(utils._batteryStatus, BatteryStatus::Unknown);
    // The level of an unknown reading is negative. It is not taken over as the previous level,
    // which stays at its starting 0.
    EXPECT_LT(utils._batteryLevel, 0);
    EXPECT_EQ(utils._prevBatteryLevel, 0);
}

TEST_F(PlatformTest, TheDeviceReportHasItsLinesWithTheRenderersFacts) {
    LogCapture log;
    engine->CreateObject("Device").AddComponent<DeviceInfo>();
    Step();
    const auto lines = log.Of(LogType::Log);
    const char* labels[] = {"设备模型 ",
                            "设备名称 ",
                            "设备类型（PC电脑，掌上型） ",
                            "系统内存大小MB ",
                            "操作系统 ",
                            "设备唯一标识符 ",
                            "显卡ID ",
                            "显卡名称 ",
                            "显卡类型 ",
                            "显卡供应商 ",
                            "显卡供应唯一ID ",
                            "显卡版本号 ",
                            "显存大小MB ",
                            "显卡是否支持多线程渲染 ",
                            "支持的渲染目标数量 ",
                            "Gyroscope ",
                            "Audio device "};
    // Stops the test on a wrong count, since the checks below index into lines.
    ASSERT_EQ(lines.size(), std::size(labels));
    // rfind with position 0 matches only at the start of the line, so this is a prefix test.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(labels[i], 0), 0u) << lines[i];
    EXPECT_EQ(lines[8], "显卡类型 software");
    EXPECT_EQ(lines[11].rfind("显卡版本号 SDL 2.", 0), 0u) << lines[11];
    EXPECT_EQ(lines[14], "支持的渲染目标数量 1");
}

}  // namespace cs::test
