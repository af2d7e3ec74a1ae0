/*
 * Checks the typed setting keys against a real settings store: the text each one is stored under,
 * its default, how it reads back and how it is deleted. The fixture gives every test an empty
 * store in its own folder, so a test sees only the values it wrote itself. Values go in through a
 * key's Set, or through the raw store under the same text, and come back through Get. Where
 * lasting storage matters, ReopenSettings sits between the write and the read.
 */
#include "session/SettingKeys.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/Application.h"
#include "engine/Settings.h"
#include "engine/TypeInfo.h"
#include "session/SessionTestDir.h"

namespace cs::test {
namespace {

using SettingKeysTest = SessionTestDir;

// The texts are spelled out because they tie a key to values already stored: under a changed text,
// an old value would no longer be found and the default would be read.
TEST_F(SettingKeysTest, KeysAreTheStoredTexts) {
    EXPECT_EQ(SettingKeys::BGMVolume.key, "BGMVolume");
    EXPECT_EQ(SettingKeys::SEVolume.key, "SEVolume");
    EXPECT_EQ(SettingKeys::TestInvokeIP.key, "TestInvokeIP");
    EXPECT_EQ(SettingKeys::TestInvokePort.key, "TestInvokePort");
    EXPECT_EQ(SettingKeys::SubGameCodeCache("10_niuniu").key, "SubGame10_niuniuCodeCache");
    EXPECT_EQ(SettingKeys::SubGamePrefabCache("10_niuniu").key, "SubGame10_niuniuPrefabCache");

    // The keys must also be reachable by name through the type registry, with no instance. Get
    // yields the key's text here, not the port stored under it.
    const TypeInfo* type = TypeRegistry::Instance().Find("SettingKeys");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Get(nullptr, "TestInvokePort").value, Value("TestInvokePort"));
    Value name("3_ddz");
    EXPECT_EQ(type->Invoke(nullptr, "SubGameCodeCache", {&name, 1}).value, Value("SubGame3_ddzCodeCache"));
}

TEST_F(SettingKeysTest, MissingKeysReadAsTheirDefaults) {
    // Shows that the 1.0 read next is the default and not a stored value.
    EXPECT_FALSE(SettingKeys::BGMVolume.Exists());
    EXPECT_EQ(SettingKeys::BGMVolume.Get(), 1.0f);
    EXPECT_EQ(SettingKeys::SEVolume.Get(), 1.0f);
    EXPECT_EQ(SettingKeys::TestInvokeIP.Get(), "");
    EXPECT_EQ(SettingKeys::TestInvokePort.Get(), 0);
    EXPECT_EQ(SettingKeys::SubGameCodeCache("10_niuniu").Get(), 0);
    EXPECT_EQ(SettingKeys::SubGamePrefabCache("10_niuniu").Get(), 0);
}

TEST_F(SettingKeysTest, ValuesSurviveAReopenOfTheSettings) {
    ASSERT_TRUE(SettingKeys::BGMVolume.Set(0.3f));
    // 0 differs from this key's default of 1, so falling back to the default after the reopen
    // would show.
    ASSERT_TRUE(SettingKeys::SEVolume.Set(0.0f));
    ASSERT_TRUE(SettingKeys::TestInvokeIP.Set("192.168.1.9"));
    ASSERT_TRUE(SettingKeys::TestInvokePort.Set(8001));
    ASSERT_TRUE(SettingKeys::SubGameCodeCache("10_niuniu").Set(7));
    ASSERT_TRUE(SettingKeys::SubGamePrefabCache("10_niuniu").Set(8));

    ReopenSettings();

    EXPECT_TRUE(SettingKeys::SEVolume.Exists()) << "a stored 0 is a value, not a missing key";
    // An exact comparison: the float must come back unchanged, not merely close.
    EXPECT_EQ(SettingKeys::BGMVolume.Get(), 0.3f);
    EXPECT_EQ(SettingKeys::SEVolume.Get(), 0.0f);
    EXPECT_EQ(SettingKeys::TestInvokeIP.Get(), "192.168.1.9");
    EXPECT_EQ(SettingKeys::TestInvokePort.Get(), 8001);
    EXPECT_EQ(SettingKeys::SubGameCodeCache("10_niuniu").Get(), 7);
    EXPECT_EQ(SettingKeys::SubGamePrefabCache("10_niuniu").Get(), 8);
    EXPECT_EQ(SettingKeys::SubGameCodeCache("3_ddz").Get(), 0) << "each sub-game has its own keys";
}

TEST_F(SettingKeysTest, AStoredValueOfAnotherKindOrOutOfRangeReadsAsTheDefault) {
    // The raw store accepts any kind under any text, which the typed keys' own Set calls would not
    // exercise.
    Settings& settings = Application::GetSettings();
    ASSERT_TRUE(settings.SetString("BGMVolume", "loud"));
    ASSERT_TRUE(settings.SetInt("TestInvokePort", int64_t{1} << 40));
    ASSERT_TRUE(settings.SetFloat("TestInvokeIP", 1.5));

    // Exists reports presence whatever the stored kind; only Get falls back.
    EXPECT_TRUE(SettingKeys::BGMVolume.Exists());
    EXPECT_EQ(SettingKeys::BGMVolume.Get(), 1.0f);
    EXPECT_EQ(SettingKeys::TestInvokePort.Get(), 0) << "not truncated to a different port";
    EXPECT_EQ(SettingKeys::TestInvokeIP.Get(), "");
}

TEST_F(SettingKeysTest, DeleteRemovesOneKeyAndDeleteAllEvery) {
    ASSERT_TRUE(SettingKeys::BGMVolume.Set(0.5f));
    ASSERT_TRUE(SettingKeys::TestInvokeIP.Set("10.0.0.2"));
    ASSERT_TRUE(SettingKeys::SubGameCodeCache("10_niuniu").Set(3));

    ASSERT_TRUE(SettingKeys::BGMVolume.Delete());
    EXPECT_FALSE(SettingKeys::BGMVolume.Exists());
    EXPECT_EQ(SettingKeys::TestInvokeIP.Get(), "10.0.0.2");

    ASSERT_TRUE(SettingKeys::DeleteAll());
    // Without the reopen, the checks below could pass on a removal that never reached the folder.
    ReopenSettings();
    EXPECT_FALSE(SettingKeys::TestInvokeIP.Exists());
    EXPECT_FALSE(SettingKeys::SubGameCodeCache("10_niuniu").Exists());
}

}  // namespace
}  // namespace cs::test
