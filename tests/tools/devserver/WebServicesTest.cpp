/*
 * Checks the server's client, web and control routes over HTTP, along with the loading of the
 * sample data behind them. The fixture writes a small sample file before a test calls Start(), and
 * the exchange and notice answers are compared with that text. Exchanges change the server's state
 * while it runs, so the order of the requests within a test matters. The SampleData tests call the
 * loader directly without a server, and the last test checks that the server refuses unusable
 * options when it is created.
 */
#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devserver/SampleData.h"
#include "tools/devserver/DevServerFixture.h"

namespace cs::devserver::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The pack and the coupon share id 12 on purpose: a product is found by kind and id together. The
// coupon's stock of 1 lets a single exchange use it up, and user 7 starts with one record.
constexpr const char* kSample = R"({
  "exchange": {
    "types": [{"id": 1, "name": "礼包"}],
    "products": [
      {"id": 12, "kind": "pack", "name": "金币礼包"},
      {"id": 12, "kind": "coupon", "name": "话费券", "stock": 1}
    ],
    "records": [{"userId": 7, "productId": 12, "kind": "pack"}]
  },
  "notices": {
    "popup": [{"id": 1, "title": "欢迎"}],
    "rolling": [{"n_content": "第一条"}, {"n_content": "第二条"}]
  }
})";

class WebServicesTest : public DevServerTest {
protected:
    // The base class runs first because the scratch folder must be there to write into. The server
    // is not started here, so a test can still change options before its own Start().
    void SetUp() override {
        DevServerTest::SetUp();
        options.sampleData = scratch / "sample.json";
        WriteFile(options.sampleData, kSample);
    }

    json Post(const std::string& path, const httplib::Params& form) {
        return Json(Client().Post(path, form));
    }
};

// Checks the address for a base path that follows the server's own port and for a fixed address
// that replaces it. In the fixed case the files are still served under the local base path, which
// the last check of the loop reads.
TEST_F(WebServicesTest, GetHotfixAnswersTheContentBaseAddress) {
    struct Case {
        std::string base;
        std::string fixed;
        std::string expected;  // "{port}" stands for the server's port
    } cases[] = {
        {"/content/", "", "http://127.0.0.1:{port}/content/"},
        {"/cdn/v1.2/", "", "http://127.0.0.1:{port}/cdn/v1.2/"},
        {"/content/", "https://cdn.example.com/android/", "https://cdn.example.com/android/"},
    };
    for (const Case& c : cases) {
        options.contentBase = c.base;
        options.contentAddress = c.fixed;
        // Runs again for each case, after the options are set, so that the server takes up the new
        // base and address. The port is therefore read from the current server below.
        Start();
        WriteFile(folder / "version_info", "v");
        auto cli = Client();
        const json answer = Json(cli.Get("/client/getHotfix"));
        std::string expected = c.expected;
        // The port is not known before the server runs, so the expected text is completed here; 6
        // is the length of "{port}". The fixed address has no such mark and stays as it is.
        if (auto at = expected.find("{port}"); at != std::string::npos)
            expected.replace(at, 6, std::to_string(server->Port()));
        EXPECT_EQ(answer, json({{"Data", expected}})) << c.base;
        // The query string must not disturb the file lookup: version_info is found with "rid"
        // attached.
        EXPECT_EQ(cli.Get(c.base + "version_info?rid=1000000000")->body, "v") << c.base;
    }
}

TEST_F(WebServicesTest, NoticesAreTheSampleArrays) {
    Start();
    auto cli = Client();
    const json rolling = Json(cli.Get("/web/notice/rolling"));
    EXPECT_EQ(rolling, json::parse(R"([{"n_content": "第一条"}, {"n_content": "第二条"}])"));
    EXPECT_EQ(Json(cli.Get("/web/notice/popup")), json::parse(R"([{"id": 1, "title": "欢迎"}])"));
}

// The cases run in order against one server. User 7 takes the single coupon, so the same request
// from user 8 then answers status 0.
TEST_F(WebServicesTest, ExchangesAnswerStatusAndMessageAndFollowInTheRecords) {
    Start();
    struct Case {
        const char* path;
        httplib::Params form;
        int status;
    } cases[] = {
        {"/web/exchange/addpack", {{"UserId", "7"}, {"PackId", "12"}, {"Count", "1"}}, 1},
        {"/web/exchange/addcoupon", {{"UserId", "7"}, {"CouponId", "12"}, {"Count", "1"}}, 1},
        {"/web/exchange/addcoupon",
         {{"UserId", "8"}, {"CouponId", "12"}, {"Count", "1"}},
         0},                                                                                // out of stock
        {"/web/exchange/addpack", {{"UserId", "7"}, {"PackId", "99"}, {"Count", "1"}}, 0},  // no such pack
    };
    for (const Case& c : cases) {
        const json answer = Post(c.path, c.form);
        ASSERT_TRUE(answer.is_object()) << c.path;
        EXPECT_EQ(answer.value("status", -1), c.status) << c.path << " " << answer.dump();
        EXPECT_TRUE(answer["message"].is_string()) << c.path;
    }
    // One record from the sample and two from the successful exchanges make 3. New ones are
    // appended, so the sample's stays at index 0, the pack is at 1 and the coupon at 2.
    const json records = Post("/web/exchange/recordslist", {{"UserId", "7"}});
    ASSERT_EQ(records["data"].size(), 3u) << records.dump();
    EXPECT_EQ(records["data"][1]["kind"], "pack");
    EXPECT_EQ(records["data"][2]["kind"], "coupon");
    // User 8's refused exchange leaves no record.
    EXPECT_EQ(Post("/web/exchange/recordslist", {{"UserId", "8"}})["data"], json::array());

    // A form without PackId is answered with HTTP 400, and its body still carries status 0 for a
    // client that reads just the JSON.
    auto refused = Client().Post("/web/exchange/addpack", httplib::Params{{"UserId", "7"}, {"Count", "1"}});
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(Json(refused).value("status", -1), 0);
}

