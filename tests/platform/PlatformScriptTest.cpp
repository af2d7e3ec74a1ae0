/*
 * Reaches the platform bridges from Lua, through AndroidJavaTools.Ins, PlatformToolsManager.Ins
 * and a BatteryUtils component handed to a script. The fixture builds the same surroundings as the
 * C++ platform tests on top of ScriptTest, with one battery folder as input. C++ code changes the
 * files or settings and steps frames; the scripts gather what they receive in global tables, which
 * a later Eval reads back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/MM.h"
#include "engine/Device.h"
#include "platform/AndroidJavaTools.h"
#include "platform/BatteryUtils.h"
#include "platform/PlatformConfig.h"
#include "platform/PlatformToolsManager.h"
#include "platform/desktop/DesktopObject.h"
#include "platform/desktop/DesktopPlatform.h"
#include "schedule/DoOnMainThread.h"
#include "scripthost/ScriptFixture.h"

namespace cs::test {

using ::testing::HasSubstr;

// The bridges as the downloaded lobby code reaches them.
class PlatformScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        MM::ResetForTests();
        AndroidJavaTools::ResetForTests();
        PlatformConfig::Current() = PlatformConfig{};
        supplies =
            std::filesystem::temp_directory_path() / ("cardsalon-script-power-" + std::to_string(getpid()));
        // The folder name holds just the process id, so tests of one run share it and each has to
        // begin with it empty.
        std::filesystem::remove_all(supplies);
        std::filesystem::create_directories(supplies / "BAT0");
        PlatformConfig::Current().powerSupplyRoot = supplies.string();
        platform = std::make_unique<DesktopPlatform>();
        NativePlatform::Install(platform.get());
        engine->CreateObject("Dispatchers").AddComponent<DoOnMainThread>();
        engine->CreateObject("PlatformToolsManager").AddComponent<PlatformToolsManager>();
        // One frame lets the new components start before a script uses them.
        Step();
    }
    void TearDown() override {
        NativePlatform::Install(nullptr);
        PlatformConfig::Current() = PlatformConfig{};
        AndroidJavaTools::ResetForTests();
        MM::ResetForTests();
        std::filesystem::remove_all(supplies);
    }
    void Battery(const char* capacity, const char* status) {
        for (auto [file, text] : {std::pair{"type", "Battery"}, {"capacity", capacity}, {"status", status}})
            std::ofstream(supplies / "BAT0" / file) << text << "\n";
    }

    std::filesystem::path supplies;
    std::unique_ptr<DesktopPlatform> platform;
};

TEST_F(PlatformScriptTest, ScriptsReadTheDeviceLogInAndWatchTheBattery) {
    Battery("73", "Discharging");
    // The last element checks that Ins hands the script an object that compares equal each time.
    EXPECT_EQ(Eval(R"(
        local tools = AndroidJavaTools.Ins
        tools:UpdateBatteryAndWifi()
        return {tools:GetBattery(), tools:Clipboard("邀请码 42"), AndroidJavaTools.Ins == tools})")
                  .ToString(),
              "[73, True, True]");
    EXPECT_EQ(Device::Clipboard(), "邀请码 42");

    // A malformed answer of the tools class is an error of the script's call.
    auto tools = std::make_shared<DesktopObject>("test.Tools");
    tools->AddMethod("MonitorBatteryState", 1, [](std::span<const Value>) {
        return Outcome{Value("73%|"), {}};
    });
    // The manager needs both objects before it asks for a reading, so the activity is set as well.
    PlatformToolsManager::Ins()->androidObject = tools;
    PlatformToolsManager::Ins()->activity = platform->CurrentActivity();
    EXPECT_THAT(ErrorOf("PlatformToolsManager.Ins:UpdateBatteryAndWifi()"),
                HasSubstr("MonitorBatteryState: \"73%|\" does not begin with a whole number"));

    PlatformConfig::Current().loginResult = SimulatedResult::Cancel;
    // logins is a global on purpose: a local would be gone when the Eval below runs as a chunk of
    // its own.
    Run(R"(
        logins = {}
        MM.RegEvent("Lobby", "GameInvokeArea", function(msg, id) logins[#logins + 1] = msg.nInstructions .. "=" .. tostring(msg.nValue) end, 0)
        PlatformToolsManager.Ins:Login())");
    // Seven frames carry the simulated login past its result delay.
    Step(7);
    EXPECT_EQ(Eval("return logins").ToString(), "[XL_CallBackFunc=login|cancel]");

    Battery("73", "Discharging");
    BatteryUtils& watch = engine->CreateObject("Battery").AddComponent<BatteryUtils>();
    // The level arrives as a float near 0.73, so the script rounds level * 100 to get exactly 73.
    Run(R"(
        reports = {}
        local B = class("LuaTest.Battery")
        function B.Watch(watch)
            watch.OnBatteryUpdate = function(level, status) reports[#reports + 1] = {math.floor(level * 100 + 0.5), status} end
        end)");
    const Value args[] = {Value(&watch)};
    // Runs before the next frame, so the handler is set when the first reading is reported. Watch
    // is declared with a dot and takes the component as its one argument.
    domain.Invoke("LuaTest.Battery", "Watch", Value(), args);
    Step(3);
    // The level stays at 73, so the status alone causes the second report: 2 is Discharging and 1
    // is Charging.
    Battery("73", "Charging");
    Step(12);
    EXPECT_EQ(Eval("return reports").ToString(), "[[73, 2], [73, 1]]");
}

}  // namespace cs::test
