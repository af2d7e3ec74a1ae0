/*
 * Posts reports to the server's /log routes over HTTP and checks the entries that come back as
 * JSON. A test starts the server with Start(), sends forms built by Report() through Submit(), and
 * reads the result with Page() and Logs(), so the checks see what a client would see. The tests
 * share the fixture's options and server: options have to be filled in before Start(), which
 * brings the server up with them. Pages list the newest entry first, and the expected indexes rest
 * on that order.
 */
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/devserver/DevServerFixture.h"

namespace cs::devserver::test {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;

class LogServiceTest : public DevServerTest {
protected:
    // A report as the client's logger posts it.
    httplib::Params Report(const std::string& errorLog, const std::string& player = "alice",
                           const std::string& gameId = "108", const std::string& version = "1.0.3") {
        // The defaults give the same game, version and device on each call, so two reports with
        // equal text fall into one entry unless a test changes the game or the version on purpose.
        return {{"game_id", gameId},
                {"game_name", "lobby"},
                {"player_id", "10001"},
                {"player_name", player},
                {"error_log", errorLog},
                {"game_model", "Pixel 7"},
                {"system_version", "Android 14"},
                {"game_version", version}};
    }

    // Page numbers start at 1. The number goes out as form text, since the route takes a posted
    // form and not JSON.
    json Page(int page, const std::string& gameId = "108") {
        auto cli = Client();
        return Json(cli.Post("/log/get-content",
                             httplib::Params{{"pageCurrent", std::to_string(page)}, {"game_id", gameId}}));
    }

    // The "error_log" values of a page, in order.
    std::vector<std::string> Logs(const json& page) {
        std::vector<std::string> logs;
        for (const json& entry : page.at("data")) logs.push_back(entry.at("error_log"));
        return logs;
    }

