// The web-service client against the dev server on loopback: what each request carries, and
// what each kind of answer leaves in the session's notice store and the exchange's result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "devserver/DevHttpServer.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "schedule/LogCapture.h"
#include "session/DataCenter.h"
#include "support/EngineFixture.h"
#include "support/Ports.h"
#include "web/WebsiteTools.h"

namespace cs::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
using Fields = std::map<std::string, std::string>;
using devserver::WebTraffic;

// The part of a recorded request that the tests compare. The defaulted equality covers all three
// members, so an extra or missing field fails the match.
struct Sent {
    std::string method;
    std::string path;
    Fields fields;
    bool operator==(const Sent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Sent.
// It makes a failed comparison print the request instead of raw bytes.
void PrintTo(const Sent& s, std::ostream* os) {
    *os << s.method << " " << s.path << " " << ::testing::PrintToString(s.fields);
}

// Gives each test its own dev server and client. The session data behind DataCenter is shared by
// the whole process, so the fixture points it at the server and puts it back afterwards.
class WebsiteToolsTest : public EngineTest {
protected:
    // _saved is initialized before the body runs, so it holds the addresses from before the body
    // overwrites payURL.
    WebsiteToolsTest() : _saved(*DataCenter::GetIns()) {
        std::string error;
        devserver::DevHttpOptions options;
        server = devserver::DevHttpServer::Create(options, &error);
        EXPECT_TRUE(server) << error;
        if (server) {
            EXPECT_TRUE(server->Start(&error)) << error;
        }
        // The port is asked of the started server, not fixed here, and the base ends in "/"
        // because request paths such as "notice/popup" are appended to it.
        base = "http://127.0.0.1:" + std::to_string(server->Port()) + "/web/";
        DataCenter::GetIns()->payURL = base;
        DataCenter::PlayerData()->PlayerID = 10001;
        ClearNotices();
        tools = &engine->CreateObject("WebsiteTools").AddComponent<WebsiteTools>();
    }
    ~WebsiteToolsTest() override {
        DataCenter::GetIns()->payURL = _saved.payURL;
        DataCenter::GetIns()->shareInvite = _saved.shareInvite;
        DataCenter::PlayerData()->PlayerID = 0;
        ClearNotices();
    }

    // Null means that nothing has been fetched, which differs from an empty list. A test that
    // finds a list here knows its own requests stored it.
    static void ClearNotices() {
        DataCenter::NoticeData()->popupData.reset();
        DataCenter::NoticeData()->rollingData.reset();
    }

    // Frames of 0.1 s, with a short real pause, until no request of the client runs.
    void StepUntilAnswered() {
        // The answers come over a real socket while the client advances with engine frames, so
        // both clocks must move: a frame, then 2 ms of sleep. The limit gives about 4 s of real
        // time at least. Callers that expect a follow-up rely on the count not touching zero
        // between the first answer and the next request.
        for (int i = 0; i < 2000; ++i) {
            Step();
            if (tools->RunningRequests() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "requests still running";
    }

    std::vector<Sent> Requests() const {
        std::vector<Sent> out;
        for (const WebTraffic::Request& r : server->Web().Requests())
            out.push_back({r.method, r.path, r.fields});
        return out;
    }

    // An exchange result function that records what it got.
    Value Recorder(std::vector<std::pair<int, std::string>>& results) {
        // The function keeps a reference to `results`, so the vector must outlive every exchange
        // it is passed to. It expects an integer status first and a message text second.
        return Value::FromFunction([&results](std::span<const Value> args) {
            results.emplace_back(static_cast<int>(args[0].AsInt()), args[1].AsString());
            return Value();
        });
    }

    // A null list gives an empty vector, so a missing list shows up as a failed comparison and not
    // as a crash.
    static std::vector<std::string> Contents(const ListPtr& list) {
        std::vector<std::string> out;
        if (list)
            for (const Value& notice : *list) out.push_back(notice.Get("n_content").ToString());
        return out;
    }

    std::unique_ptr<devserver::DevHttpServer> server;
    std::string base;
    WebsiteTools* tools = nullptr;

private:
    // Copies the two strings instead of referring to the live DataCenter, whose values change
    // during the test.
    struct Saved {
        explicit Saved(const DataCenter& dc) : payURL(dc.payURL), shareInvite(dc.shareInvite) {}
        std::string payURL, shareInvite;
    } _saved;
};

// The id is the PlayerID set by the fixture, so the two must change together.
const Fields kUser{{"UserId", "10001"}};

TEST_F(WebsiteToolsTest, EachRequestArrivesWithItsPathAndFieldsAndItsFollowUp) {
    std::vector<std::pair<int, std::string>> results;
    // The last argument of ExchangeProduct picks the route: 1 posts a PackId to exchange/addpack,
    // 0 posts a CouponId to exchange/addcoupon. The Count field is "1" in both. Submitting a
    // postal address is followed by exchange/isexist instead of the records.
    struct Case {
        std::function<void()> call;
        std::vector<Sent> expected;  // in order: a follow-up starts once the answer is in
    } cases[] = {
        {[&] { tools->ExchangeProduct(12, Recorder(results), 1); },
         {{"POST", "exchange/addpack", {{"UserId", "10001"}, {"PackId", "12"}, {"Count", "1"}}},
          {"POST", "exchange/recordslist", kUser}}},
        {[&] { tools->ExchangeProduct(21, Recorder(results), 0); },
         {{"POST", "exchange/addcoupon", {{"UserId", "10001"}, {"CouponId", "21"}, {"Count", "1"}}},
          {"POST", "exchange/recordslist", kUser}}},
        {[&] { tools->ExchangeProduct(12, Recorder(results), 0); },  // no coupon 12: refused, records follow
         {{"POST", "exchange/addcoupon", {{"UserId", "10001"}, {"CouponId", "12"}, {"Count", "1"}}},
          {"POST", "exchange/recordslist", kUser}}},
        {[&] { tools->ExchangeSubpostal("李四", "13900000000", "广东省", "天河路 1 号"); },
         {{"POST",
           "exchange/subpostal",
           {{"UserId", "10001"},
            {"Name", "李四"},
            {"Mobile", "13900000000"},
            {"Area", "广东省"},
            {"Address", "天河路 1 号"}}},
          {"POST", "exchange/isexist", kUser}}},
        {[&] { tools->ExchangeRecords(); }, {{"POST", "exchange/recordslist", kUser}}},
        {[&] { tools->ExchangeIsexistMail(); }, {{"POST", "exchange/isexist", kUser}}},
        {[&] { tools->ExchangeProductsList(); }, {{"GET", "exchange/mall", {}}}},
        {[&] { tools->ExchangeHoldTypes(); }, {{"GET", "exchange/typelist", {}}}},
        {[&] { tools->NoticePopup(); }, {{"GET", "notice/popup", {}}}},
        {[&] { tools->NoticeRolling(); }, {{"GET", "notice/rolling", {}}}},
    };
    for (const Case& c : cases) {
        // Clearing the record first makes the comparison exact: a stray or repeated request in
        // this case fails it.
        server->Web().ClearRequests();
        c.call();
        StepUntilAnswered();
        EXPECT_EQ(Requests(), c.expected);
    }
    // Three of the calls above pass a recorder, so three results are due, in call order. The
    // refused coupon arrives as status 0 with the service's own message, and its records request
    // still follows.
    EXPECT_THAT(results,
                ElementsAre(std::pair{1, std::string("兑换成功")}, std::pair{1, std::string("兑换成功")},
                            std::pair{0, std::string("商品不存在")}));

    // The two starters: their requests side by side, in any order.
    server->Web().ClearRequests();
    // The capture must exist before the starters run, as the log lines checked below are written
    // while the answers come in.
    LogCapture log;
    WebsiteTools::ExchangeWWWRequest();
    WebsiteTools::NoticeWWWRequest();
    StepUntilAnswered();
    // Six requests run at once and may reach the server in any order, so the comparison ignores
    // order but still demands exactly these six.
    EXPECT_THAT(Requests(),
                UnorderedElementsAreArray(std::vector<Sent>{{"GET", "exchange/mall", {}},
                                                            {"GET", "exchange/typelist", {}},
                                                            {"POST", "exchange/isexist", kUser},
                                                            {"POST", "exchange/recordslist", kUser},
                                                            {"GET", "notice/popup", {}},
                                                            {"GET", "notice/rolling", {}}}));
    const std::vector<std::string> lines = log.Of(LogType::Log);
    for (const char* prefix :
         {"RecordslistIEum :{", "IsexistIEum :{", "notice popup :[", "notice rolling :["})
        EXPECT_THAT(lines, Contains(::testing::StartsWith(prefix))) << prefix;
    EXPECT_THAT(Contents(DataCenter::NoticeData()->rollingData),
                ElementsAre("欢迎来到牌友沙龙，祝您游戏愉快！", "文明游戏，拒绝赌博。",
                            "开发服务器：数据每次启动都会重置。"));
    ASSERT_TRUE(DataCenter::NoticeData()->popupData);
    EXPECT_EQ(DataCenter::NoticeData()->popupData->size(), 2u);
    EXPECT_EQ(DataCenter::NoticeData()->popupData->at(0).Get("title").ToString(), "欢迎");
}

// After a good fetch, every bad answer leaves both lists as they were, with a line that says why.
TEST_F(WebsiteToolsTest, ABadNoticeAnswerKeepsTheLastGoodListsAndSaysWhy) {
    // A good fetch has to come first, because without stored lists "kept" could not be told from
    // "not yet fetched".
    tools->NoticeRolling();
    tools->NoticePopup();
    StepUntilAnswered();
    // Comparing shared pointers tests for the same list object, not just equal contents. Holding a
    // copy also keeps the old list alive, so a new one cannot turn up at the same address.
    const ListPtr rolling = DataCenter::NoticeData()->rollingData;
    ASSERT_TRUE(rolling && DataCenter::NoticeData()->popupData);

    const nlohmann::json sampleRolling = nlohmann::json::parse(R"([{"n_content": "x"}])");
    nlohmann::json many = nlohmann::json::array();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool popupBad;                   // the popup answer is broken too (else it may replace its list)
        std::vector<std::string> lines;  // in the log, each in one line
    } cases[] = {
        {"500",
         [&] {
             // The loop below resets the address and the notices but not these switches, so the
             // later cases count on a value of 1 being used up by one answer.
             server->Web().SetSwitches("notice/rolling", {.fail = 1});
             server->Web().SetSwitches("notice/popup", {.fail = 1});
         },
         true,
         {"error is :HTTP/1.1 500 Internal Server Error", "the rolling notices are kept",
          "the popup notices are kept"}},
        {"not JSON",
         [&] {
             server->Web().SetSwitches("notice/rolling", {.notJson = 1});
             server->Web().SetSwitches("notice/popup", {.notJson = 1});
         },
         true,
         {"notice rolling :<html>", "answered not JSON; the rolling notices are kept",
          "answered not JSON; the popup notices are kept"}},
        {"missing n_content",
         [&] { server->Web().SetSwitches("notice/rolling", {.missingField = 1}); },
         false,
         {"answered notice 1 without an \"n_content\" text; the rolling notices are kept"}},
        {"refused",
         [&] {
             // Nothing listens on this port, so the connection fails and there is no HTTP status
             // line to log, just the transport error.
             DataCenter::GetIns()->payURL =
                 "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/web/";
         },
         true,
         {"error is :", "gave no answer; the rolling notices are kept",
          "gave no answer; the popup notices are kept"}},
        {"no array",
         [&] {
             // nlohmann reads this brace list as one object with the key "n_content", which is
             // valid JSON but not an array. The popup answer is an array whose first element is a
             // number, so it is refused at notice 1.
             server->Notices().SetRolling({{"n_content", "x"}});
             server->Notices().SetPopup(nlohmann::json::array({1, 2}));
         },
         true,
         {"answered no JSON array; the rolling notices are kept",
          "answered notice 1 that is not a JSON object; the popup notices are kept"}},
        {"too large",
         [&] {
             // 2 << 20 is 2097152 bytes, twice the bound. The answer is cut off as a failed
             // request, so the log shows "error is :" and not a decoding message.
             server->Notices().SetRolling(
                 nlohmann::json::array({nlohmann::json{{"n_content", std::string(2 << 20, 'a')}}}));
         },
         false,
         {"error is :the answer is larger than the 1048576 bytes taken", "the rolling notices are kept"}},
        {"too deep",
         [&] {
             // Forty nested arrays are within the size bound but beyond the depth of 32, so this
             // one is received whole and refused while decoding.
             server->Notices().SetRolling(nlohmann::json::parse(std::string(40, '[') + std::string(40, ']')));
         },
         false,
         {"answered JSON nested more than 32 deep; the rolling notices are kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since a case with a good popup answer may have replaced that
        // list. The rolling list is compared with the very first one throughout.
        const ListPtr popupBefore = DataCenter::NoticeData()->popupData;
        c.arrange();
        LogCapture log;
        WebsiteTools::NoticeWWWRequest();
        StepUntilAnswered();
        EXPECT_EQ(DataCenter::NoticeData()->rollingData, rolling);
        if (c.popupBad) {
            EXPECT_EQ(DataCenter::NoticeData()->popupData, popupBefore);
        }
        // Messages of every log type are gathered, because the expected lines may come at
        // different levels.
        std::vector<std::string> all;
        for (const auto& line : log.lines) all.push_back(line.message);
        for (const std::string& expected : c.lines)
            EXPECT_THAT(all, Contains(HasSubstr(expected))) << expected;
        // Restores a working address and valid notices, so the next case is broken by its own
        // arrangement alone.
        DataCenter::GetIns()->payURL = base;
        server->Notices().SetRolling(sampleRolling);
        server->Notices().SetPopup(nlohmann::json::parse(R"([{"id": 1, "content": "c"}])"));
    }

    // A slow answer is waited for (no time-out) and replaces the list; a long one is cut to the bound.
    for (int i = 0; i < 150; ++i) many.push_back({{"n_content", "第" + std::to_string(i + 1) + "条"}});
    server->Notices().SetRolling(many);
    server->Web().SetSwitches("notice/rolling", {.delayMs = 1500});
    const ListPtr popup = DataCenter::NoticeData()->popupData;
    // The delay happens in the server in real time, so it is measured with a steady clock and not
    // with engine frames.
    const auto started = std::chrono::steady_clock::now();
    LogCapture log;
    tools->NoticeRolling();
    StepUntilAnswered();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    const ListPtr kept = DataCenter::NoticeData()->rollingData;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), WebsiteTools::kMaxNotices);
    EXPECT_EQ(kept->back().Get("n_content").ToString(), "第100条");
    EXPECT_THAT(log.Of(LogType::Warning),
                Contains("notice rolling: 150 notices answered, the first 100 are kept"));
    // Only the rolling notices were requested here, so the popup list must still be the same
    // object.
    EXPECT_EQ(DataCenter::NoticeData()->popupData, popup) << "each fetch replaces its own list only";
}

// The exchange's result function for each kind of answer, and whether the records follow.
TEST_F(WebsiteToolsTest, TheExchangeResultForEachKindOfAnswer) {
    // The message in `failed` is the client's own text, used when the service gave no usable
    // status. A refusal by the service carries the service's message instead.
    const std::pair<int, std::string> done{1, "兑换成功"}, failed{0, WebsiteTools::kUnknownError};
    // The records follow when an answer with an integer status came in. After a failed request or
    // an unreadable answer, the result function gets the failure and no second request is sent.
    struct Case {
        const char* name;
        WebTraffic::Switches switches;
        bool refused;
        std::pair<int, std::string> result;
        bool recordsFollow;
        std::string line;
    } cases[] = {
        {"good", {}, false, done, true, "ExchangeProductIEnum :{"},
        {"slow", {.delayMs = 1200}, false, done, true, "ExchangeProductIEnum :{"},
        {"500", {.fail = 1}, false, failed, false, "error is :HTTP/1.1 500 Internal Server Error"},
        {"not JSON",
         {.notJson = 1},
         false,
         failed,
         false,
         "ExchangeProduct: the answer of exchange/addpack is not JSON; the exchange is reported as failed"},
        {"no status",
         {.missingField = 1},
         false,
         failed,
         false,
         "ExchangeProduct: the answer of exchange/addpack has no integer \"status\"; the exchange is "
         "reported as "
         "failed"},
        {"refused", {}, true, failed, false, "error is :"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->Web().ClearRequests();
        // The switches act on exchange/addpack alone, so the records request gets a normal answer.
        // Setting them in every case also replaces those of the case before.
        server->Web().SetSwitches("exchange/addpack", c.switches);
        if (c.refused)
            DataCenter::GetIns()->payURL =
                "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/web/";
        std::vector<std::pair<int, std::string>> results;
        LogCapture log;
        tools->ExchangeProduct(12, Recorder(results), 1);
        StepUntilAnswered();
        // ElementsAre with one element also proves that the function is called exactly once, on
        // failure as well as on success.
        EXPECT_THAT(results, ElementsAre(c.result));
        std::vector<std::string> paths;
        for (const Sent& s : Requests()) paths.push_back(s.path);
        // The refused request goes to another port, so this server must have seen nothing.
        if (c.refused) {
            EXPECT_TRUE(paths.empty());
        } else if (c.recordsFollow) {
            EXPECT_THAT(paths, ElementsAre("exchange/addpack", "exchange/recordslist"));
        } else {
            EXPECT_THAT(paths, ElementsAre("exchange/addpack"));
        }
        std::vector<std::string> all;
        for (const auto& line : log.lines) all.push_back(line.message);
        EXPECT_THAT(all, Contains(::testing::StartsWith(c.line)));
        DataCenter::GetIns()->payURL = base;
    }

    // No result function: nothing to call, and nothing breaks.
    tools->ExchangeProduct(12, Value(), 1);
    StepUntilAnswered();
    // A function that fails is logged; the records still follow.
    server->Web().ClearRequests();
    LogCapture log;
    // The return type is spelled out because the body only throws, and without it the lambda would
    // be deduced to return void.
    tools->ExchangeProduct(
        12, Value::FromFunction([](std::span<const Value>) -> Value { throw std::runtime_error("boom"); }),
        1);
    StepUntilAnswered();
    // The exception stops at the client: it becomes one error line and does not prevent the
    // follow-up.
    EXPECT_THAT(log.Of(LogType::Error), ElementsAre("ExchangeProduct: the result function failed: boom"));
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(WebsiteToolsTest, TheBaseAddressIsASettingAndTheStartersNeedAnInstance) {
    // A setting without a final slash gets one, and a setting that already has it is used as it
    // is. An ftp address and an empty text leave the earlier base in force.
    struct Case {
        std::string setting;
        std::string payURL;  // empty: unchanged
    } cases[] = {
        {"https://web.example.test/api", "https://web.example.test/api/"},
        {"http://127.0.0.1:8090/web/", "http://127.0.0.1:8090/web/"},
        {"ftp://web.example.test/", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Both addresses are reset in every pass, so an unchanged value is recognisable and a
        // result of the previous case cannot pass for it.
        DataCenter::GetIns()->payURL = "http://before.test/";
        DataCenter::GetIns()->shareInvite = "http://before.test/share/bindings?uid=0";
        SceneObject& object = engine->CreateObject("Configured");
        // The object stays inactive until _payURL is set, because the setting is applied on
        // activation.
        object.SetActive(false);
        auto& configured = object.AddComponent<WebsiteTools>();
        ASSERT_TRUE(configured.GetType().Set(&configured, "_payURL", Value(c.setting)).Ok());
        // The previous client must go before the new one is activated. From here until `tools` is
        // reassigned at the end of the pass, the pointer must not be used.
        engine->DestroyImmediate(&tools->GetSceneObject());  // the slot is free for this one
        LogCapture log;
        object.SetActive(true);
        const std::string expected = c.payURL.empty() ? "http://before.test/" : c.payURL;
        EXPECT_EQ(DataCenter::GetIns()->payURL, expected) << c.setting;
        EXPECT_EQ(DataCenter::GetIns()->shareInvite, expected + "share/bindings?uid=0") << c.setting;
        if (c.setting.starts_with("ftp")) {
            EXPECT_EQ(log.Of(LogType::Warning).size(), 1u);
        }
        tools = &configured;
    }
    // Removes the last client so that the static starters find none. They must then log a warning
    // and return instead of using a destroyed object.
    engine->DestroyImmediate(&tools->GetSceneObject());
    tools = nullptr;
    LogCapture log;
    WebsiteTools::NoticeWWWRequest();
    WebsiteTools::ExchangeWWWRequest();
    EXPECT_THAT(log.Of(LogType::Warning),
                ElementsAre("WebsiteTools.NoticeWWWRequest: there is no WebsiteTools",
                            "WebsiteTools.ExchangeWWWRequest: there is no WebsiteTools"));
}

}  // namespace
}  // namespace cs::test