// The same question is asked before and after saving, so the change from false to true comes from
// the posted address. The saved fields come back under lower-case names, such as "mobile" for
// "Mobile".
TEST_F(WebServicesTest, ASavedPostalAddressExists) {
    Start();
    EXPECT_EQ(Post("/web/exchange/isexist", {{"UserId", "7"}})["isexist"], false);
    const json saved = Post("/web/exchange/subpostal", {{"UserId", "7"},
                                                        {"Name", "张三"},
                                                        {"Mobile", "13800000000"},
                                                        {"Area", "广东 深圳"},
                                                        {"Address", "科技园"}});
    EXPECT_EQ(saved["status"], 1);
    const json exists = Post("/web/exchange/isexist", {{"UserId", "7"}});
    EXPECT_EQ(exists["isexist"], true);
    EXPECT_EQ(exists["data"]["mobile"], "13800000000");
    // Both sample products are listed although they have the same id.
    EXPECT_EQ(Json(Client().Get("/web/exchange/mall"))["data"].size(), 2u);
    EXPECT_EQ(Json(Client().Get("/web/exchange/typelist"))["data"][0]["name"], "礼包");
}

// The web service's control routes: every request recorded with its path and fields, and the
// switches that make an answer fail, not JSON, short of its key field, or late.
TEST_F(WebServicesTest, WebRequestsAreRecordedAndFaultSwitchesChangeTheirAnswers) {
    Start();
    auto cli = Client();
    // Three refusals: a path with a leading slash, a misspelt key, and a list whose second item
    // has a delay of 600001. The last one shows that a list is taken whole or not at all, as its
    // valid first item is not set either.
    for (const char* bad :
         {R"({"path": "/notice/popup", "fail": 1})", R"({"path": "notice/popup", "fial": 1})",
          R"([{"path": "notice/popup", "fail": 1}, {"path": "x", "delayMs": 600001}])"}) {
        EXPECT_EQ(cli.Post("/_webfaults", bad, "application/json")->status, 400) << bad;
        EXPECT_EQ(Json(cli.Get("/_webfaults")), json::object()) << bad << ": nothing was set";
    }
    // Paths are given without the leading "/web/". The values of "fail", "notJson" and
    // "missingField" count the answers to spoil, whereas "delayMs" is a duration that stays in
    // force.
    const auto set = cli.Post("/_webfaults",
                              R"([{"path": "notice/popup", "fail": 1, "notJson": 1, "missingField": 1},
                                  {"path": "exchange/addpack", "missingField": 1},
                                  {"path": "notice/rolling", "delayMs": 300}])",
                              "application/json");
    ASSERT_EQ(set->status, 200) << set->body;

    // The three popup switches are spent one per request in a fixed order: first the 500, then a
    // 200 whose body is not JSON, then the answer without its key field. A fourth request gets the
    // plain answer.
    EXPECT_EQ(cli.Get("/web/notice/popup")->status, 500);
    const auto html = cli.Get("/web/notice/popup");
    EXPECT_EQ(html->status, 200);
    EXPECT_TRUE(Json(html).is_discarded()) << html->body;
    EXPECT_EQ(Json(cli.Get("/web/notice/popup")), json::parse(R"([{"id": 1, "title": "欢迎"}])"))
        << "each object without \"content\" (it has none)";
    EXPECT_EQ(Json(cli.Get("/web/notice/popup")), json::parse(R"([{"id": 1, "title": "欢迎"}])"))
        << "the switches are used up";
    // For an exchange the key field is "status". The rest of the answer, such as the message,
    // stays.
    const json noStatus = Post("/web/exchange/addpack", {{"UserId", "7"}, {"PackId", "12"}, {"Count", "1"}});
    EXPECT_FALSE(noStatus.contains("status")) << noStatus.dump();
    EXPECT_EQ(noStatus["message"], "兑换成功");
    // Taken from the steady clock, so a change of the system time cannot affect the measured
    // delay.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Json(cli.Get("/web/notice/rolling"))[0]["n_content"], "第一条");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    // The paths whose counts are used up are gone from the list, which leaves notice/rolling.
    EXPECT_EQ(Json(cli.Get("/_webfaults")).size(), 1u) << "the delay stays until set to 0";

    // Four popup requests, one addpack and one rolling make 6, oldest first, so the last two are
    // at 4 and 5. Calls to the control routes are not recorded.
    const json requests = Json(cli.Get("/_webrequests"));
    ASSERT_EQ(requests.size(), 6u) << requests.dump();
    EXPECT_EQ(requests[4], json::parse(R"({"method": "POST", "path": "exchange/addpack",
                                           "fields": {"UserId": "7", "PackId": "12", "Count": "1"}})"));
    EXPECT_EQ(requests[5], json::parse(R"({"method": "GET", "path": "notice/rolling", "fields": {}})"));
    // Both deletes answer with the state after clearing: an empty list for requests and an empty
    // object for faults.
    EXPECT_EQ(Json(cli.Delete("/_webrequests")), json::array());
    EXPECT_EQ(Json(cli.Delete("/_webfaults")), json::object());
}

