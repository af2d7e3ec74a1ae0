// What scripts/demo does, end to end on loopback: the sample content packed
// and signed, served by the dev server's content and game servers, and the
// client booting from an empty data folder through the hot update, the login
// screen and a guest login into the lobby.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "core/MM.h"
#include "demo/DemoFixture.h"
#include "devserver/DevHttpServer.h"
#include "devserver/GameServer.h"
#include "engine/Application.h"
#include "engine/Assets.h"
#include "engine/Bundle.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/FieldOverrides.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/audio/AudioSource.h"
#include "engine/render/ControlsPackage.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"
#include "engine/render/XvfbServer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerInput.h"
#include "engine/ui/Text.h"
#include "ui/PopupArt.h"
#include "hotfix/HotFixVarekILRT.h"
#include "hotfix/HotfixLoadScript.h"
#include "pack/KeyFiles.h"
#include "resources/ConfMgr.h"
#include "resources/LobbyPrefabsLoader.h"
#include "resources/SubGameLoader.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/LoadChildObj.h"
#include "session/DataCenter.h"
#include "session/Login.h"
#include "session/SettingKeys.h"
#include "support/Commands.h"
#include "tools/pack/PackFixture.h"
#include "ui/NoticeRolling.h"
#include "ui/PopPanelBase.h"
#include "ui/PopWinManager.h"
#include "ui/SilentCard.h"
#include "ui/VarekScrollView.h"
#include "schedule/LogCapture.h"
#include "ui/TopTipsItem.h"
#include "web/RunLightText.h"

namespace cs::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using devserver::GameCommand;

constexpr GameCommand kLogin{1, 1};
constexpr GameCommand kHeartbeat{10, 5};
// The content files in manifest order: the sample lobby without its sub-game.
const std::vector<std::string> kLobbyFiles = {
    "lobbycode_xor_varek",        "resconf_xor_varek",        "lang_xor_varek",
    "gamemain_xor_varek",         "login_xor_varek",          "start_xor_varek",
    "lobbymainprefabs_xor_varek", "lobbypanelgroup_xor_varek"};
// The sample sub-game's packages, in the order its loaders start.
const std::vector<std::string> kGameFiles = {"101_doudizhu_xor_varek", "101_doudizhu_panel_xor_varek",
                                             "101_doudizhu_code_xor_varek", "101_doudizhu_prefab_xor_varek"};

TEST_F(DemoEndToEndTest, AGuestLoginFromAnEmptyDataFolderEndsInTheLobby) {
    RunToLobby();

    std::vector<std::string> expected = {"version_info", "version_info.sig"};
    expected.insert(expected.end(), kLobbyFiles.begin(), kLobbyFiles.end());
    EXPECT_EQ(ContentRequests(), expected)
        << "the signed manifest, then every lobby file once, in manifest order";
    // The lobby code answers the hand-over with the loading screen, which loads SoundScene (it
    // unloads itself) and Start on top, then the login screen in their place.
    EXPECT_THAT(scenes, ElementsAre("Logo", "HotfixLoading", "Start", "Loading", "SoundScene", "Start",
                                    "Login", "GameMain"));
    EXPECT_TRUE(StepUntil(
        [] {
            const SceneObject* music = Engine::Current().Find("AudioMgr/BGMusic");
            const AudioSource* bg = music ? music->GetComponent<AudioSource>() : nullptr;
            return bg && bg->GetClip() && bg->GetClip()->GetName() == "GameBGM" && bg->GetVolume() == 1.0f &&
                   bg->IsPlaying();
        },
        10s))
        << "the lobby fades over to SoundScene's track";
    EXPECT_THAT(bus, ElementsAre("SystemAreaLoadScene([Login, 0, -1])", "GameInvokeAreaConnectServer()",
                                 "GameInvokeAreaGameInvokeLoginConnectedServer()",
                                 "GameInvokeAreaLoginRequest(3)", "GameInvokeAreaForbiddenController(False)",
                                 "GameInvokeAreaForbiddenController(True)"));

    // The request carried the guest profile the login screen filled in.
    ASSERT_EQ(game->FramesReceived(kLogin), 1);
    const auto request = game->LastLogin();
    ASSERT_TRUE(request);
    const std::string device = Device::DeviceUniqueIdentifier();
    EXPECT_EQ(request->kind(), 3);
    EXPECT_EQ(request->account(), device);
    EXPECT_EQ(request->uid(), device);
    EXPECT_EQ(request->password(), device);
    EXPECT_EQ(request->sex(), 1);
    EXPECT_EQ(request->version(), "1.0.0");

    // The reply's profile is in PlayerData and on the lobby's screen.
    const PlayerData& player = *DataCenter::PlayerData();
    EXPECT_EQ(player.PlayerID, 10009) << "the first guest after the eight sample accounts";
    EXPECT_EQ(player.NikeName, request->nick_name());
    EXPECT_EQ(player.Money, 100000);
    EXPECT_EQ(player.Diamond, 100);
    EXPECT_EQ(player.Lv, 1u);
    EXPECT_EQ(player.LoginIP, "127.0.0.1");
    EXPECT_GT(player.RegisterDate, 0);
    const Text* name = FindComponent<Text>("GameMain", "Canvas/Profile/NameText");
    const Text* coins = FindComponent<Text>("GameMain", "Canvas/Profile/CoinsText");
    const Text* version = FindComponent<Text>("GameMain", "Canvas/VersionText");
    ASSERT_TRUE(name && coins && version);
    EXPECT_EQ(name->GetText(), player.NikeName);
    EXPECT_EQ(coins->GetText(), "金币: 100000");
    EXPECT_EQ(version->GetText(), "版本号:1.0.0");

    // The lobby greets the player through the popup layer: a top tip and a run-light notice.
    ASSERT_TRUE(StepUntil([&] { return !TopTipTexts().empty(); }, 5s)) << "no top tip";
    EXPECT_THAT(TopTipTexts(), ElementsAre("登录成功，欢迎你，" + player.NikeName));
    const PopWinManager* popups = PopWinManager::Ins();
    ASSERT_NE(popups, nullptr);
    const SceneObject* notice = popups->GetCurrentRunLight();
    ASSERT_NE(notice, nullptr) << "no run-light tip";
    EXPECT_EQ(notice->GetComponentInChildren<Text>()->GetText(),
              "系统公告：欢迎来到 CardSalon 大厅，祝您游戏愉快！");
    StepFor(1);
    EXPECT_EQ(engine->Find("PopWinPanelScripts/RunLightBG")->GetComponent<Image>()->GetFadeAlpha(), 1.0f)
        << "the strip behind it is shown";
    EXPECT_LT(notice->GetTransform().GetLocalPosition().x,
              notice->GetComponent<NoticeRolling>()->GetStartPos().x)
        << "and it runs";

    // Heartbeats every _heartDelayTime (10 s of frame time), each answered: two in 20 s.
    const int64_t sent = game->FramesReceived(kHeartbeat);
    StepFor(20);
    EXPECT_TRUE(
        StepUntil([&] { return Supervisor("heartbeatReplies").ToString() == std::to_string(sent + 2); }, 5s));
    EXPECT_EQ(game->FramesReceived(kHeartbeat), sent + 2);
    EXPECT_EQ(Supervisor("reconnects").ToString(), "0") << "no time-out, no reconnect";
}

