/*
 * Drives the dev server over real HTTP and checks what its content and control routes answer. A
 * test sets the options it needs, calls Start(), puts files into the served folder and compares
 * the answers with those files. Faults are armed per file name, either directly through Faults()
 * or as JSON posted to /_faults, and the counted ones are used up by the requests that follow, so
 * the order of requests within a test matters. The server's own statistics then confirm which
 * requests arrived and what was sent.
 */
#include <ifaddrs.h>
#include <netinet/in.h>

#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devserver/ContentServer.h"
#include "devserver/HttpHelpers.h"
#include "tools/devserver/DevServerFixture.h"

namespace cs::devserver::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class ContentServerTest : public DevServerTest {
protected:
    // Reaches the switches inside the running server, so a test can arm a fault without going
    // through the control route.
    ContentFaults& Faults() { return server->Content().Faults(); }
};

TEST_F(ContentServerTest, ServesTheFileFreshPerRequestWhateverTheQuery) {
    Start();
    WriteFile(folder / "version_info", "login,abc,8,1,10\n");
    auto cli = Client();
    auto first = cli.Get("/content/version_info?rid=1234567890");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "login,abc,8,1,10\n");
    // Sixteen characters and the newline: the file goes out byte for byte, line end included.
    EXPECT_EQ(first->get_header_value("Content-Length"), "17");

    // The text and its length both change, so an answer kept from the first request would show at
    // once.
    WriteFile(folder / "version_info", "changed");
    auto second = cli.Get("/content/version_info?version=3");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, "changed") << "the file is read again for every request";
}

// Small answers on a kept-alive connection go out at once: with Nagle's
// algorithm on, each answer after the first waits about 40 ms for the
// client's delayed acknowledgement, 360 ms or more for these ten.
TEST_F(ContentServerTest, SmallAnswersOnAKeptAliveConnectionDoNotWait) {
    Start();
    WriteFile(folder / "small_xor_varek", std::string(300, 's'));
    auto cli = Client();
    cli.set_keep_alive(true);
    // This first request opens the connection, which keeps the cost of connecting out of the
    // measured time.
    ASSERT_TRUE(cli.Get("/content/small_xor_varek"));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        auto res = cli.Get("/content/small_xor_varek?version=" + std::to_string(i));
        ASSERT_TRUE(res);
        ASSERT_EQ(res->body.size(), 300u);
    }
    // The limit lies between the two outcomes: ten prompt loopback answers take far less, ten
    // delayed ones at least 360 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
}