TEST_F(WebServicesTest, PayDataAnswersTheKeyInsideANestedDataText) {
    Start();
    auto cli = Client();
    auto res = cli.Get(
        "/client/ezPayGetData?txn_id=T%2042&amount=9.99&productinfo=gold&firstname=a&email=e&phone=1"
        "&surl=s&furl=f&udf1=&udf2=&udf3=&udf4=&udf5=&udf6=&udf7=&sub_merchant_id=m&type=1");
    // The answer holds JSON inside JSON: the outer "data" is a string that has to be parsed a
    // second time to reach the key. The transaction id T%2042 is decoded to "T 42" on the way.
    const json outer = Json(res);
    ASSERT_TRUE(outer["data"].is_string()) << res->body;
    const json inner = json::parse(outer["data"].get<std::string>(), nullptr, false);
    EXPECT_EQ(inner["data"], "devkey-T 42");
    // Without the transaction id and the other fields the request is refused.
    EXPECT_EQ(cli.Get("/client/ezPayGetData?amount=1")->status, 400);
}

// Loads the real sample file, whose path comes from a build macro, so an edit that breaks it fails
// here. The three lists checked must also hold something.
TEST(SampleDataTest, TheShippedFileLoads) {
    std::string error;
    const auto data = SampleData::Load(CARDSALON_DEVSERVER_SAMPLE_DATA, &error);
    ASSERT_TRUE(data) << error;
    EXPECT_FALSE(data->products.empty());
    EXPECT_FALSE(data->rollingNotices.empty());
    EXPECT_FALSE(data->popupNotices.empty());
}

// Each text has one fault, and the message must name the part at fault. Two packs with id 1 are
// refused, whereas a pack and a coupon may share an id, as kSample does. A user id given as text
// is refused as well.
TEST(SampleDataTest, RefusesDataTheClientCouldNotUse) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"[1, 2]", "not a JSON object"},
        {R"({"notices": {"rolling": [{"text": "x"}]}})", "n_content"},
        {R"({"notices": {"popup": {"id": 1}}})", "notices.popup"},
        {R"({"exchange": {"products": [{"id": 1, "kind": "gift", "name": "x"}]}})", "kind"},
        {R"({"exchange": {"products": [{"id": 1, "kind": "pack", "name": "x"},
                                       {"id": 1, "kind": "pack", "name": "y"}]}})",
         "two pack products"},
        {R"({"exchange": {"products": [{"id": 1, "kind": "pack", "name": "x", "stock": -1}]}})", "stock"},
        {R"({"exchange": {"records": [{"userId": "7"}]}})", "userId"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(SampleData::Parse(c.text, &error)) << c.text;
        EXPECT_THAT(error, HasSubstr(c.says)) << c.text;
    }
}

TEST_F(WebServicesTest, CreateRefusesOptionsItCannotServe) {
    struct Case {
        // A plain function pointer is enough, as the lambdas capture nothing and get the scratch
        // folder as an argument.
        void (*change)(DevHttpOptions&, const std::filesystem::path& scratch);
        const char* says;
    } cases[] = {
        {[](DevHttpOptions& o, const auto&) { o.contentBase = "content/"; }, "content base"},
        {[](DevHttpOptions& o, const auto&) { o.webBase = "/a/../"; }, "web base"},
        {[](DevHttpOptions& o, const auto&) { o.contentAddress = "http://cdn/x"; }, "end with '/'"},
        {[](DevHttpOptions& o, const auto& s) { o.contentFolder = s / "none"; }, "not a directory"},
        {[](DevHttpOptions& o, const auto& s) { o.sampleData = s / "none.json"; }, "none.json"},
        {[](DevHttpOptions& o, const auto& s) { o.logDatabase = (s / "no" / "dir" / "x.db").string(); },
         "x.db"},
    };
    for (const Case& c : cases) {
        // Works on a copy, so the fault of one case does not carry over into the next and each
        // message can be tied to a single option.
        DevHttpOptions o = options;
        c.change(o, scratch);
        std::string error;
        EXPECT_FALSE(DevHttpServer::Create(o, &error)) << c.says;
        EXPECT_THAT(error, HasSubstr(c.says));
    }
}

}  // namespace
}  // namespace cs::devserver::test