// The lobby's 斗地主 tile: the sub-game's four packages downloaded once each with the progress on
// the tile, its scene with the code of key 101, its hand dealt from the template bundle, and its
// back button to the lobby, which closes the sub-game's bundles; a second visit opens them from
// the cache.
TEST_F(DemoEndToEndTest, TheLobbyOpensTheSubGameAndTakesThePlayerBack) {
    RunToLobby();
    const size_t lobbyRequests = ContentRequests().size();
    const auto tileText = [] {
        const Text* info = FindComponent<Text>("GameMain", "Canvas/GameList/Game101/Info");
        return info ? info->GetText() : std::string();
    };
    const auto gameBundlesOpen = [] {
        int open = 0;
        for (const char* name : {"101_doudizhu", "101_doudizhu_panel", "101_doudizhu_prefab"})
            if (Bundle::FindByName(name)) ++open;
        return open;
    };
    EXPECT_EQ(gameBundlesOpen(), 0) << "the lobby update fetches no sub-game";
    for (const std::string& name : kGameFiles) server->Content().Faults().Delay(name, 300ms);

    Click("Canvas/GameList/Game101", "GameMain");
    ASSERT_TRUE(StepUntil([&] { return tileText().starts_with("下载中 "); }, 10s)) << tileText();
    ASSERT_TRUE(StepUntil([&] { return Loaded("101_doudizhu"); })) << "tile: " << tileText();
    const std::vector<std::string> requests = ContentRequests();
    ASSERT_GE(requests.size(), lobbyRequests);
    EXPECT_THAT(std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(lobbyRequests),
                                         requests.end()),
                ::testing::UnorderedElementsAreArray(kGameFiles))
        << "each package of the sub-game once";
    for (const std::string& name : kGameFiles) EXPECT_TRUE(fs::exists(Data() / name)) << name;
    EXPECT_EQ(gameBundlesOpen(), 3);
    EXPECT_TRUE(SubGameLoader::SubGamePrefabIsLoaded(101));
    EXPECT_FLOAT_EQ(HotFixVarekILRT::Ins()->HoldSubGameLoadingProgress(101), 1.0f);
    ILRTSetup* host = ILRTSetup::Ins();
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->IsLoaded(101)) << "the sub-game's code, under its key";
    EXPECT_FALSE(host->GetFieldValue(101, "DouDiZhu", "Game", "Ins", {}).IsNil())
        << "the scene's code ran for its table";

    // The deal: nine copies of the template bundle's card in the hand, faces set by the code.
    StepFor(2 * kFrame);
    const SceneObject* hand = SceneManager::GetSceneByName("101_doudizhu")->Find("GameRoot/Hand");
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(hand->Children().size(), 9u);
    for (const auto& card : hand->Children()) {
        EXPECT_TRUE(card->IsActiveSelf());
        EXPECT_FALSE(card->Find("Rank")->GetComponent<Text>()->GetText().empty());
    }

    scenes.clear();
    Click("GameRoot/ExitButton", "101_doudizhu");
    ASSERT_TRUE(StepUntilLobby());
    StepFor(2 * kFrame);
    EXPECT_EQ(SceneManager::GetSceneByName("101_doudizhu"), nullptr);
    EXPECT_EQ(gameBundlesOpen(), 0) << "the lobby closed the sub-game's bundles";
    EXPECT_FALSE(SubGameLoader::SubGamePrefabIsLoaded(101));
    EXPECT_EQ(tileText(), "经典 · 三人");

    // Again: nothing is downloaded, the bundles open from the cache.
    Click("Canvas/GameList/Game101", "GameMain");
    ASSERT_TRUE(StepUntil([&] { return Loaded("101_doudizhu"); })) << "tile: " << tileText();
    EXPECT_EQ(ContentRequests().size(), requests.size());
    EXPECT_EQ(gameBundlesOpen(), 3);
}

// The sample sub-game's table, opened from the lobby and dealt again from a fixed seed; the
// player's presses go through the UI's pointer events.
class DouDiZhuTableTest : public DemoEndToEndTest {
protected:
    static constexpr const char* kTable = "101_doudizhu";
    static constexpr int kSeed = 20261225;

    // A card as the table shows it: rank text, suit picture and top edge.
    struct ShownCard {
        std::string rank, suit;
        float y;
        bool operator==(const ShownCard&) const = default;
    };

    void OpenTable(int seed = kSeed) {
        RunToLobby();
        Click("Canvas/GameList/Game101", "GameMain");
        ASSERT_TRUE(StepUntil([&] { return Loaded(kTable); }));
        StepFor(2 * kFrame);
        host = ILRTSetup::Ins();
        ASSERT_NE(host, nullptr);
        host->SetFieldValue(101, "DouDiZhu", "Game", "seed", Value(seed), {});
        host->ExecuteMethod(101, "DouDiZhu", "Game", "NewRound", Game(), {});
    }
    Value Game() const { return host->GetFieldValue(101, "DouDiZhu", "Game", "Ins", {}); }
    Value Field(const std::string& name) const { return host->GetFieldValue(101, "DouDiZhu", "Game", name, Game()); }
    std::vector<std::string> History() const {
        std::vector<std::string> turns;
        const Value history = Field("history");
        if (history.IsList())
            for (const Value& turn : history.AsList()) turns.push_back(turn.ToString());
        return turns;
    }
    static const SceneObject* At(const std::string& path) {
        const Scene* table = SceneManager::GetSceneByName(kTable);
        return table ? table->Find("GameRoot/" + path) : nullptr;
    }
    static bool Shown(const std::string& path) {
        const SceneObject* object = At(path);
        return object && object->IsActiveInHierarchy();
    }
    static std::string TextAt(const std::string& path) {
        const SceneObject* object = At(path);
        const Text* text = object ? object->GetComponent<Text>() : nullptr;
        return text ? text->GetText() : "<no text at " + path + ">";
    }
    // The shown cards under `holder`, in slot order.
    static std::vector<ShownCard> Cards(const std::string& holder) {
        std::vector<ShownCard> cards;
        const SceneObject* parent = At(holder);
        if (!parent) return cards;
        for (const auto& card : parent->Children()) {
            if (!card->IsActiveSelf() || !card->GetName().starts_with("Card")) continue;
            const PictureAsset* suit = card->Find("SuitLarge")->GetComponent<Image>()->GetPicture();
            cards.push_back({card->Find("Rank")->GetComponent<Text>()->GetText(), suit ? suit->GetName() : "",
                             card->GetTransform().GetAnchoredPosition().y});
        }
        return cards;
    }
    void Press(const std::string& path) {
        Click("GameRoot/" + path, kTable);
        StepFor(kFrame);
    }
    // The player's turn again (or the round's end), after the opponents' answers.
    bool StepToPlayersTurn() {
        return StepUntil([&] { return Shown("Actions") || Shown("ResultPanel"); }, 10s);
    }
    // The texts of the popup layer's single-line tips on screen.
    static std::vector<std::string> SilenceTexts() {
        std::vector<std::string> texts;
        const SceneObject* layer = Engine::Current().Find("PopWinPanelScripts");
        if (!layer) return texts;
        for (const auto& child : layer->Children())
            if (child->GetComponent<SilentCard>() && child->IsActiveSelf() && !child->IsDestroying())
                texts.push_back(child->GetComponentInChildren<Text>()->GetText());
        return texts;
    }

