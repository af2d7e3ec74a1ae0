/*
 * Checks that error reports outlive a log service that is away or refuses them, first with the
 * whole client and then with a queue on its own. The client test logs errors towards a port nobody
 * listens on, restarts the client and then starts the service on that same port. The other tests
 * build a queue directly and call Pump() themselves while stepping. ScriptedService answers on
 * server threads, so the tests read what it received through methods that take its mutex.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/ErrorLogFixture.h"
#include "diagnostics/HttpLogQueue.h"
#include "engine/DataFolderNames.h"
#include "engine/Log.h"
#include "engine/ScriptPaths.h"
#include "schedule/LogCapture.h"
#include "support/Ports.h"

namespace cs::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class HttpLogQueueTest : public ErrorLogTest {
protected:
    std::string QueueFile() const { return dataDir + "/" + std::string(DataFolderNames::kErrorReportQueue); }

    // Equal text gives an equal form, which is what makes a second Send() raise the counter of a
    // waiting report instead of adding one.
    static HttpRequest::Fields Report(const std::string& text) {
        return {{"game_id", "108"}, {"game_version", "1.0"}, {"error_log", text}};
    }

    // Renders the reports in queue order as text and count, so "boom" waiting with counter 2
    // becomes "boom x2". A report without an error_log field adds no entry.
    std::vector<std::string> WaitingTexts(const HttpLogQueue& queue) {
        std::vector<std::string> texts;
        for (const auto& report : queue.Waiting())
            for (const auto& [name, value] : report.form)
                if (name == "error_log") texts.push_back(value + " x" + std::to_string(report.counter));
        return texts;
    }
};

// The log service is away while five errors are logged (error k k times);
// the client quits, starts again, and the service comes back: each report
// arrives once, with its count.
TEST_F(HttpLogQueueTest, ReportsLoggedWhileTheServiceIsAwayArriveAfterARestart) {
    // Nothing listens on this port yet, so posts fail; the number is kept because the service must
    // later come up at the address the waiting reports were queued for.
    const int port = UnusedLoopbackPort();
    serviceUrl = "http://127.0.0.1:" + std::to_string(port);
    MakeClient();
    // 1 + 2 + 3 + 4 + 5 = 15 writes of five different texts, which merge into five reports with
    // counters 1 to 5.
    for (int k = 1; k <= 5; ++k)
        for (int i = 0; i < k; ++i) Log::Write(LogType::Error, "error " + std::to_string(k), "at F()");
    StepUntilQuiet();
    const HttpLogQueue* queue = logger->ReportQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(logSystem->_gameID, "108");
    EXPECT_THAT(WaitingTexts(*queue), ElementsAre("error 1\r\nat F() x1", "error 2\r\nat F() x2", "error 3\r\nat F() x3",
                                                  "error 4\r\nat F() x4", "error 5\r\nat F() x5"));
    // Within a second the file holds it all, as a client that is killed now would leave it.
    Step(11);
    EXPECT_THAT(WaitingTexts(HttpLogQueue(QueueFile())), ElementsAre("error 1\r\nat F() x1", "error 2\r\nat F() x2",
                                                                     "error 3\r\nat F() x3", "error 4\r\nat F() x4",
                                                                     "error 5\r\nat F() x5"));

    RestartClient();
    ASSERT_EQ(logger->ReportQueue()->Waiting().size(), 5u) << "read back from the data folder";
    Step(5);  // the first attempt of the new run fails too
    StartServer(port);
    // Both ends are awaited: the service can have its fifth row while the last answer is still on
    // its way back to the queue.
    ASSERT_TRUE(StepUntil([&] { return logger->ReportQueue()->Waiting().empty() && ServiceRows().size() == 5; }));
    StepUntilQuiet();
    std::vector<std::string> arrived;
    for (const Row& row : ServiceRows()) arrived.push_back(row.errorLog + " x" + std::to_string(row.counter));
    EXPECT_THAT(arrived, ElementsAre("error 1\r\nat F() x1", "error 2\r\nat F() x2", "error 3\r\nat F() x3",
                                     "error 4\r\nat F() x4", "error 5\r\nat F() x5"));

    // The queue file is empty now, and the next run sends nothing again.
    RestartClient();
    EXPECT_TRUE(logger->ReportQueue()->Waiting().empty());
    Step(20);
    EXPECT_EQ(ServiceRows().size(), 5u);
    EXPECT_EQ(ServiceRows()[4].counter, 5);
}

// A loopback log service whose answers to "/log/api-submit" the test chooses.
class ScriptedService {
public:
    struct Reply {
        int status = 200;
        std::string retryAfter;
    };
    ScriptedService() {
        // Runs on a server thread, hence the lock. The form is stored before a reply is chosen, so
        // refused posts count in Posts() as well.
        _server.Post("/log/api-submit", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(_mutex);
            std::map<std::string, std::string> form;
            for (const auto& [name, value] : req.params) form[name] = value;
            forms.push_back(std::move(form));
            // The reply is copied before its entry is erased. With the script used up the answer
            // is a plain 200.
            const Reply reply = _replies.empty() ? Reply{} : _replies.front();
            if (!_replies.empty()) _replies.erase(_replies.begin());
            res.status = reply.status;
            if (!reply.retryAfter.empty()) res.set_header("Retry-After", reply.retryAfter);
            res.set_content("{}", "application/json");
        });
        _server.set_keep_alive_max_count(1);
        port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // Waits at most 2000 sleeps of 1 ms for the listening loop, so that stop() does not come
        // before it has begun.
        for (int i = 0; i < 2000 && !_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ScriptedService() {
        _server.stop();
        _thread.join();
    }
    void Then(std::vector<Reply> replies) {
        std::lock_guard lock(_mutex);
        _replies = std::move(replies);
    }
    size_t Posts() {
        std::lock_guard lock(_mutex);
        return forms.size();
    }
    // Needs at least one post, as back() of an empty vector is undefined. Returns a copy, so the
    // lock can go before the caller reads it.
    std::map<std::string, std::string> Last() {
        std::lock_guard lock(_mutex);
        return forms.back();
    }

    int port = 0;
    std::vector<std::map<std::string, std::string>> forms;

private:
    httplib::Server _server;
    std::thread _thread;
    std::mutex _mutex;
    std::vector<Reply> _replies;
};

// Without a Retry-After the wait doubles from 2 seconds: 4 after the second refusal and 8 after
// the third. The first refusal counts in that growth although its own wait of 5 came from the
// header.
TEST_F(HttpLogQueueTest, ARefusedReportWaitsAGrowingDelayOrTheServicesRetryAfter) {
    ScriptedService service;
    const std::string url = "http://127.0.0.1:" + std::to_string(service.port) + "/log/api-submit";
    HttpLogQueue queue(QueueFile(), RetryDelay::Policy{2.0, 60.0, 0.0});
    // Running() must be 0 as well, because the service counts a post before the queue has dealt
    // with the answer that sets the next delay.
    auto pumpUntilPosts = [&](size_t posts) {
        return StepUntil([&] {
            queue.Pump();
            return service.Posts() >= posts && queue.Running() == 0;
        });
    };
    LogCapture capture;
    service.Then({{503, "5"}, {500, ""}, {429, ""}, {200, ""}});
    queue.Send(url, Report("boom"), "error is :");
    ASSERT_TRUE(pumpUntilPosts(1));
    EXPECT_THAT(capture.Of(LogType::Log), ElementsAre(HasSubstr("error is :HTTP/1.1 503")));
    ASSERT_EQ(queue.Waiting().size(), 1u);
    EXPECT_NEAR(queue.SecondsToNextAttempt(), 5, 0.11) << "the service's Retry-After";
    queue.Send(url, Report("boom"), "error is :");  // waits behind, as the same report
    EXPECT_EQ(queue.Waiting()[0].counter, 2);

    // This local type hides the fixture's Step() up to the end of the test.
    struct Step {
        size_t posts;
        double wait;  // before the next attempt
    };
    for (const Step s : {Step{2, 4}, Step{3, 8}}) {
        ASSERT_TRUE(pumpUntilPosts(s.posts));
        EXPECT_NEAR(queue.SecondsToNextAttempt(), s.wait, 0.11) << s.posts;
        EXPECT_EQ(service.Last().at("repeat"), "2");
    }
    ASSERT_TRUE(pumpUntilPosts(4));
    EXPECT_TRUE(queue.Waiting().empty());
    EXPECT_EQ(service.Posts(), 4u) << "nothing is posted twice once it was taken";

    // A report the service refuses for good is dropped, so it blocks nothing.
    service.Then({{503, "1"}, {400, ""}, {200, ""}});
    queue.Send(url, Report("malformed"), "error is :");
    // The fifth post is answered 503, which leaves the report waiting for "next" to queue behind;
    // the sixth gets 400 and drops it, the seventh delivers "next".
    ASSERT_TRUE(pumpUntilPosts(5));
    queue.Send(url, Report("next"), "error is :");
    EXPECT_THAT(WaitingTexts(queue), ElementsAre("malformed x1", "next x1"));
    ASSERT_TRUE(pumpUntilPosts(7));
    EXPECT_THAT(capture.Of(LogType::Warning), Contains(HasSubstr("refused a waiting report")));
    EXPECT_TRUE(queue.Waiting().empty());
    EXPECT_EQ(service.Last().at("error_log"), "next");
    EXPECT_EQ(service.Last().count("repeat"), 0u) << "a single report carries no count";
}

TEST_F(HttpLogQueueTest, TheQueueIsBoundedAndItsFileIsTheClientsOwn) {
    const std::string url = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/log/api-submit";
    {
        HttpLogQueue queue(QueueFile());
        LogCapture capture;
        // The loop includes kCapacity, so one report more than fits is sent: r0 is pushed out, r1
        // moves to index 0 and r7 to index 6.
        for (size_t i = 0; i <= HttpLogQueue::kCapacity; ++i) queue.Send(url, Report("r" + std::to_string(i)), "");
        // Merges with the waiting r7. Were it queued as a new report, r1 would be pushed out too.
        queue.Send(url, Report("r7"), "");
        ASSERT_TRUE(StepUntil([&] {
            queue.Pump();
            return queue.Running() == 0;
        }));
        ASSERT_EQ(queue.Waiting().size(), HttpLogQueue::kCapacity);
        EXPECT_THAT(WaitingTexts(queue)[0], "r1 x1") << "the oldest went first";
        EXPECT_THAT(WaitingTexts(queue)[6], "r7 x2");
        EXPECT_THAT(capture.Of(LogType::Warning), Contains(HasSubstr("the queue is full")));
    }
    HttpLogQueue reread(QueueFile());
    EXPECT_EQ(reread.Waiting().size(), HttpLogQueue::kCapacity);
    EXPECT_EQ(reread.Waiting()[6].counter, 2);
    EXPECT_THROW(ScriptPaths::ResolveForWrite(QueueFile()), ScriptPathError) << "scripts cannot write it";
    for (const auto& entry : std::filesystem::directory_iterator(dataDir))
        EXPECT_FALSE(DataFolderNames::IsTemporaryName(entry.path().filename().string())) << entry.path();

    // A damaged file is set aside, not lost, and the queue starts empty.
    for (const std::string& damaged : std::vector<std::string>{"{\"version\": 1, \"reports\": [{\"url\": 3}", "[1, 2]", std::string(3, '\0')}) {
        // The temporary stream closes at the end of the statement, so the content is in the file
        // before the queue opens it. The cases are JSON cut short, an array at the top level, and
        // three zero bytes.
        std::ofstream(QueueFile(), std::ios::binary | std::ios::trunc) << damaged;
        HttpLogQueue queue(QueueFile());
        EXPECT_TRUE(queue.Waiting().empty());
        EXPECT_TRUE(std::filesystem::exists(QueueFile() + ".bad")) << damaged;
        std::filesystem::remove(QueueFile() + ".bad");
    }
    // Entries of the wrong shape are left out, the rest kept.
    std::ofstream(QueueFile(), std::ios::binary | std::ios::trunc)
        << R"({"version": 1, "reports": [{"url": "u", "counter": 0, "form": []},
              {"url": "u", "counter": 2, "form": [["error_log", 5]]},
              {"url": "u", "counter": 3, "form": [["error_log", "ok"]]}]})";
    HttpLogQueue partial(QueueFile());
    EXPECT_THAT(WaitingTexts(partial), ElementsAre("ok x3"));
}

}  // namespace
}  // namespace cs::test