    // Gives the new entry's id as text, or "" when the answer has no "id", so a refused report
    // shows up later as a failed check and not as an exception here.
    std::string Submit(const httplib::Params& report) {
        auto cli = Client();
        return Json(cli.Post("/log/api-submit", report)).value("id", "");
    }
};

TEST_F(LogServiceTest, RepeatsOfAReportAddToItsCounter) {
    Start();
    // Four posts make three entries: alice and bob share text, game and version and count as 2,
    // carol differs by version "dev", and dave by text.
    Submit(Report("NullReferenceException\r\n  at Lobby.Open()", "alice"));
    Submit(Report("NullReferenceException\r\n  at Lobby.Open()", "bob"));
    Submit(Report("NullReferenceException\r\n  at Lobby.Open()", "carol", "108", "dev"));
    Submit(Report("bad bytes \xff\xfe", "dave"));

    const json page = Page(1);
    // Stops the test on a wrong size, because the indexes below need all three elements to exist.
    // Newest first, they are dave's at 0, carol's at 1 and the repeated one at 2.
    ASSERT_EQ(page.at("data").size(), 3u) << page.dump();
    const json& repeated = page["data"][2];
    const std::set<std::string> keys = {"id",         "game_id",     "player_id",    "player_name",
                                        "game_model", "game_name",   "game_version", "system_version",
                                        "error_log",  "create_time", "is_solve",     "counter"};
    std::set<std::string> got;
    // Numbers such as the counter and the solved flag must also arrive as JSON strings, hence "2"
    // and "0" in the checks below.
    for (const auto& [key, value] : repeated.items()) {
        got.insert(key);
        EXPECT_TRUE(value.is_string()) << key << " is " << value.dump();
    }
    EXPECT_EQ(got, keys);
    EXPECT_EQ(repeated["counter"], "2");
    EXPECT_EQ(repeated["player_name"], "bob") << "the latest reporter";
    EXPECT_EQ(repeated["is_solve"], "0");
    EXPECT_EQ(page["data"][1]["counter"], "1") << "another version is another entry";
    // Each of the two invalid bytes turns into its own U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(page["data"][0]["error_log"], "bad bytes \xef\xbf\xbd\xef\xbf\xbd") << "text that is not UTF-8";
}

// A post may stand for several reports (the client's queue sends repeats that waited as one).
TEST_F(LogServiceTest, ARepeatCountAddsThatManyToTheCounter) {
    Start();
    httplib::Params first = Report("kept while away");
    // The first post counts as 3 and the plain one after it as 1, which gives 4.
    first.emplace("repeat", "3");
    Submit(first);
    Submit(Report("kept while away"));
    EXPECT_EQ(Page(1)["data"][0]["counter"], "4");
}

TEST_F(LogServiceTest, GetContentPagesNewestFirstPerGame) {
    // With two entries a page, five reports fill pages of 2, 2 and 1.
    options.logPageSize = 2;
    Start();
    for (const char* log : {"e1", "e2", "e3", "e4", "e5"}) Submit(Report(log));
    // Sent last, so it would head page 1 of game 108 if the pages were not kept apart by game.
    Submit(Report("other game", "alice", "7"));

    EXPECT_THAT(Logs(Page(1)), ElementsAre("e5", "e4"));
    EXPECT_THAT(Logs(Page(2)), ElementsAre("e3", "e2"));
    EXPECT_THAT(Logs(Page(3)), ElementsAre("e1"));
    EXPECT_EQ(Page(4)["data"], json::array()) << "past the last page: an empty list";
    EXPECT_THAT(Logs(Page(1, "7")), ElementsAre("other game"));
}

TEST_F(LogServiceTest, ChangeStatusAndDeleteActOnTheEntryId) {
    Start();
    const std::string first = Submit(Report("crash A"));
    // Same text as the first but in game 7, so it is an entry of its own with its own id. Mode 1
    // below has to reach it through the text.
    const std::string second = Submit(Report("crash A", "bob", "7"));
    const std::string third = Submit(Report("crash B"));
    auto cli = Client();

    EXPECT_EQ(cli.Post("/log/change-status", httplib::Params{{"id", third}, {"solve", "1"}})->status, 200);
    EXPECT_EQ(Page(1)["data"][0]["is_solve"], "1");
    EXPECT_EQ(Page(1)["data"][1]["is_solve"], "0") << "only that entry";
    cli.Post("/log/change-status", httplib::Params{{"id", third}, {"solve", "0"}});
    EXPECT_EQ(Page(1)["data"][0]["is_solve"], "0");

    // Mode 0 deletes the entry; mode 1 also every entry with the same text, in any game.
    auto deleted = Json(cli.Post("/log/delete", httplib::Params{{"mode", "0"}, {"id", third}, {"log", ""}}));
    EXPECT_EQ(deleted["deleted"], 1);
    EXPECT_THAT(Logs(Page(1)), ElementsAre("crash A"));
    // Removes two entries: the one named by id in game 108 and its twin in game 7.
    deleted =
        Json(cli.Post("/log/delete", httplib::Params{{"mode", "1"}, {"id", first}, {"log", "crash A"}}));
    EXPECT_EQ(deleted["deleted"], 2);
    EXPECT_EQ(Page(1, "7")["data"], json::array());
    // The twin went with the mode 1 delete, so its id is now unknown and answers 404.
    EXPECT_EQ(cli.Post("/log/delete", httplib::Params{{"mode", "0"}, {"id", second}, {"log", ""}})->status,
              404);
}

TEST_F(LogServiceTest, RefusesMalformedForms) {
    Start();
    const std::string id = Submit(Report("x"));
    // A form that cannot be read as asked answers 400, while a well-formed id that matches no
    // entry, such as 424242, answers 404. The 20-digit page number is too large for a 64-bit
    // integer, and "1x" and "2a" check that digits followed by other text are refused as a whole.
    struct Case {
        const char* path;
        httplib::Params form;
        int status;
    } cases[] = {
        {"/log/api-submit", {{"game_id", "108"}}, 400},
        {"/log/get-content", {{"pageCurrent", "0"}}, 400},
        {"/log/get-content", {{"pageCurrent", "-1"}}, 400},
        {"/log/get-content", {{"pageCurrent", "1x"}}, 400},
        {"/log/get-content", {{"pageCurrent", "99999999999999999999"}}, 400},
        {"/log/get-content", {}, 400},
        {"/log/change-status", {{"id", id}, {"solve", "yes"}}, 400},
        {"/log/change-status", {{"id", "abc"}, {"solve", "1"}}, 400},
        {"/log/change-status", {{"id", "424242"}, {"solve", "1"}}, 404},
        {"/log/delete", {{"mode", "2"}, {"id", id}, {"log", ""}}, 400},
        {"/log/delete", {{"mode", "0"}, {"log", ""}}, 400},
        {"/log/api-submit", {{"error_log", "x"}, {"repeat", "0"}}, 400},
        {"/log/api-submit", {{"error_log", "x"}, {"repeat", "1000001"}}, 400},
        {"/log/api-submit", {{"error_log", "x"}, {"repeat", "2a"}}, 400},
    };
    auto cli = Client();
    for (const Case& c : cases) {
        auto res = cli.Post(c.path, c.form);
        // A failed connection gives an empty result, which must not be dereferenced in the next
        // lines.
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path << " " << res->body;
        const json body = json::parse(res->body, nullptr, false);
        EXPECT_EQ(body.value("status", -1), 0) << c.path;
        EXPECT_TRUE(body.contains("message")) << c.path;
    }
    // The one entry left is the report submitted at the start. The two forms with a bad "repeat"
    // would have added a second.
    EXPECT_EQ(Page(1)["data"].size(), 1u) << "no refused form changed anything";
}

TEST_F(LogServiceTest, ADatabaseFileKeepsTheReportsAcrossRestarts) {
    // A database path in the scratch folder makes the reports outlive the server object.
    options.logDatabase = (scratch / "logs.db").string();
    Start();
    Submit(Report("kept"));
    Submit(Report("kept"));
    // Destroys the first server before the second opens the same file, so the counter of 2 read
    // afterwards comes from the file and not from memory.
    server.reset();

    Start();
    const json page = Page(1);
    ASSERT_EQ(page["data"].size(), 1u);
    EXPECT_EQ(page["data"][0]["counter"], "2");
    // The entry read from the file is still matched by later reports: the counter moves from 2 to
    // 3, with no second entry.
    Submit(Report("kept"));
    EXPECT_EQ(Page(1)["data"][0]["counter"], "3");
}

}  // namespace
}  // namespace cs::devserver::test