    ILRTSetup* host = nullptr;
};

// A press picks a card (it stands 24 higher, drawn above its row) and a second press puts it
// back; the nine cards are fanned across the middle of the screen.
TEST_F(DouDiZhuTableTest, APressPicksACardAndASecondPressPutsItBack) {
    OpenTable();
    const std::vector<ShownCard> dealt = Cards("Hand");
    ASSERT_EQ(dealt.size(), 9u);
    const SceneObject* first = At("Hand/Card1");
    const SceneObject* last = At("Hand/Card9");
    EXPECT_FLOAT_EQ(first->GetTransform().GetAnchoredPosition().x + last->GetTransform().GetAnchoredPosition().x + 96,
                    1280)
        << "centred";
    EXPECT_FLOAT_EQ(At("Hand/Card2")->GetTransform().GetAnchoredPosition().x - first->GetTransform().GetAnchoredPosition().x,
                    56);

    Press("Hand/Card4");
    std::vector<ShownCard> picked = dealt;
    picked[3].y += 24;
    EXPECT_EQ(Cards("Hand"), picked);

    std::string error;
    const std::unique_ptr<RenderTarget> target = RenderTarget::CreateOffscreen(1280, 720, &error);
    ASSERT_NE(target, nullptr) << error;
    Device::SetScreenSize(1280, 720);
    Renderer renderer(*target);
    renderer.DrawFrame();
    const std::string shot = (dir.Path() / "table.png").string();
    ASSERT_TRUE(target->SavePng(shot, &error)) << error;
    const std::shared_ptr<Picture> frame = DecodePng(shot);
    ASSERT_NE(frame, nullptr);
    // Just above the row's top edge (y 566 from the top): the picked card's white face, the
    // table's green over its neighbour.
    const auto light = [&](int x, int y) {
        const auto p = PixelAt(*frame, x, y);
        return p[0] > 200 && p[1] > 200 && p[2] > 200;
    };
    const int pickedX = static_cast<int>(At("Hand/Card4")->GetTransform().GetAnchoredPosition().x) + 48;
    const int otherX = static_cast<int>(At("Hand/Card6")->GetTransform().GetAnchoredPosition().x) + 48;
    EXPECT_TRUE(light(pickedX, 560));
    EXPECT_FALSE(light(otherX, 560));

    Press("Hand/Card4");
    EXPECT_EQ(Cards("Hand"), dealt);
}