// Ranges as a resuming client asks for them, the ETag that guards them, the switches that ignore
// them or change the ETag, and every request listed with what was sent.
TEST_F(ContentServerTest, AnswersRangesGuardedByItsETag) {
    Start();
    WriteFile(folder / "r_xor_varek", "0123456789");
    auto cli = Client();
    const auto whole = cli.Get("/content/r_xor_varek");
    ASSERT_TRUE(whole);
    const std::string etag = whole->get_header_value("ETag");
    // The tag must be a quoted string with something inside. A weak tag, which starts with W/,
    // fails here, and If-Range accepts only strong ones.
    ASSERT_TRUE(etag.size() > 2 && etag.front() == '"' && etag.back() == '"') << etag;
    struct Case {
        const char* what;
        httplib::Headers headers;
        std::function<void()> before;
        int status;
        std::string body, contentRange;
    } cases[] = {
        {"the rest", {{"Range", "bytes=4-"}, {"If-Range", etag}}, nullptr, 206, "456789", "bytes 4-9/10"},
        {"a closed range", {{"Range", "bytes=2-3"}}, nullptr, 206, "23", "bytes 2-3/10"},
        {"past the end", {{"Range", "bytes=10-"}, {"If-Range", etag}}, nullptr, 416, "", "bytes */10"},
        {"another version's ETag", {{"Range", "bytes=4-"}, {"If-Range", "\"old\""}}, nullptr, 200, "0123456789", ""},
        {"several ranges", {{"Range", "bytes=0-1,4-5"}}, nullptr, 200, "0123456789", ""},
        {"ranges ignored", {{"Range", "bytes=4-"}, {"If-Range", etag}},
         [&] { Faults().IgnoreRangeNext("r_xor_varek", 1); }, 200, "0123456789", ""},
        {"a cut range", {{"Range", "bytes=4-"}}, [&] { Faults().CutNext("r_xor_varek", 2); }, -1, "", ""},
        {"a new ETag", {{"Range", "bytes=4-"}, {"If-Range", etag}},
         [&] { Faults().NewEtagNext("r_xor_varek", 1); }, 200, "0123456789", ""},
    };
    // The cases run in order and make one request each. A fault armed by `before` is therefore
    // spent on its own case, and a case's place in the table gives its place in the request list
    // checked below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) c.before();
        const auto res = Client().Get("/content/r_xor_varek", c.headers);
        // A negative status marks the cut answer. The client may report an error or a short body,
        // and both pass; only the full 6 bytes of "456789" would be wrong.
        if (c.status < 0) {
            EXPECT_FALSE(res && res->body.size() == 6) << "the cut answer never arrives whole";
            continue;
        }
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body, c.body);
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
    }
    // The fault was armed for one request, yet the tag it brought in outlasts it: a client still
    // holding the old tag has to load the whole file again.
    EXPECT_NE(Client().Get("/content/r_xor_varek")->get_header_value("ETag"), etag) << "the new ETag stays";
    const auto requests = server->Content().Stats().Requests();
    // One whole download, eight cases and the ETag check above make ten. Entry 0 is the whole
    // download, so case n of the table, counted from 0, is entry n + 1.
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_EQ(requests[1].range, "bytes=4-");
    EXPECT_EQ(requests[1].ifRange, etag);
    EXPECT_EQ(requests[1].status, 206);
    EXPECT_EQ(requests[1].sent, 6);
    EXPECT_EQ(requests[7].sent, 2) << "the cut range sent its first 2 bytes";
    const nlohmann::json listed = nlohmann::json::parse(cli.Get("/_requests")->body);
    // Still ten: asking for the list does not add to it. Entry 3 is the case past the end, hence
    // its 416.
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed[3]["status"], 416);
}

// Covers parent steps, separators and a backslash both plain and percent-encoded, an empty name, a
// symbolic link, a missing file and a zero byte. The nested file and the link's target do exist,
// so their 404 comes from the rule about names and not from a file that is absent.
TEST_F(ContentServerTest, RefusesEveryPathThatIsNotAPlainNameOfTheFolder) {
    WriteFile(scratch / "secret", "outside");
    std::filesystem::create_directories(folder / "a");
    WriteFile(folder / "a" / "b", "nested");
    std::filesystem::create_symlink(scratch / "secret", folder / "link");
    Start();
    auto cli = Client();
    for (const char* path :
         {"/content/../secret", "/content/%2e%2e%2fsecret", "/content/..", "/content/a/b", "/content/a%2Fb",
          "/content/a%5Cb", "/content/", "/content/link", "/content/missing", "/content/%00"}) {
        auto res = cli.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        // The status alone would not show a 404 whose body still carries the outside file's text.
        EXPECT_EQ(res->body.find("outside"), std::string::npos) << path;
    }
}

TEST_F(ContentServerTest, FailsTheNextRequestsThenServes) {
    Start();
    WriteFile(folder / "lobby_xor_varek", "bundle");
    Faults().FailNext("lobby_xor_varek", 2);
    auto cli = Client();
    std::vector<int> statuses;
    for (int i = 0; i < 3; ++i) statuses.push_back(cli.Get("/content/lobby_xor_varek")->status);
    EXPECT_THAT(statuses, ElementsAre(500, 500, 200));
    // Requests answered with 500 count like the served one.
    EXPECT_EQ(server->Content().Stats().Count("lobby_xor_varek"), 3);
}

// A cut answer has to look like a connection lost midway: the header promises 16 bytes, 5 arrive,
// and the client can tell that the body is short.
TEST_F(ContentServerTest, CutDeclaresTheWholeLengthAndClosesAfterKBytes) {
    Start();
    const std::string bytes = "0123456789abcdef";
    WriteFile(folder / "big_xor_varek", bytes);
    Faults().CutNext("big_xor_varek", 5);
    auto cli = Client();

    std::string received;
    std::string length;
    // The two receivers save the header and the bytes as they come in, because the call itself
    // ends in an error. Returning true lets the transfer go on.
    auto cut = cli.Get(
        "/content/big_xor_varek",
        [&](const httplib::Response& res) {
            length = res.get_header_value("Content-Length");
            return true;
        },
        [&](const char* data, size_t size) {
            received.append(data, size);
            return true;
        });
    EXPECT_FALSE(cut) << "a short body is a transfer error for the client";
    EXPECT_EQ(length, "16");
    EXPECT_EQ(received, "01234");

    auto next = cli.Get("/content/big_xor_varek");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, bytes) << "only the next request is cut";
}

