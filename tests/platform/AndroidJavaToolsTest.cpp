/*
 * Runs AndroidJavaTools against the desktop platform that PlatformTest installs. Input goes in
 * through files in the scratch folder and through PlatformConfig; results come back as stored
 * readings, captured log lines and callbacks. The tools object is a singleton that the fixture
 * resets, so whatever must be present at its creation, such as a LogCapture or another platform,
 * has to be in place before a test's first Ins(). The simulated SDKs answer while frames run,
 * which is why Run() stands between a call and the checks of its answer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "engine/Device.h"
#include "platform/AndroidJavaTools.h"
#include "platform/PlatformFixture.h"
#include "platform/ToolsClassAnswers.h"

namespace cs::test {

using ::testing::Contains;
using ::testing::HasSubstr;

using AndroidJavaToolsTest = PlatformTest;

// A wholly empty answer reads as 0, yet a bar with nothing before it is an error. Spaces around
// the number are accepted, a trailing % is not, and 99999999999 fails because it does not fit a
// 32-bit int.
TEST(ToolsClassAnswerTest, TheTextBeforeTheFirstBarIsTheReading) {
    const std::pair<const char*, int> good[] = {
        {"87|charging", 87}, {"", 0}, {"3|wlan0|-56", 3}, {"0|", 0}, {" 42 ", 42}};
    for (const auto& [answer, value] : good) EXPECT_EQ(LeadingInteger(answer), value) << answer;
    for (const char* bad : {"|87", "x|1", "87%|", "99999999999|"})
        EXPECT_THROW(LeadingInteger(bad), std::invalid_argument) << bad;
}

TEST_F(AndroidJavaToolsTest, ReadingsComeFromTheToolsClassOnTheDesktop) {
    PlatformConfig::Current().powerSupplyRoot = SupplyRoot();
    PlatformConfig::Current().wirelessStats = (scratch / "wireless").string();
    // The capture starts before the first Ins(), because the two object names are logged while the
    // singleton is being created.
    LogCapture log;
    AndroidJavaTools& tools = *AndroidJavaTools::Ins();
    EXPECT_THAT(log.Of(LogType::Warning),
                Contains(HasSubstr("_androidObject: com.corvan.tools.AndroidTools@")));
    EXPECT_THAT(log.Of(LogType::Warning), Contains(HasSubstr("_activity: android.app.Activity@")));

    // No battery, no Wi-Fi: empty answers read 0.
    tools.UpdateBatteryAndWifi();
    EXPECT_EQ(tools.GetBattery(), 0);
    EXPECT_EQ(tools.GetWifi(), 0);

    WriteSupply("BAT0", {{"type", "Battery"}, {"capacity", "87"}, {"status", "Charging"}});
    // h1 and h2 stand where the real file has its two header lines. A link of quality 60 at -50
    // dBm counts as level 4.
    std::ofstream(scratch / "wireless") << "h1\nh2\nwlan0: 0000   60.  -50.  -256  0 0 0 0 0 0\n";
    tools.UpdateBatteryAndWifi();
    EXPECT_EQ(tools.GetBattery(), 87);
    EXPECT_EQ(tools.GetWifi(), 4);

    EXPECT_TRUE(tools.Clipboard("房间 1234"));
    EXPECT_EQ(Device::Clipboard(), "房间 1234");
    EXPECT_THAT(log.Of(LogType::Log), Contains("copyTextToClipboard"));
}

TEST_F(AndroidJavaToolsTest, WithoutActivityTheReadingsStayAndTheClipboardIsNotTouched) {
    // A platform whose activity is gone: the previous readings are kept.
    class NoActivity : public DesktopPlatform {
    public:
        std::shared_ptr<NativeObject> CurrentActivity() override { return nullptr; }
    } noActivity;
    // Installed before the first Ins(), so the tools object is created while there is no activity
    // to get.
    NativePlatform::Install(&noActivity);
    AndroidJavaTools& tools = *AndroidJavaTools::Ins();
    // A value other than 0 tells a kept reading from one that was overwritten with 0.
    tools.batteryPercent = 55;
    tools.UpdateBatteryAndWifi();
    EXPECT_EQ(tools.GetBattery(), 55);
    Device::SetClipboard("before");
    EXPECT_FALSE(tools.Clipboard("after"));
    EXPECT_EQ(Device::Clipboard(), "before");
    EXPECT_EQ(tools.GetSystemLanguage(), "");
    // noActivity is a local and Install takes a plain pointer, so the fixture's platform goes back
    // in before the local is destroyed.
    NativePlatform::Install(platform.get());
}

TEST_F(AndroidJavaToolsTest, InitOnceAndTheSocialSdkAnswers) {
    LogCapture log;
    int completed = 0;
    AndroidJavaTools& tools = *AndroidJavaTools::Ins();
    tools.InitSocialComplete = [&] { ++completed; };
    tools.Init();
    // The repeated call must add neither a second log line nor a second completion.
    tools.Init();
    Run(1);
    const auto infos = log.Of(LogType::Log);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "SDK初始化..."), 1);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(platform->Social()->IsInitialised());

    // The last case asks for success with a URI that is no link: it must come back as a failure
    // that is not a cancel, whatever shareResult says.
    struct Case {
        SimulatedResult result;
        const char* uri;
        bool succeeded;
        bool cancelled;
        const char* line;
    } cases[] = {
        {SimulatedResult::Success, "https://cardsalon.invalid/r/1", true, false, "ShareLink success!"},
        {SimulatedResult::Cancel, "https://cardsalon.invalid/r/1", false, true, "ShareLink Faild"},
        {SimulatedResult::Failure, "https://cardsalon.invalid/r/1", false, false, "ShareLink Faild"},
        {SimulatedResult::Success, "not a link", false, false, "ShareLink Faild"},
    };
    for (const Case& c : cases) {
        PlatformConfig::Current().shareResult = c.result;
        // Optionals tell a callback that never ran from one that ran with an empty string, which
        // is what a successful share passes as its post id.
        std::optional<std::string> postId;
        std::optional<std::pair<bool, std::string>> failure;
        log.lines.clear();
        tools.SocialShareLink(
            c.uri, "title", "desc", "https://cardsalon.invalid/p.png", [&](std::string id) { postId = id; },
            [&](bool cancel, std::string error) {
                failure = {cancel, error};
            });
        // The default delay is 0.5 s: after three frames (0.3 s) nothing may have come, after six
        // (0.6 s) exactly one of the two callbacks has run.
        Run(0.3);
        EXPECT_FALSE(postId || failure) << "answered before the delay";
        Run(0.3);
        EXPECT_EQ(postId.has_value(), c.succeeded) << c.uri;
        if (c.succeeded) {
            EXPECT_EQ(*postId, "");
        }
        ASSERT_EQ(failure.has_value(), !c.succeeded) << c.uri;
        if (failure) {
            EXPECT_EQ(failure->first, c.cancelled);
            // Only a cancel comes without an error text; a real failure has to say something.
            EXPECT_EQ(failure->second.empty(), c.cancelled);
        }
        EXPECT_THAT(log.Of(LogType::Log), Contains(c.line));
    }
    // A share without result functions only logs.
    tools.SocialShare("https://cardsalon.invalid/r/2", "t", "d", "");
    // The frames go past the delay, so the answer arrives with no callback to receive it.
    Run(1);
}

TEST_F(AndroidJavaToolsTest, AttributionStartsWithTheConfiguredTokenAndLogsItsAnswers) {
    LogCapture log;
    AndroidJavaTools& tools = *AndroidJavaTools::Ins();
    tools.InitAttribution();
    EXPECT_THAT(log.Of(LogType::Warning), Contains(HasSubstr("no app token is configured")));

    PlatformConfig::Current().attributionAppToken = "configured-token-0123456789";
    PlatformConfig::Current().deferredDeeplink = "cardsalon://room/7";
    // An empty argument falls back to the token in PlatformConfig; the log shows just its first
    // four characters.
    tools.InitAttributionSDK("");
    EXPECT_THAT(log.Of(LogType::Log), Contains(HasSubstr("app token conf…")));
    Run(1);
    const auto lines = log.Of(LogType::Log);
    for (const char* line : {"Session tracked successfully!", "Attribution changed!", "Tracker name: Organic",
                             "Deferred deeplink reported!", "Deeplink URL: cardsalon://room/7"})
        EXPECT_THAT(lines, Contains(line));
    EXPECT_EQ(tools.GetTrackerName(), "Organic");

    log.lines.clear();
    // A token given as argument wins over the configured one, which is still set here.
    tools.InitAttributionSDK("other-token-abcdefghijkl");
    EXPECT_THAT(log.Of(LogType::Log), Contains(HasSubstr("app token othe…")));
    tools.TrackRevenue("ev1", 49.5);
    PlatformConfig::Current().trackResult = SimulatedResult::Failure;
    tools.TrackEvent("ev2");
    std::string adid;
    tools.GetAdid([&](std::string id) { adid = id; });
    Run(1);
    EXPECT_THAT(log.Of(LogType::Log), Contains("Event tracking failed!"));
    EXPECT_THAT(log.Of(LogType::Log), Contains("EventToken: ev2"));
    EXPECT_THAT(log.Of(LogType::Log), Contains(HasSubstr(R"("currency":"INR")")));
    EXPECT_THAT(log.Of(LogType::Log), Contains("WillRetry: False"));
    EXPECT_FALSE(adid.empty());
    // Goes through log.lines instead of Of(), so that the check is not limited to one log type.
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.message.find("configured-token-0123456789"), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("other-token-abcdefghijkl"), std::string::npos) << line.message;
    }
}

TEST_F(AndroidJavaToolsTest, SystemLanguageComesFromTheLocale) {
    const char* saved = std::getenv("LC_ALL");
    // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
    const std::string before = saved ? saved : "";
    // LC_ALL overrides the other locale variables, so the result does not depend on the machine
    // running the test.
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    EXPECT_EQ(AndroidJavaTools::Ins()->GetSystemLanguage(), "zh");
    // A variable that was unset is unset again, because an empty LC_ALL is not the same state.
    if (saved)
        setenv("LC_ALL", before.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

}  // namespace cs::test