// 出牌 with nothing picked, with two cards of different ranks or with three cards: refused with
// a tip of the popup layer, and the hand, the table and the turn stay as they were.
TEST_F(DouDiZhuTableTest, AnInvalidPlayIsRefusedAndChangesNothing) {
    OpenTable();
    const std::vector<ShownCard> dealt = Cards("Hand");
    ASSERT_EQ(dealt.size(), 9u);
    ASSERT_NE(dealt[0].rank, dealt[8].rank);
    const struct {
        std::vector<std::string> picks;
        std::string tip;
    } cases[] = {
        {{}, "请先选择要出的牌"},
        {{"Hand/Card1", "Hand/Card9"}, "只能出单张或对子"},
        {{"Hand/Card1", "Hand/Card2", "Hand/Card9"}, "只能出单张或对子"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        for (const std::string& pick : c.picks) Press(pick);
        Press("Actions/Play");
        EXPECT_THAT(SilenceTexts(), ::testing::Contains(c.tip));
        for (const std::string& pick : c.picks) Press(pick);
        EXPECT_EQ(Cards("Hand"), dealt);
        EXPECT_TRUE(Cards("Played").empty());
        EXPECT_TRUE(History().empty());
        EXPECT_TRUE(Shown("Actions")) << "still the player's turn";
    }
    EXPECT_FALSE(Shown("Actions/Pass")) << "nothing to beat: the first play is free";
}

// A single goes to the table under the player's name; the opponents answer in turn, each with
// the smallest card that beats it or a pass, until the player's turn comes again.
TEST_F(DouDiZhuTableTest, AValidPlayGoesToTheTableAndTheOpponentsAnswer) {
    OpenTable();
    const std::vector<ShownCard> dealt = Cards("Hand");
    Press("Hand/Card9");
    Press("Actions/Play");
    std::vector<ShownCard> played = {dealt[8]};
    ASSERT_EQ(Cards("Played").size(), 1u);
    EXPECT_EQ(Cards("Played")[0].rank, dealt[8].rank);
    EXPECT_EQ(Cards("Played")[0].suit, dealt[8].suit);
    EXPECT_EQ(TextAt("Played/Who"), "我");
    EXPECT_EQ(Cards("Hand").size(), 8u);
    EXPECT_FALSE(Shown("Actions")) << "the opponents' turn";
    EXPECT_EQ(TextAt("Tip"), "等待李小花出牌…");

    ASSERT_TRUE(StepToPlayersTurn());
    const std::vector<std::string> history = History();
    ASSERT_EQ(history.size(), 3u) << ::testing::PrintToString(history);
    EXPECT_THAT(history[0], ::testing::StartsWith("1:"));
    EXPECT_THAT(history[1], ::testing::StartsWith("2:"));
    EXPECT_THAT(history[2], ::testing::StartsWith("3:"));
    EXPECT_EQ(TextAt("SeatRight/Count"), history[1] == "2:不出" ? "9" : "8");
    EXPECT_EQ(TextAt("SeatLeft/Count"), history[2] == "3:不出" ? "9" : "8");
    EXPECT_EQ(TextAt("SeatRight/Status"), history[1] == "2:不出" ? "不出" : "");
    if (history[1] != "2:不出" || history[2] != "3:不出") {
        EXPECT_EQ(TextAt("Played/Who"), history[2] != "3:不出" ? "王大锤" : "李小花");
        EXPECT_TRUE(Shown("Actions/Pass")) << "something to beat";
    }
}

// Hint and play, or pass when nothing beats the table, until a hand is empty: the result panel
// says who won; 继续游戏 deals the same seed again and the same presses replay the same game;
// 返回大厅 goes back to the lobby.
TEST_F(DouDiZhuTableTest, AFullGameEndsInAResultAndTheSameSeedReplaysIt) {
    OpenTable();
    const std::vector<ShownCard> dealt = Cards("Hand");
    const auto playToTheEnd = [&] {
        for (int turn = 0; turn < 40 && !Shown("ResultPanel"); ++turn) {
            Press("Actions/Hint");
            const bool picked = std::ranges::any_of(Cards("Hand"), [](const ShownCard& c) { return c.y > -566; });
            Press(picked ? "Actions/Play" : "Actions/Pass");
            EXPECT_TRUE(StepToPlayersTurn());
        }
        return History();
    };
    const std::vector<std::string> first = playToTheEnd();
    ASSERT_TRUE(Shown("ResultPanel"));
    const std::string result = TextAt("ResultPanel/Ribbon/Text");
    const bool won = Cards("Hand").empty();
    EXPECT_EQ(result, won ? "胜利" : "失败");
    EXPECT_TRUE(won || TextAt("SeatRight/Count") == "0" || TextAt("SeatLeft/Count") == "0");
    EXPECT_GT(first.size(), 9u);
    EXPECT_THAT(first.back(), ::testing::Not(::testing::EndsWith("不出")));
    EXPECT_EQ(TextAt("ResultPanel/Amount"), won ? "+300" : "-300");

    Press("ResultPanel/ContinueButton");
    EXPECT_FALSE(Shown("ResultPanel"));
    EXPECT_EQ(Cards("Hand"), dealt);
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(playToTheEnd(), first);
    EXPECT_EQ(TextAt("ResultPanel/Ribbon/Text"), result);

    scenes.clear();
    Press("ResultPanel/BackButton");
    ASSERT_TRUE(StepUntilLobby());
}

// The lobby's shop list: the store dialog's "全部商品" button (a pointer listener) opens a list
// of the store's products in the grid scroll view, from the dev server's exchange data; a click
// on a row tells its price in a silence card.
TEST_F(DemoEndToEndTest, TheShopListShowsTheStoresProducts) {
    const std::string previousPayUrl = DataCenter::GetIns()->payURL;
    DataCenter::GetIns()->payURL = HttpBase() + "/web/";
    server->Notices().SetPopup(nlohmann::json::array());  // no entry notice over the lobby
    RunToLobby();
    LogCapture capture;
    Click("Canvas/BottomBar/Shop", "GameMain");
    StepFor(2 * kFrame);
    const SceneObject* more = SceneManager::GetSceneByName("GameMain")->Find("Canvas/StorePanel/Panel/MoreButton");
    ASSERT_NE(more, nullptr);
    ClickAt(*more);
    const auto rows = [] {
        std::vector<std::string> texts;
        const auto* grid = FindComponent<VarekScrollView>("GameMain", "Canvas/ShopList/Grid");
        if (!grid) return texts;
        for (Transform* item : grid->GetAllItem())
            if (item) texts.push_back(item->GetSceneObject().GetComponent<Text>()->GetText());
        return texts;
    };
    ASSERT_TRUE(StepUntil([&] {
        const std::vector<std::string> lines = capture.Of(LogType::Log);
        return rows().size() == 5 && std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                   return line.starts_with("lobby: shop list shows 5 products");
               });
    }))
        << ::testing::PrintToString(rows());
    EXPECT_EQ(rows()[0], "新手礼包    100 金币");
    const auto* grid = FindComponent<VarekScrollView>("GameMain", "Canvas/ShopList/Grid");
    EXPECT_EQ(grid->GetRowCount(), 3) << "two products to a row";

    ClickAt(grid->GetItem(1)->GetSceneObject());
    StepFor(3 * kFrame);
    ASSERT_EQ(PopWinManager::Ins()->GetSilencePops().size(), 1u);
    const SceneObject* card = PopWinManager::Ins()->GetSilencePops()[0].Get();
    EXPECT_EQ(card->GetComponentInChildren<Text>(true)->GetText(), "金币礼包: 500 金币");
    DataCenter::GetIns()->payURL = previousPayUrl;
}

// A sub-game whose code package keeps arriving damaged: the tile tells why, the lobby stays.
TEST_F(DemoEndToEndTest, ASubGameThatDoesNotLoadShowsTheReasonOnItsTile) {
    RunToLobby();
    server->Content().Faults().CorruptNext("101_doudizhu_code_xor_varek", 10);
    Click("Canvas/GameList/Game101", "GameMain");
    const auto tileText = [] {
        const Text* info = FindComponent<Text>("GameMain", "Canvas/GameList/Game101/Info");
        return info ? info->GetText() : std::string();
    };
    ASSERT_TRUE(StepUntil([&] { return tileText().starts_with("加载失败: "); }, 60s)) << tileText();
    EXPECT_THAT(tileText(), HasSubstr("did not match version_info"));
    EXPECT_THAT(HotFixVarekILRT::Ins()->HoldSubGameLoadingFailure(101),
                HasSubstr("did not match version_info"));
    EXPECT_FALSE(Loaded("101_doudizhu"));
    EXPECT_NE(SceneManager::GetSceneByName("GameMain"), nullptr);
}

TEST_F(DemoEndToEndTest, TheLobbyReconnectsSilentlyAndLogsInAgainWhenTheServerDropsIt) {
    RunToLobby();
    StepFor(11);
    ASSERT_TRUE(StepUntil([&] { return Supervisor("heartbeatReplies").ToString() == "1"; }, 5s));
    const size_t busBefore = bus.size();

    ASSERT_EQ(game->CloseAllConnections(), 1);
    ASSERT_TRUE(StepUntil([&] { return game->FramesReceived(kLogin) == 2; }, 10s)) << "no second login";
    ASSERT_TRUE(StepUntil([&] { return Supervisor("loggedIn").ToString() == "True"; }, 5s));
    EXPECT_EQ(Supervisor("reconnects").ToString(), "1");
    EXPECT_EQ(game->LastLogin()->kind(), 3);
    EXPECT_EQ(DataCenter::PlayerData()->PlayerID, 10009) << "the same device gets the same player back";
    EXPECT_EQ(bus.size(), busBefore) << "the login screen is gone: nothing to tell it";
    EXPECT_EQ(std::count(scenes.begin(), scenes.end(), "GameMain"), 1) << "the lobby stays as it is";

    // The heartbeat goes on over the new connection.
    const int64_t heartbeats = game->FramesReceived(kHeartbeat);
    StepFor(11);
    EXPECT_TRUE(StepUntil([&] { return Supervisor("heartbeatReplies").ToString() == "2"; }, 5s));
    EXPECT_EQ(game->FramesReceived(kHeartbeat), heartbeats + 1);
}