// A corrupted answer keeps status 200, so a client can notice the damage only by checking the
// content.
TEST_F(ContentServerTest, CorruptedBytesDifferFromTheFile) {
    Start();
    auto cli = Client();
    for (const std::string bytes : {"scrambled bundle", ""}) {
        WriteFile(folder / "file", bytes);
        Faults().CorruptNext("file", 1);
        auto bad = cli.Get("/content/file");
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 200);
        EXPECT_NE(bad->body, bytes);
        // A file with bytes keeps its length when corrupted. An empty one has no byte to alter, so
        // its answer can differ only by gaining some, and the length is not compared.
        if (!bytes.empty()) {
            EXPECT_EQ(bad->body.size(), bytes.size());
        }
        // The single corruption is spent, so the same file arrives intact and the next round
        // starts clean.
        EXPECT_EQ(cli.Get("/content/file")->body, bytes);
    }
}

TEST_F(ContentServerTest, DelaysAnswersAndStopsWithoutWaitingForThem) {
    Start();
    WriteFile(folder / "slow", "x");
    Faults().Delay("slow", 300ms);
    auto cli = Client();
    // The clock starts before the request is sent, so the measured time holds the whole delay.
    const auto begin = std::chrono::steady_clock::now();
    auto res = cli.Get("/content/slow");
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 300ms);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "x");

    // Replaces the 300 ms delay. At 60 s the pending request cannot finish by itself before the
    // server is stopped.
    Faults().Delay("slow", 60s);
    // Runs on another thread with its own client. The loop below waits for a count of 2, the first
    // request and this one, so Stop() is called only once the server has the request in hand.
    auto pending = std::async(std::launch::async, [this] { return Client().Get("/content/slow"); });
    while (server->Content().Stats().Count("slow") < 2) std::this_thread::sleep_for(5ms);
    const auto stopBegin = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopBegin, 5s);
    auto stopped = pending.get();
    // Stopping may close the connection without an answer or send a 503; the delayed file itself
    // must not come.
    EXPECT_TRUE(!stopped || stopped->status == 503);
}

