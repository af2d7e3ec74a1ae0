// The dev server's live content (--watch): the source tree packed at start and again on a
// change, the packs counted by GET /_changes, at once or held until the next one.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hotfix/VersionManifest.h"
#include "tools/devserver/DevServerFixture.h"
#include "tools/pack/PackFixture.h"

namespace cs::devserver::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Watches a private copy of the sample source, so a test can change or break its files without
// harming the sample. What the packs produce is read from the served `folder`.
class ContentWatchTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        source = scratch / "source";
        std::filesystem::copy(cs::test::SampleContent(), source, std::filesystem::copy_options::recursive);
        options.watchSource = source;
        // A short interval keeps the tests quick: a pause of 200 ms spans about ten looks at the
        // source.
        options.watchInterval = 20ms;
        options.watchLog = [](const std::string&) {};
    }

    // Makes a new client for each call, so a held poll on another thread does not block the test's
    // own requests.
    nlohmann::json Changes(const std::string& query = "") { return Json(Client().Get("/_changes" + query)); }
    // The polled answer once `done` holds for it; null after 10 s.
    nlohmann::json PollUntil(const std::function<bool(const nlohmann::json&)>& done) {
        // Only the start of a round is checked against the 10 s. A null result is not an object,
        // which is why callers test is_object() before reading fields.
        for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(20ms))
            if (nlohmann::json answer = Changes(); done(answer)) return answer;
        return nullptr;
    }
    // Reads the manifest from disk, not over HTTP. A package it does not list gives 0, which
    // differs from the 1 that a first pack is expected to give.
    int Version(const std::string& name) const {
        const VersionManifest manifest = VersionManifest::Parse(cs::test::ReadText(folder / "version_info"));
        for (const auto& entry : manifest.Entries())
            if (entry->fileName == name) return entry->version;
        return 0;
    }
    // The temporary stream closes at the end of the statement, so the text is in the file on
    // return.
    void Append(const std::string& file, const std::string& text) const {
        std::ofstream(source / file, std::ios::binary | std::ios::app) << text;
    }

    std::filesystem::path source;
};

TEST_F(ContentWatchTest, PacksAtStartAndAgainOnAChangeWhichAHeldPollReports) {
    Start();
    const nlohmann::json first = Changes();
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["generation"], 1) << "the pack at start";
    EXPECT_EQ(first["watching"], true);
    EXPECT_EQ(first["error"], "");
    EXPECT_EQ(Version("lobbycode"), 1);
    EXPECT_EQ(Changes("?after=1&wait=0")["generation"], 1) << "no change: answered when the hold ends";

    // A poll held for the next pack, answered when a script of the source changes.
    std::future<nlohmann::json> held =
        std::async(std::launch::async, [&] { return Changes("?after=1&wait=10"); });
    // Still waiting after 200 ms shows that looks at an unchanged source do not release the poll.
    EXPECT_EQ(held.wait_for(200ms), std::future_status::timeout) << "held while nothing changes";
    Append("lobby/code/HotFix/Main.lua", "\n-- changed\n");
    ASSERT_EQ(held.wait_for(5s), std::future_status::ready);
    const nlohmann::json next = held.get();
    EXPECT_EQ(next["generation"], 2);
    // The server value belongs to the running server and not to the pack, so it stays the same
    // from one generation to the next.
    EXPECT_EQ(next["server"], first["server"]);
    EXPECT_EQ(Version("lobbycode"), 2) << "the changed package";
    EXPECT_EQ(Version("login"), 1) << "the others as they were";

    // Touching a file without changing what is served is no new generation.
    std::filesystem::last_write_time(source / "lobby/code/HotFix/Config.lua",
                                     std::filesystem::file_time_type::clock::now());
    // Leaves time for several looks at the source, so that a wrong new generation would have
    // appeared by now.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Changes()["generation"], 2);

    // Stopping answers a held poll at once.
    std::future<nlohmann::json> stopped =
        std::async(std::launch::async, [&] { return Changes("?after=2&wait=30"); });
    // Gives the poll time to reach the server, so that Stop() meets a request already held.
    std::this_thread::sleep_for(100ms);
    const auto before = std::chrono::steady_clock::now();
    server->Stop();
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    // Far below the 30 s asked for, so the stop ended the hold and not the wait running out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

TEST_F(ContentWatchTest, ARefusedPackKeepsTheServedContentAndIsReported) {
    Start();
    const std::string manifest = cs::test::ReadText(folder / "version_info");
    // A lone brace is broken JSON, so the pack has to fail on this file.
    std::ofstream(source / "lobby/panels/login/bundle.json", std::ios::trunc) << "{";
    const nlohmann::json refused =
        PollUntil([](const nlohmann::json& a) { return a.value("error", "") != ""; });
    ASSERT_TRUE(refused.is_object()) << "the refused pack is not reported";
    EXPECT_THAT(refused["error"].get<std::string>(), HasSubstr("bundle.json"));
    // A failed pack does not count as a generation; clients see the error but no new content.
    EXPECT_EQ(refused["generation"], 1);
    EXPECT_EQ(cs::test::ReadText(folder / "version_info"), manifest) << "nothing served changed";

    // Mended, the next pack serves it.
    std::filesystem::copy_file(cs::test::SampleContent() / "lobby/panels/login/bundle.json",
                               source / "lobby/panels/login/bundle.json",
                               std::filesystem::copy_options::overwrite_existing);
    // Mending the file only brings back what generation 1 already serves, which is no new
    // generation. The changed script makes the next pack differ, so generation 2 is sure to come.
    Append("lobby/code/HotFix/Main.lua", "\n-- changed\n");
    const nlohmann::json mended =
        PollUntil([](const nlohmann::json& a) { return a.value("generation", 0) == 2; });
    ASSERT_TRUE(mended.is_object());
    EXPECT_EQ(mended["error"], "");
}

TEST_F(ContentWatchTest, BadPollsAreRefusedAndAServerThatWatchesNothingSaysSo) {
    Start();
    // A generation that is no number, and waits that are too long, negative or fractional.
    for (const char* query : {"?after=x", "?after=1&wait=61", "?wait=-1", "?after=1&wait=1.5"}) {
        const httplib::Result res = Client().Get(std::string("/_changes") + query);
        ASSERT_TRUE(res) << query;
        EXPECT_EQ(res->status, 400) << query;
    }
    // The first server goes before the options change, and the next Start() brings up one without
    // a source to watch.
    server.reset();
    options.watchSource.reset();
    Start();
    // Generation 0 is also the current one, so a watching server would hold this poll. Without a
    // source no pack can ever come, and the answer must not wait the 30 s.
    const nlohmann::json unwatched = Changes("?after=0&wait=30");
    EXPECT_EQ(unwatched["watching"], false) << "answered at once";
    EXPECT_EQ(unwatched["generation"], 0);
}

}  // namespace
}  // namespace cs::devserver::test