TEST_F(DemoEndToEndTest, TheOtherWaysInAPresetAccountAndARefusedLogin) {
    RunToLoginScreen();
    // WeChat: the dev server takes no such kind; the login screen gets its buttons back.
    FindComponent<Login>("Login", "Canvas")->AutoWechatLogin();
    ASSERT_TRUE(
        StepUntil([&] { return !bus.empty() && bus.back() == "GameInvokeAreaForbiddenController(True)"; }));
    EXPECT_EQ(game->LastLogin()->kind(), 0);
    EXPECT_EQ(DataCenter::PlayerData()->PlayerID, 0);
    EXPECT_TRUE(FindComponent<Button>("Login", "Canvas/LoginPanel/GuestButton")->IsInteractable());

    // Account login on the same connection: the panel opens, the third preset logs in.
    Click("Canvas/LoginPanel/AccountButton");
    ASSERT_TRUE(StepUntil([&] {
        const SceneObject* panel = SceneManager::GetSceneByName("Login")->Find("Canvas/AccountPanel");
        return panel && panel->IsActiveSelf();
    }));
    EXPECT_EQ(FindComponent<Text>("Login", "Canvas/AccountPanel/Accounts/Account2/Label")->GetText(),
              "dev03");
    Click("Canvas/AccountPanel/Accounts/Account2");
    ASSERT_TRUE(StepUntilLobby()) << ::testing::PrintToString(bus);
    EXPECT_EQ(game->LastLogin()->kind(), 1);
    EXPECT_EQ(game->LastLogin()->account(), "dev03");
    EXPECT_EQ(DataCenter::PlayerData()->PlayerID, 10003);
    EXPECT_EQ(game->FramesReceived(kLogin), 2) << "one connection for both attempts";
}

// The lobby's web-service screens against the dev server: the first popup notice in the tip
// dialog on entry, the rolling notices running in the notice strip, and the exchange store.
TEST_F(DemoEndToEndTest, TheLobbyShowsTheNoticesAndExchangesInItsStore) {
    RunToLobby();
    const PopWinManager* popups = PopWinManager::Ins();
    ASSERT_NE(popups, nullptr);
    const PopPanelBase* tip = popups->GetPanel(PopWinManager::Tip);
    ASSERT_TRUE(StepUntil([&] { return tip->GetSceneObject().IsActiveSelf(); }, 5s)) << "no entry notice";
    const Text* message = engine->Find("PopWinPanelScripts/TipPopWin/Panel/Message")->GetComponent<Text>();
    EXPECT_EQ(message->GetText(), "【欢迎】欢迎来到牌友沙龙！本服务器为开发测试服务器。");
    const SceneObject* ok = engine->Find("PopWinPanelScripts/TipPopWin/Panel/OkBtn");
    StepFor(0.5);
    ClickAt(*ok);
    ASSERT_TRUE(StepUntil([&] { return !tip->GetSceneObject().IsActiveSelf(); }, 5s));

    const RunLightText* marquee = FindComponent<RunLightText>("GameMain", "Canvas/Notice/Viewport/Text");
    ASSERT_NE(marquee, nullptr);
    ASSERT_TRUE(StepUntil([&] { return marquee->IsRunning(); }, 5s));
    const Text* strip = marquee->GetComponent<Text>();
    EXPECT_EQ(strip->GetText(), "欢迎来到牌友沙龙，祝您游戏愉快！");
    EXPECT_FLOAT_EQ(marquee->GetFinalPos().x, -710.0f - strip->GetPreferredWidth())
        << "past the strip's left";
    StepFor(1);
    EXPECT_LT(marquee->GetTransform().GetLocalPosition().x, marquee->GetStartPos().x) << "and it runs";

    // The store: the products of the dev server, an exchange of a pack and a coupon out of stock.
    server->Web().ClearRequests();
    Click("Canvas/BottomBar/Shop", "GameMain");
    const auto text = [](const std::string& path) {
        const Text* label = FindComponent<Text>("GameMain", "Canvas/StorePanel/Panel/" + path);
        return label ? label->GetText() : std::string("(none)");
    };
    ASSERT_TRUE(StepUntil([&] { return text("List/Row5/Name") == "50元话费券"; }, 5s)) << text("Status");
    EXPECT_EQ(text("List/Row2/Name"), "金币礼包");
    EXPECT_EQ(text("Status"), "");
    StepFor(2 * kFrame);
    Click("Canvas/StorePanel/Panel/List/Row2/ExchangeButton", "GameMain");
    ASSERT_TRUE(StepUntil([&] { return text("Result") == "金币礼包: 兑换成功"; }, 5s)) << text("Result");
    Click("Canvas/StorePanel/Panel/List/Row5/ExchangeButton", "GameMain");
    ASSERT_TRUE(StepUntil([&] { return text("Result") == "50元话费券: 库存不足"; }, 5s)) << text("Result");
    StepFor(0.5);
    std::vector<std::string> sent;
    for (const auto& r : server->Web().Requests()) {
        std::string fields;
        for (const auto& [name, value] : r.fields) fields += name + "=" + value + " ";
        sent.push_back(r.method + " " + r.path + " " + fields);
    }
    EXPECT_THAT(sent,
                ElementsAre("GET exchange/mall ", "POST exchange/addpack Count=1 PackId=12 UserId=10009 ",
                            "POST exchange/recordslist UserId=10009 ",
                            "POST exchange/addcoupon Count=1 CouponId=22 UserId=10009 ",
                            "POST exchange/recordslist UserId=10009 "));
    Click("Canvas/StorePanel/Panel/CloseButton", "GameMain");
    StepFor(2 * kFrame);
    EXPECT_FALSE(SceneManager::GetSceneByName("GameMain")->Find("Canvas/StorePanel")->IsActiveSelf());
}