TEST_F(ContentServerTest, ControlRouteSetsSwitchesOrRefusesTheWholeRequest) {
    Start();
    WriteFile(folder / "a", "aaaa");
    auto cli = Client();
    // Bad JSON, a missing name, a path as name, a negative or quoted count, too long a delay and
    // an unknown switch. In the last body the first entry is valid and the second is not, which
    // shows that a list is taken whole or not at all.
    const char* refused[] = {
        "not json",
        R"({"fail": 1})",
        R"({"name": "../a", "fail": 1})",
        R"({"name": "a", "fail": -1})",
        R"({"name": "a", "fail": "1"})",
        R"({"name": "a", "delayMs": 999999999})",
        R"({"name": "a", "explode": 1})",
        R"([{"name": "a", "fail": 1}, {"name": "b", "corrupt": true}])",
    };
    for (const char* body : refused) {
        auto res = cli.Post("/_faults", body, "application/json");
        ASSERT_TRUE(res) << body;
        EXPECT_EQ(res->status, 400) << body;
        // Checked after each body, so a switch set by a refused request is blamed on the right
        // one.
        EXPECT_EQ(Json(cli.Get("/_faults")), nlohmann::json::object()) << body << ": nothing was set";
    }

    // Two switches on one file are spent one after the other: the first request fails, the second
    // is corrupted, the third is normal. A cut of 0 bytes is a valid setting.
    auto set = cli.Post("/_faults", R"([{"name": "a", "fail": 1, "corrupt": 1}, {"name": "b", "cut": 0}])",
                        "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    EXPECT_EQ(cli.Get("/content/a")->status, 500);
    EXPECT_NE(cli.Get("/content/a")->body, "aaaa") << "the failure used up no corruption";
    EXPECT_EQ(cli.Get("/content/a")->body, "aaaa");

    cli.Post("/_faults", R"({"name": "a", "fail": 5})", "application/json");
    // Four or more failures would still be due here, so a 200 on the next request means that the
    // delete cleared them.
    EXPECT_EQ(cli.Delete("/_faults")->status, 200);
    EXPECT_EQ(cli.Get("/content/a")->status, 200);
}

// A body nested deeper than the parser's limit is refused before it is
// built: a deep one used to overflow the stack and crash the server.
TEST_F(ContentServerTest, ControlRouteRefusesJsonNestedTooDeeply) {
    Start();
    auto cli = Client();
    // Repeats `open`, puts a 1 in the middle and repeats `close`. An empty `close` leaves a body
    // that never ends its brackets, which must be refused for its depth before its end is missed.
    auto nested = [](size_t depth, const char* open, const char* close) {
        std::string body;
        for (size_t i = 0; i < depth; ++i) body += open;
        body += "1";
        for (size_t i = 0; i < depth; ++i) body += close;
        return body;
    };
    // The first two bodies sit on either side of the limit: kMaxJsonDepth levels are still parsed,
    // one more is not.
    const struct {
        std::string body;
        bool tooDeep;
    } cases[] = {
        {nested(kMaxJsonDepth, "[", "]"), false}, {nested(kMaxJsonDepth + 1, "[", "]"), true},
        {nested(100000, "[", "]"), true},         {nested(100000, R"({"a":)", "}"), true},
        {nested(100000, "[", ""), true},
    };
    for (const auto& c : cases) {
        auto res = cli.Post("/_faults", c.body, "application/json");
        ASSERT_TRUE(res) << "the server is still up";
        // A body within the limit is refused too, since nested arrays around a 1 name no switch.
        // The status is the same for all, and only the error text tells the two reasons apart.
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(Json(res)["error"] == "the body is nested too deeply", c.tooDeep) << res->body;
    }
    EXPECT_EQ(cli.Get("/_stats")->status, 200);
}

// A web page in a browser may send a "simple" cross-origin request (a form
// or text/plain post) without asking first: control routes take JSON only
// and refuse any request that names an origin, so no page can steer them.
TEST_F(ContentServerTest, ControlRoutesRefuseBrowserRequests) {
    Start();
    WriteFile(folder / "a", "aaaa");
    auto cli = Client();
    const std::string body = R"({"name": "a", "fail": 1})";
    const httplib::Headers fromPage{{"Origin", "http://evil.example"}};
    // A wrong or absent content type is expected to give 415, an Origin header 403 even when the
    // body is proper JSON.
    struct Case {
        const char* name;
        std::function<httplib::Result()> send;
        int status;
    };
    const Case cases[] = {
        {"text/plain post", [&] { return cli.Post("/_faults", body, "text/plain"); }, 415},
        {"form post", [&] { return cli.Post("/_faults", body, "application/x-www-form-urlencoded"); }, 415},
        {"post without a type", [&] { return cli.Post("/_faults", httplib::Headers{}, body, ""); }, 415},
        {"JSON from a page", [&] { return cli.Post("/_faults", fromPage, body, "application/json"); }, 403},
        {"stats from a page", [&] { return cli.Get("/_stats", fromPage); }, 403},
        {"delete from a page", [&] { return cli.Delete("/_stats", fromPage); }, 403},
        {"opaque origin",
         [&] {
             // Browsers send the word null as the origin of a page that has none of its own, such
             // as a sandboxed frame. The header is present, so it is refused like any other
             // origin.
             return cli.Post("/_faults", {{"Origin", "null"}}, body, "application/json");
         },
         403},
    };
    for (const Case& c : cases) {
        auto res = c.send();
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, c.status) << c.name;
        // Had the case armed its failure, this request would get a 500.
        EXPECT_EQ(cli.Get("/content/a")->status, 200) << c.name << ": nothing was set";
    }
    // The media type is matched without regard to case, and a parameter after it does no harm.
    auto res = cli.Post("/_faults", body, "Application/JSON; charset=utf-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The same body works when sent properly, so the refusals above were due to the type and the
    // origin alone.
    EXPECT_EQ(cli.Get("/content/a")->status, 500);
}

// The control route switches the served folder from the next request on, as a new content
// version is published; a body that names no existing folder changes nothing.
TEST_F(ContentServerTest, ContentRouteSwitchesTheServedFolder) {
    Start();
    const std::filesystem::path other = scratch / "published";
    std::filesystem::create_directories(other);
    WriteFile(folder / "version_info", "old");
    WriteFile(other / "version_info", "new");
    auto cli = Client();
    EXPECT_EQ(Json(cli.Get("/_content"))["folder"], folder.string());
    // Not JSON, not an object, a folder that is no string, one that does not exist, and no folder
    // at all.
    for (const char* body :
         {"not json", "[]", R"({"folder": 3})", R"({"folder": "/no/such/folder"})", "{}"}) {
        auto res = cli.Post("/_content", body, "application/json");
        ASSERT_TRUE(res) << body;
        EXPECT_EQ(res->status, 400) << body;
    }
    EXPECT_EQ(cli.Get("/content/version_info")->body, "old");
    // Building the body as JSON escapes whatever characters the scratch path contains.
    auto set = cli.Post("/_content", nlohmann::json{{"folder", other.string()}}.dump(), "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    EXPECT_EQ(cli.Get("/content/version_info")->body, "new");
    EXPECT_EQ(Json(cli.Get("/_content"))["folder"], other.string());
}

TEST_F(ContentServerTest, StatsCountRequestsPerFileInOrder) {
    Start();
    for (const char* name : {"version_info", "login", "order"}) WriteFile(folder / name, name);
    auto cli = Client();
    for (const char* name : {"version_info", "login", "version_info", "missing", "order"})
        cli.Get(std::string("/content/") + name + "?version=1");
    // A refused path leaves no trace: it is in neither the order nor the counts below.
    cli.Get("/content/../login");

    EXPECT_THAT(server->Content().Stats().Order(),
                ElementsAre("version_info", "login", "version_info", "missing", "order"));
    // Names are counted without their query, and a missing file counts although it got a 404. The
    // key "order" is taken by the list, so the file of that name has no count of its own.
    const nlohmann::json stats = Json(cli.Get("/_stats"));
    EXPECT_EQ(stats, nlohmann::json::parse(R"({"version_info": 2, "login": 1, "missing": 1,
        "order": ["version_info", "login", "version_info", "missing", "order"]})"))
        << "a file named \"order\" shows only in the list";

    EXPECT_EQ(cli.Delete("/_stats")->status, 200);
    // The delete empties both the counts and the list, and the control requests themselves are not
    // recorded.
    EXPECT_EQ(Json(cli.Get("/_stats")), nlohmann::json::parse(R"({"order": []})"));
}

// The first IPv4 address of this machine that is not a loopback address.
std::string OutsideAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* it = list; it && found.empty(); it = it->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr, text, sizeof text);
        // The whole 127 block is loopback, not just 127.0.0.1.
        if (!std::string(text).starts_with("127.")) found = text;
    }
    // `found` holds its own copy of the text, so the list can be released here.
    freeifaddrs(list);
    return found;
}

