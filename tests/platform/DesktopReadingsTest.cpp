/*
 * Feeds the desktop readers small hand-written inputs and checks the values they derive.
 * Power-supply folders give a BatteryReading, a wireless statistics file gives the strongest link,
 * and locale names give a language code. The last test checks that secrets are cut to a short
 * prefix, even inside nested JSON text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/PlatformFixture.h"
#include "platform/SecretText.h"
#include "platform/desktop/PowerSupply.h"
#include "platform/desktop/SystemLanguage.h"
#include "platform/desktop/WirelessStats.h"

namespace cs::test {

using DesktopReadingsTest = PlatformTest;

TEST_F(DesktopReadingsTest, PowerSupplyTreesGiveTheBatteryOrUnknown) {
    EXPECT_EQ(ReadPowerSupply((scratch / "missing").string()), BatteryReading{});
    // Mains adapters and absent batteries are no battery.
    WriteSupply("AC", {{"type", "Mains"}, {"online", "1"}});
    // present=0 rules the entry out although its capacity and status could be read.
    WriteSupply("BAT9", {{"type", "Battery"}, {"present", "0"}, {"capacity", "40"}, {"status", "Charging"}});
    EXPECT_EQ(ReadPowerSupply(SupplyRoot()), (BatteryReading{-1, BatteryStatus::Unknown}));

    WriteSupply("BAT0", {{"type", "Battery"}, {"capacity", "87"}, {"status", "Discharging"}});
    EXPECT_EQ(ReadPowerSupply(SupplyRoot()), (BatteryReading{0.87f, BatteryStatus::Discharging}));
    // Two batteries: the level weighted by their sizes, charging wins.
    WriteSupply("BAT0", {{"energy_full", "30000000"}});
    // BAT0 keeps its capacity of 87, as WriteSupply replaces just the files it is given. The full
    // sizes stand 3 to 1, so the level is (0.87 * 3 + 0.20) / 4 = 0.7025.
    WriteSupply(
        "BAT1",
        {{"type", "Battery"}, {"capacity", "20"}, {"status", "Charging"}, {"energy_full", "10000000"}});
    const BatteryReading two = ReadPowerSupply(SupplyRoot());
    EXPECT_FLOAT_EQ(two.level, (0.87f * 3 + 0.20f) / 4);
    EXPECT_EQ(two.status, BatteryStatus::Charging);
    // A capacity that is not a number leaves that battery out.
    WriteSupply("BAT1", {{"capacity", "lots"}});
    // BAT1 still says Charging, but its status is dropped together with its level.
    EXPECT_EQ(ReadPowerSupply(SupplyRoot()), (BatteryReading{0.87f, BatteryStatus::Discharging}));
}

TEST_F(DesktopReadingsTest, WirelessStatisticsGiveTheStrongestLink) {
    const std::string path = (scratch / "wireless").string();
    EXPECT_EQ(ReadWirelessStats(path).interfaceName, "");
    std::ofstream(path)
        << "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
           " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";
    EXPECT_EQ(ReadWirelessStats(path).level, 0);
    EXPECT_EQ(ReadWirelessStats(path).interfaceName, "");
    // Appending keeps the two header lines. Link quality 54 beats 20, so wlp2s0 wins with -56 dBm
    // and level 3; the row without numbers is passed over.
    std::ofstream(path, std::ios::app)
        << "wlp2s0: 0000   54.  -56.  -256        0      0      0      0     12        0\n"
           " wlan1: 0000   20.  -90.  -256        0      0      0      0      0        0\n"
           "  bad: 0000   x  y\n";
    const WirelessSignal s = ReadWirelessStats(path);
    EXPECT_EQ(s.interfaceName, "wlp2s0");
    EXPECT_EQ(s.dbm, -56);
    EXPECT_EQ(s.level, 3);
}

TEST(SystemLanguageTest, LocaleNamesGiveTheLanguageCode) {
    // Upper case is lowered, and two or three letters make a code. C, POSIX, an empty name, a name
    // starting with a digit and a four-letter one fall back to en.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "zh"}, {"en_US", "en"},   {"pt-BR", "pt"}, {"de", "de"},    {"fil_PH", "fil"},
        {"C", "en"},           {"C.UTF-8", "en"}, {"POSIX", "en"}, {"", "en"},      {"1x", "en"},
        {"sr@latin", "sr"},    {"abcd_EF", "en"}, {"Zh_TW", "zh"}, {"en:zh", "en"},
    };
    for (const auto& [locale, code] : cases) EXPECT_EQ(LanguageOfLocale(locale), code) << locale;
}

TEST(SecretTextTest, SecretsShowAShortPrefixOnly) {
    // The prefix grows with the secret: 3 characters show none, 10 show two and 20 show four.
    EXPECT_EQ(MaskSecret(""), "(none)");
    EXPECT_EQ(MaskSecret("abc"), "…");
    EXPECT_EQ(MaskSecret("devkey-T42"), "de…");
    EXPECT_EQ(MaskSecret("0123456789abcdefghij"), "0123…");
    // The quote and the backslash are escaped once in inner and again in outer, so the key is
    // spelled differently in each text and a search for the plain key would miss it.
    const std::string key = "k\"ey/\\1234567";
    const std::string inner = nlohmann::json{{"data", key}}.dump();
    const std::string outer = nlohmann::json{{"data", inner}}.dump();
    for (const std::string& text : {key, inner, outer, "a " + key + " b " + key}) {
        const std::string redacted = RedactSecret(text, key);
        // The digits contain nothing that JSON escapes, so they would be found if any spelling of
        // the key had survived.
        EXPECT_EQ(redacted.find("1234567"), std::string::npos) << redacted;
        EXPECT_NE(redacted.find(MaskSecret(key)), std::string::npos) << redacted;
    }
}

}  // namespace cs::test