// The question dialog of the popup layer over the real lobby, drawn offscreen: the lobby shows
// through the dim around the dialog, and the dialog's text is drawn.
TEST_F(DemoEndToEndTest, AQuestionDialogDrawsOverTheLobby) {
    server->Notices().SetPopup(nlohmann::json::array());  // no entry notice: the lobby alone behind
    RunToLobby();
    StepFor(1);
    std::string error;
    const std::unique_ptr<RenderTarget> target = RenderTarget::CreateOffscreen(1280, 720, &error);
    ASSERT_NE(target, nullptr) << error;
    Device::SetScreenSize(1280, 720);
    Renderer renderer(*target);
    // With CARDSALON_POPUP_SHOTS set to a folder, the frames are written there.
    const char* keep = std::getenv("CARDSALON_POPUP_SHOTS");
    const auto frame = [&](const std::string& name) {
        engine->Tick(kFrame);
        renderer.DrawFrame();
        const std::string path = ((keep && *keep ? fs::path(keep) : dir.Path()) / (name + ".png")).string();
        EXPECT_TRUE(target->SavePng(path, &error)) << error;
        return DecodePng(path);
    };
    const std::shared_ptr<Picture> lobby = frame("lobby");
    ASSERT_NE(lobby, nullptr);

    GodGame::SendMessage(GameEvents::PopWin_Area, GameEvents::PopWin_Asked,
                         Value::MakeList({Value("是否确认购买该商品？"), Value()}), 0, "", 10);
    StepFor(0.5);
    const std::shared_ptr<Picture> dialog = frame("lobby-question");
    ASSERT_NE(dialog, nullptr);
    // The footer bar (outside the dialog) is the lobby's, dimmed: darker, never brighter.
    int darker = 0, brighter = 0, compared = 0;
    for (int y = 650; y < 720; y += 2)
        for (int x = 0; x < 1280; x += 2, ++compared) {
            const auto a = PixelAt(*lobby, x, y), b = PixelAt(*dialog, x, y);
            const int before = a[0] + a[1] + a[2], after = b[0] + b[1] + b[2];
            if (after + 30 < before) ++darker;
            if (after > before + 6) ++brighter;
        }
    EXPECT_GT(darker, compared / 2) << "the lobby is dimmed behind the dialog";
    EXPECT_EQ(brighter, 0);
    // The dialog's middle differs from the lobby there and holds the message's light text.
    int changed = 0, light = 0;
    for (int y = 250; y < 470; ++y)
        for (int x = 330; x < 950; ++x) {
            const auto a = PixelAt(*lobby, x, y), b = PixelAt(*dialog, x, y);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30) ++changed;
            if (b[0] > 200 && b[1] > 200 && b[2] > 200) ++light;
        }
    EXPECT_GT(changed, 620 * 220 / 2) << "the dialog covers the middle of the lobby";
    EXPECT_GT(light, 300) << "the message";
    // The dialog is the package's art: its frame's rim and title band, its buttons.
    const SceneObject* layer = Engine::Current().KeepAliveScene().Find("PopWinPanelScripts");
    ASSERT_NE(layer, nullptr);
    struct Art {
        const char* path;
        int px, py;
    };
    for (const Art& art : {Art{"AskedPopWin/Panel", 5, 40}, Art{"AskedPopWin/Panel", 120, 60},
                           Art{"AskedPopWin/Panel/YesBtn", 20, 36}, Art{"AskedPopWin/Panel/CloseBtn", 30, 48}}) {
        const SceneObject* object = layer->Find(art.path);
        ASSERT_NE(object, nullptr) << art.path;
        if (const std::optional<ArtPixel> pixel = CornerArt(*object, art.px, art.py, 720)) {
            EXPECT_TRUE(NearRgb(PixelAt(*dialog, pixel->x, pixel->y), pixel->rgb)) << art.path;
        }
    }
}

// The login screen's developer address panel: off in the sample, on with its switch (a field of
// its object's ILRTAssistant). A second game server of its own shows which address a login used.
class AddressPanelTest : public DemoEndToEndTest {
protected:
    static constexpr const char* kSwitch = "Canvas/AddressPanel/ILRTAssistant._isEnabled=true";
    static constexpr const char* kPanel = "Canvas/AddressPanel/Panel";

    AddressPanelTest() {
        std::string error;
        devserver::GameServerOptions options;
        options.log = [](const std::string&) {};
        other = devserver::GameServer::Create(options, &error);
        EXPECT_TRUE(other) << error;
        if (other) otherPort = other->Start(&error).value_or(0);
        EXPECT_NE(otherPort, 0) << error;
    }

    static void TurnOn() { ASSERT_TRUE(FieldOverrides::Instance().Add(kSwitch)); }
    // An object of the panel ("": the panel), or null.
    static const SceneObject* At(const std::string& path) {
        const Scene* login = SceneManager::GetSceneByName("Login");
        return login ? login->Find(std::string(kPanel) + (path.empty() ? "" : "/" + path)) : nullptr;
    }
    // A press and release at the middle of an object, then a frame.
    void ClickOn(const SceneObject* object) {
        ASSERT_NE(object, nullptr);
        DemoEndToEndTest::ClickAt(*object);
        StepFor(kFrame);
    }
    void ClickAt(const std::string& path) { ClickOn(At(path)); }
    // The shown items of the server list, by their texts.
    static std::vector<const SceneObject*> ListItems() {
        std::vector<const SceneObject*> items;
        if (const SceneObject* list = At("Servers/List"))
            for (const auto& child : list->Children())
                if (child->IsActiveSelf()) items.push_back(child.get());
        return items;
    }
    static std::string TextIn(const SceneObject* object) {
        const Text* text = object ? object->GetComponentInChildren<Text>() : nullptr;
        return text ? text->GetText() : "";
    }
    // Types into a field of the panel as a player does: a click focuses it, selecting all of it.
    void TypeInto(const std::string& field, const std::string& text) {
        ClickAt(field);
        PointerInput::Instance().TypeText(text);
        StepFor(kFrame);
    }
    // The text of a field or a text of the panel.
    static std::string Shown(const std::string& path) {
        const SceneObject* object = At(path);
        if (const auto* field = object ? object->GetComponent<InputField>() : nullptr) return field->GetText();
        const auto* text = object ? object->GetComponent<Text>() : nullptr;
        return text ? text->GetText() : "<nothing at " + path + ">";
    }
    static bool PanelShown() {
        const SceneObject* panel = At("");
        return panel && panel->IsActiveInHierarchy();
    }
    void StoreOverride() {
        SettingKeys::TestInvokeIP.Set("127.0.0.1");
        SettingKeys::TestInvokePort.Set(otherPort);
    }

    std::unique_ptr<devserver::GameServer> other;
    int otherPort = 0;
};

// Off, as in the sample: the panel stays hidden, and an override stored by an earlier developer
// run changes nothing; the login goes to the root object's address.
TEST_F(AddressPanelTest, OffThePanelIsHiddenAndAStoredOverrideUnused) {
    StoreOverride();
    RunToLoginScreen();
    EXPECT_FALSE(PanelShown());
    EXPECT_EQ(DataCenter::GetIns()->ServerPort, gamePort);
    Click("Canvas/LoginPanel/GuestButton");
    ASSERT_TRUE(StepUntilLobby());
    EXPECT_EQ(game->FramesReceived(kLogin), 1);
    EXPECT_EQ(other->FramesReceived(kLogin), 0);
}

// On, the stored override of an earlier run applies as the login screen starts.
TEST_F(AddressPanelTest, OnAStoredOverrideAppliesAtTheNextStart) {
    TurnOn();
    StoreOverride();
    RunToLoginScreen();
    ASSERT_TRUE(PanelShown());
    EXPECT_EQ(Shown("Address"), "127.0.0.1");
    EXPECT_EQ(Shown("Port"), "8000") << "the field shows the default port, the override stays in DataCenter";
    EXPECT_EQ(Shown("Status"), "当前：127.0.0.1:" + std::to_string(otherPort));
    Click("Canvas/LoginPanel/GuestButton");
    ASSERT_TRUE(StepUntilLobby());
    EXPECT_EQ(other->FramesReceived(kLogin), 1);
    EXPECT_EQ(game->FramesReceived(kLogin), 0);
}

