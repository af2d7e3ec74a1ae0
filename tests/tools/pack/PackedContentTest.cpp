/*
 * Packs the sample content once per test and opens the result with the client's own readers. The
 * fixture's constructor fills the output folder, Open puts a de-scrambled file into the cache, and
 * the code parser, ConfMgr or Bundle then reads it from there. A file therefore has to be opened
 * before the reader that needs it runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/Bundle.h"
#include "hotfix/CacheDir.h"
#include "resources/CodeParser.h"
#include "resources/ConfMgr.h"
#include "resources/ConfigLoadFixture.h"
#include "scripthost/LuaAssembly.h"
#include "tools/pack/PackFixture.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;

// The client side of the packed sample: code, tables and bundles open as the hot update opens them.
class PackedContent : public ConfigLoadTest {
protected:
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed pack is reported by
    // EXPECT and the test body still runs.
    PackedContent() {
        EXPECT_EQ(pack::ContentPacker::Run({SampleContent().string(), Out().string(), "", ""}), "");
    }
    fs::path Out() const { return _dir.Path() / "out"; }
    // The de-scrambled copy of a served file, in the cache under its name.
    void Open(const std::string& name) const {
        // The suffix belongs to the served name only; the cache holds the file under the bare
        // name, which is what the readers look up.
        cache.Write(name, Descramble(ReadBytes(Out() / (name + "_xor_varek"))));
    }

    TempDir _dir;
};

TEST_F(PackedContent, CodeUnpacksToItsAssembly) {
    Open("lobbycode");
    Open("101_doudizhu_code");
    EXPECT_EQ(CodeParser::ParserCodeFile("lobbycode"), "");
    EXPECT_EQ(CodeParser::ParserCodeFile("101_doudizhu_code"), "");
    std::string error;
    // Parsing "lobbycode" above is what puts HotFixProject.dll into the cache, so this read
    // depends on it.
    const auto lobby = LuaAssembly::Read(cache.Read("HotFixProject.dll"), &error);
    ASSERT_TRUE(lobby) << error;
    std::vector<std::string> chunks;
    for (const auto& file : *lobby) chunks.push_back(file.chunkName);
    // ElementsAre also checks order: the chunks must come out sorted by path.
    EXPECT_THAT(chunks, ElementsAre("HotFix/AddressPanelView.lua", "HotFix/Config.lua", "HotFix/LobbyConnection.lua",
                                    "HotFix/LobbyView.lua", "HotFix/LoginView.lua", "HotFix/Main.lua",
                                    "HotFix/Proto.lua", "HotFix/ShopList.lua", "HotFix/StoreView.lua"));
    EXPECT_TRUE(LuaAssembly::Read(cache.Read("101_doudizhu_code.dll"), &error)) << error;
}

TEST_F(PackedContent, TablesLoadFromResconf) {
    Open("resconf");
    bool loaded = false;
    ConfMgr::LoadAllRes([&] { loaded = true; });
    // The callback need not have run when LoadAllRes returns, so the engine is stepped until it
    // sets the flag. Lookups before that could miss the tables.
    ASSERT_TRUE(StepUntil([&] { return loaded; }));
    EXPECT_EQ(ConfMgr::GetSearchData("ipconfig", 1, 2), "127.0.0.1");
    EXPECT_EQ(ConfMgr::GetSearchData("buff", 1002, 1), "无敌");
    EXPECT_EQ(ConfMgr::GetSearchData("buff", 1002, 16), "本回合不受伤害");
}

TEST_F(PackedContent, BundlesOpenWithTheirScenesAndAssets) {
    // This bundle is opened straight from the output folder, while the other two go through Open
    // because they are served scrambled.
    const std::string login = (Out() / "login_xor_varek").string();  // served plain
    Open("lobbymainprefabs");
    Open("lang");
    std::string error;
    Bundle* loginBundle = Bundle::Open(login, 1, &error);
    ASSERT_NE(loginBundle, nullptr) << error;
    EXPECT_TRUE(loginBundle->HasScene("Login"));
    Bundle* prefabs = Bundle::Open(cache.File("lobbymainprefabs"), 1, &error);
    ASSERT_NE(prefabs, nullptr) << error;
    EXPECT_EQ(prefabs->GetName(), "lobbymainprefabs");
    EXPECT_THAT(prefabs->GetAllAssetNames(), ElementsAre("LobbyMain"));
    EXPECT_NE(prefabs->LoadAsset("LobbyMain"), nullptr);
    Bundle* lang = Bundle::Open(cache.File("lang"), 1, &error);
    ASSERT_NE(lang, nullptr) << error;
    EXPECT_THAT(lang->GetAllAssetNames(), ElementsAre("language"));
}

}  // namespace
}  // namespace cs::test