TEST_F(ContentServerTest, ClientsOnOtherAddressesGetContentButNotTheControlRoutes) {
    const std::string outside = OutsideAddress();
    if (outside.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    // Listening on every interface makes the server reachable at the outside address; it has to be
    // set before Start().
    options.host = "0.0.0.0";
    Start();
    WriteFile(folder / "a", "aaaa");
    // A connection to the machine's own outside address also comes from that address, so the
    // server sees a client that is not on loopback.
    httplib::Client remote(outside, server->Port());
    EXPECT_EQ(remote.Get("/content/a")->body, "aaaa");
    EXPECT_EQ(remote.Get("/_stats")->status, 403);
    EXPECT_EQ(remote.Post("/_faults", R"({"name": "a", "fail": 1})", "application/json")->status, 403);
    EXPECT_EQ(remote.Post("/_content", R"({"folder": "/"})", "application/json")->status, 403);
    EXPECT_EQ(remote.Get("/content/a")->status, 200) << "the refused requests set nothing";
    EXPECT_EQ(Json(remote.Get("/client/getHotfix"))["Data"],
              "http://" + outside + ":" + std::to_string(server->Port()) + "/content/")
        << "the address the client reached, not 0.0.0.0";
    // The route does answer the fixture's own client, so the 403 above depends on where the
    // request came from.
    EXPECT_EQ(Client().Get("/_stats")->status, 200);
}

}  // namespace
}  // namespace cs::devserver::test