// On, with nothing stored: a server chosen from the list fills the fields, a refused port
// changes nothing, and the typed address, applied, is stored and is where the login goes. The
// frame is drawn offscreen (written to CARDSALON_POPUP_SHOTS when set): the panel's frame and
// fields are the sample's art.
TEST_F(AddressPanelTest, OnATypedAddressIsAppliedStoredAndUsedByTheLogin) {
    TurnOn();
    RunToLoginScreen();
    ASSERT_TRUE(PanelShown());
    const std::string before = "127.0.0.1:" + std::to_string(gamePort);
    EXPECT_EQ(Shown("Status"), "当前：" + before);
    EXPECT_EQ(Shown("Address"), "127.0.0.1") << "the list's first server, as its caption shows";
    EXPECT_EQ(Shown("Servers/Label"), "127.0.0.1");

    // The list: one item per server, made as it shows.
    ClickAt("Servers");
    std::vector<std::string> items;
    for (const SceneObject* item : ListItems()) items.push_back(TextIn(item));
    EXPECT_THAT(items, ElementsAre("127.0.0.1", "localhost", "10.0.0.2"));
    std::string error;
    const std::unique_ptr<RenderTarget> target = RenderTarget::CreateOffscreen(1280, 720, &error);
    ASSERT_NE(target, nullptr) << error;
    Device::SetScreenSize(1280, 720);
    Renderer renderer(*target);
    const char* keep = std::getenv("CARDSALON_POPUP_SHOTS");
    const auto draw = [&](const std::string& name) {
        renderer.DrawFrame();
        const std::string path = ((keep && *keep ? fs::path(keep) : dir.Path()) / (name + ".png")).string();
        EXPECT_TRUE(target->SavePng(path, &error)) << error;
        return DecodePng(path);
    };
    draw("login-address-list");
    ASSERT_EQ(ListItems().size(), 3u);
    ClickOn(ListItems()[2]);
    EXPECT_FALSE(At("Servers/List")->IsActiveSelf()) << "a choice closes the list";
    EXPECT_EQ(Shown("Address"), "10.0.0.2");
    EXPECT_EQ(Shown("Port"), "8000");
    EXPECT_EQ(DataCenter::GetIns()->ServerIP, "127.0.0.1") << "a choice applies nothing";

    TypeInto("Address", "127.0.0.1");
    TypeInto("Port", "99999");
    ClickAt("ApplyButton");
    EXPECT_EQ(Shown("Status"), "端口须为 1 到 65535 的数字");
    EXPECT_EQ(DataCenter::GetIns()->ServerPort, gamePort);
    EXPECT_FALSE(SettingKeys::TestInvokePort.Exists());

    TypeInto("Port", std::to_string(otherPort));
    ClickAt("ApplyButton");
    const std::string applied = "127.0.0.1:" + std::to_string(otherPort);
    EXPECT_EQ(Shown("Status"), "已应用：" + applied);
    EXPECT_EQ(DataCenter::GetIns()->ServerIP + ":" + std::to_string(DataCenter::GetIns()->ServerPort), applied);
    EXPECT_EQ(SettingKeys::TestInvokeIP.Get(), "127.0.0.1");
    EXPECT_EQ(SettingKeys::TestInvokePort.Get(), otherPort);

    // Drawn untinted: nothing selected, the pointer off the panel.
    PointerInput::Instance().SetSelected(nullptr);
    PointerInput::Instance().Move(1279, 719);
    StepFor(kFrame);
    const std::shared_ptr<Picture> shot = draw("login-address");
    ASSERT_NE(shot, nullptr);
    struct Art {
        const char* path;
        int px, py;
    };
    for (const Art& art : {Art{"", 30, 30}, Art{"", 4, 40}, Art{"ApplyButton", 20, 20}}) {
        const SceneObject* object = At(art.path);
        ASSERT_NE(object, nullptr) << art.path;
        if (const std::optional<ArtPixel> pixel = CornerArt(*object, art.px, art.py, 720)) {
            EXPECT_TRUE(NearRgb(PixelAt(*shot, pixel->x, pixel->y), pixel->rgb)) << "panel " << art.path;
        }
    }

    Click("Canvas/LoginPanel/GuestButton");
    ASSERT_TRUE(StepUntilLobby());
    EXPECT_EQ(other->FramesReceived(kLogin), 1);
    EXPECT_EQ(game->FramesReceived(kLogin), 0);
}

// The built client's demo run, as scripts/demo starts it: its stage lines,
// and a second run on the same data folder that downloads nothing.
class DemoClientTest : public DemoServers {
protected:
    std::pair<int, std::string> RunDemo() const {
        nlohmann::json settings = nlohmann::json::object();
        for (const auto& [target, value] : Settings()) settings[target] = value;
        const fs::path file = dir.Path() / "settings.json";
        std::ofstream(file) << settings.dump();
        const std::string command = std::string(CARDSALON_CLIENT_BIN) + " --data-dir '" + Data().string() +
                                    "' --settings '" + file.string() + "' --log-file '" +
                                    (dir.Path() / "client.log").string() +
                                    "' --demo-guest-login --timeout 60 2>&1";
        return RunCommand(command);
    }
};

TEST_F(DemoClientTest, PrintsEveryStageAndASecondRunDownloadsNothing) {
    auto [code, out] = RunDemo();
    ASSERT_EQ(code, 0) << out << ReadText(dir.Path() / "client.log");
    EXPECT_THAT(out, HasSubstr("boot: scene Logo, data folder " + Data().string()));
    EXPECT_THAT(out, HasSubstr("update: 8 files, "));
    EXPECT_THAT(out, HasSubstr("login screen: scene Login"));
    EXPECT_THAT(out, HasSubstr("guest login: player 10009\n"));
    EXPECT_THAT(out, HasSubstr(", coins 100000, diamonds 100, version 1.0.0\n"));
    int64_t gameBytes = 0;
    for (const std::string& name : kGameFiles)
        gameBytes += static_cast<int64_t>(fs::file_size(Content() / name));
    EXPECT_THAT(out, HasSubstr("\nsub-game shown: 101_doudizhu (" + std::to_string(gameBytes) +
                               " bytes downloaded)\nback in the lobby: scene GameMain\n"));
    EXPECT_EQ(game->FramesReceived(kLogin), 1);

    server->Content().Stats().Reset();
    std::tie(code, out) = RunDemo();
    ASSERT_EQ(code, 0) << out << ReadText(dir.Path() / "client.log");
    EXPECT_THAT(out, HasSubstr("update: nothing to download, the cache is up to date\n"));
    EXPECT_THAT(out, HasSubstr("guest login: player 10009\n")) << "the same device, the same player";
    EXPECT_THAT(out, HasSubstr("sub-game shown: 101_doudizhu (0 bytes downloaded)\n"))
        << "opened from the cache";
    EXPECT_THAT(ContentRequests(), ElementsAre("version_info", "version_info.sig"));
}

// The sample publishes without the clear-cache switch: a republished content
// with one changed lobby script costs one download, not the whole lobby.
TEST_F(DemoClientTest, ARepublishedSampleWithOneChangedScriptDownloadsOnlyThatFile) {
    auto [code, out] = RunDemo();
    ASSERT_EQ(code, 0) << out << ReadText(dir.Path() / "client.log");

    const fs::path source = dir.Path() / "source";
    fs::copy(SampleContent(), source, fs::copy_options::recursive);
    std::ofstream(source / "lobby/code/HotFix/Main.lua", std::ios::app) << "\n-- republished\n";
    ASSERT_EQ(pack::ContentPacker::Run({source.string(), Content().string(), "", Key() + ".pem"}), "");
    server->Content().Stats().Reset();
    std::tie(code, out) = RunDemo();
    ASSERT_EQ(code, 0) << out << ReadText(dir.Path() / "client.log");
    EXPECT_THAT(out, HasSubstr("update: 1 files, "));
    EXPECT_THAT(ContentRequests(), ElementsAre("version_info", "version_info.sig", "lobbycode_xor_varek"));
}

// The notices have no time-out: a web service that keeps them waiting holds the driver for its
// 300 frames only, and one that refuses them is told in the log.
TEST_F(DemoClientTest, AWebServiceThatIsSlowOrDownDoesNotStopTheRun) {
    server->Web().SetSwitches("notice/popup", {.delayMs = 60000});
    auto [code, out] = RunDemo();
    ASSERT_EQ(code, 0) << out << ReadText(dir.Path() / "client.log");
    EXPECT_THAT(out, HasSubstr("back in the lobby: scene GameMain\n"));

    server->Web().SetSwitches("notice/popup", {.fail = 1});
    server->Web().SetSwitches("notice/rolling", {.notJson = 1});
    std::tie(code, out) = RunDemo();
    ASSERT_EQ(code, 0) << out << ReadText(dir.Path() / "client.log");
    const std::string log = ReadText(dir.Path() / "client.log");
    EXPECT_THAT(log, HasSubstr("error is :HTTP/1.1 500 Internal Server Error"));
    EXPECT_THAT(log, HasSubstr("answered not JSON; the rolling notices are kept"));
}

TEST_F(DemoClientTest, AGameServerThatIsDownEndsTheRunWithTheReason) {
    game->Stop();
    auto [code, out] = RunDemo();
    EXPECT_EQ(code, 1) << out;
    EXPECT_THAT(out, HasSubstr("login screen: scene Login"));
    EXPECT_THAT(out, HasSubstr("the guest login failed"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("lobby shown")));
    EXPECT_THAT(ReadText(dir.Path() / "client.log"), HasSubstr("lobby connection: cannot connect"));
}

// The built client in a real window on an X server of the test's own (skipped without Xvfb or
// xdotool): a click of the X pointer on the guest button leads to the lobby, which the window
// draws as the headless demo run draws it. The welfare panel and the footer bar are compared; the
// lobby's top tip and run-light tip come and go over the rest.
TEST_F(DemoClientTest, AClickInTheWindowLeadsToTheLobbyTheHeadlessRunDraws) {
    XvfbServer x;
    if (!x.Up()) GTEST_SKIP() << "no X server for the window test: " << x.Why();
    const auto xdotool = [&](const std::string& args) {
        return RunCommand("DISPLAY=" + x.Display() + " timeout 5 xdotool " + args + " 2>&1");
    };
    if (xdotool("version").first != 0) GTEST_SKIP() << "no xdotool (install it: scripts/install-deps)";
    // The lobby's entry notice would cover what is compared: the window run has no driver to close it.
    server->Notices().SetPopup(nlohmann::json::array());
    nlohmann::json settings = nlohmann::json::object();
    for (const auto& [target, value] : Settings()) settings[target] = value;
    const fs::path file = dir.Path() / "settings.json";
    std::ofstream(file) << settings.dump();
    const fs::path log = dir.Path() / "window.log";
    const auto logged = [&](const std::string& line) { return ReadText(log).find(line + "\n") != std::string::npos; };
    const auto waitFor = [&](const std::string& line, std::chrono::seconds limit) {
        for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(50ms))
            if (logged(line)) return true;
        return false;
    };

    const pid_t client = SpawnQuiet({CARDSALON_CLIENT_BIN, "--window", "--size", "1280x720", "--data-dir",
                                     Data().string(), "--settings", file.string(), "--log-file", log.string(),
                                     "--screenshot", (dir.Path() / "window.png").string()},
                                    {"DISPLAY=" + x.Display(), "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(client, 0);
    auto [found, id] = xdotool("search --sync --onlyvisible --name '^CardSalon$'");
    id = id.substr(0, id.find('\n'));
    const bool login = found == 0 && !id.empty() && waitFor("scene loaded: Login", 90s);
    // The buttons take clicks once the login screen has started; until the lobby loads, the
    // centre of the guest button is pressed again every two seconds.
    bool lobby = false;
    for (int attempt = 0; login && !lobby && attempt < 10; ++attempt) {
        xdotool("mousemove --window " + id + " 640 365 click 1");
        lobby = waitFor("scene loaded: GameMain", 2s);
    }
    if (lobby) std::this_thread::sleep_for(1500ms);
    kill(client, SIGTERM);
    const int code = WaitForExit(client);
    ASSERT_TRUE(login) << "no login screen in the window:\n" << ReadText(log);
    ASSERT_TRUE(lobby) << "the click did not lead to the lobby:\n" << ReadText(log);
    ASSERT_EQ(code, 0) << ReadText(log);

    const std::string headlessShot = (dir.Path() / "headless.png").string();
    auto [headlessCode, out] = RunCommand(
        "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(CARDSALON_CLIENT_BIN) + " --headless --size 1280x720 " +
        "--data-dir '" + Data().string() + "' --settings '" + file.string() +
        "' --demo-guest-login --timeout 60 --screenshot '" + headlessShot + "' 2>&1");
    ASSERT_EQ(headlessCode, 0) << out;
    const auto window = DecodePng(dir.Path() / "window.png"), headless = DecodePng(headlessShot);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(headless, nullptr);
    ASSERT_EQ(window->Width(), 1280);
    ASSERT_EQ(window->Height(), 720);
    ASSERT_EQ(headless->Width(), 1280);
    struct Area {
        int left, top, right, bottom;
    };
    int compared = 0, differing = 0;
    for (const Area& area : {Area{30, 150, 430, 625}, Area{0, 640, 1280, 720}})
        for (int y = area.top; y < area.bottom; ++y)
            for (int x0 = area.left; x0 < area.right; ++x0, ++compared) {
                const auto a = PixelAt(*window, x0, y), b = PixelAt(*headless, x0, y);
                int d = 0;
                for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
                if (d > 8) ++differing;
            }
    EXPECT_LE(differing, compared / 100) << "pixels of the lobby that differ between window and headless";
}

}  // namespace
}  // namespace cs::test
