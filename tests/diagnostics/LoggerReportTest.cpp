/*
 * Follows error reports from the log or a script call, through the logger and the HTTP client, to
 * a server that receives them. Most tests use a loopback server on its own thread that records
 * each form and its encoded size under a mutex; the last one uses the real dev server and reads
 * the report back. A request only progresses while frames are stepped, so a test sends, steps
 * until no request is active, and then looks at what arrived. The cases cover repeated exceptions,
 * the form's fields, transfer errors and cutting to the size limit.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devserver/DevHttpServer.h"
#include "diagnostics/Logger.h"
#include "diagnostics/LoggerFixture.h"
#include "engine/Device.h"
#include "engine/HttpClient.h"
#include "engine/Log.h"
#include "schedule/LogCapture.h"
#include "session/DataCenter.h"

namespace cs::test {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A loopback log service that keeps the forms posted to "/log/api-submit".
class LoggerReportTest : public LoggerTest {
protected:
    using Form = std::map<std::string, std::string>;

    // The version and the player live in shared singletons, so the version is saved here and put
    // back by the destructor, and the player is cleared at both ends.
    LoggerReportTest() : _previousVersion(DataCenter::GetIns()->Version) {
        DataCenter::PlayerData()->PlayerID = 0;
        DataCenter::PlayerData()->NikeName.clear();
        _server.Post("/log/api-submit", [this](const httplib::Request& req, httplib::Response& res) {
            Form form;
            for (const auto& [name, value] : req.params) form[name] = value;
            // The handler runs on a server thread while the test reads from its own. One lock
            // covers both pushes, so a form and its size keep the same index.
            std::lock_guard lock(_mutex);
            _forms.push_back(std::move(form));
            // This is the body as sent, still encoded, and that is the size the limit applies to.
            _bodySizes.push_back(req.body.size());
            res.set_content("ok", "text/plain");
        });
        _server.set_keep_alive_max_count(1);  // no idle connection for stop() to wait out
        // Binding before the thread starts means the port is known by the time a test builds its
        // URL.
        port = _server.bind_to_any_port("127.0.0.1");
        _serving = std::thread([this] { _server.listen_after_bind(); });
        // stop() before the loop runs would be lost, and join() would wait forever.
        for (int i = 0; i < 2000 && !_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoggerReportTest() override {
        // Stopping ends the listen loop, which lets join() return. The join must come before the
        // members go, because destroying a thread that is still joinable terminates the program.
        _server.stop();
        _serving.join();
        DataCenter::PlayerData()->PlayerID = 0;
        DataCenter::PlayerData()->NikeName.clear();
        DataCenter::GetIns()->Version = _previousVersion;
    }

    // The address ends in a slash here and has none in the dev server test, so both spellings must
    // lead to the service.
    Logger& MakeReportingLogger() {
        Logger& logger = MakeLogger();
        logger._useBugHttpServer = true;
        logger._httpLogURL = fmt::format("http://127.0.0.1:{}/", port);
        return logger;
    }

    // Frames of 0.1 s with a short real pause between them, until no request is running.
    void StepUntilAnswered() {
        // Steps before it looks at the count, so there is at least one frame even when nothing is
        // active yet. The pauses add up to about one second before it gives up.
        for (int i = 0; i < 500; ++i) {
            Step();
            if (HttpClient::Instance().ActiveCount() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "requests still running";
    }

    // Returns a copy, so the caller can read it without the lock while the server keeps adding
    // forms.
    std::vector<Form> Forms() {
        std::lock_guard lock(_mutex);
        return _forms;
    }
    std::vector<size_t> BodySizes() {
        std::lock_guard lock(_mutex);
        return _bodySizes;
    }
    // Logs are in order of arrival. A form without "error_log" makes at() throw, which fails the
    // test.
    std::vector<std::string> ReportedLogs() {
        std::vector<std::string> logs;
        for (const Form& form : Forms()) logs.push_back(form.at("error_log"));
        return logs;
    }

    int port = 0;

private:
    std::string _previousVersion;
    httplib::Server _server;
    std::thread _serving;
    std::mutex _mutex;
    std::vector<Form> _forms;
    // Entry i is the encoded size of the form at _forms[i].
    std::vector<size_t> _bodySizes;
};

// Whether `text` is whole UTF-8: no character cut in two.
bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xE6, the first byte of "日", shifted right by 4 is 14,
        // so three bytes. A continuation byte in the lead position matches no case and gives 0.
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        // Catches a character cut off by the end of the text, as well as a bad lead byte.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Adds whole pieces only, so the result can run past `bytes`: seven-byte "at F() " for 51200 bytes
// gives 7315 pieces, 51205 bytes. An empty piece would never finish.
std::string Repeat(std::string_view piece, size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

// Must match the logger's marker byte for byte. It starts with its own line break, so a search for
// the first "\r\n" in a cut report finds the marker and not the separator before the stack.
constexpr std::string_view kCutMarker = "\r\n...(cut to fit the log service's limit)...";

TEST_F(LoggerReportTest, AnExceptionRepeatedInARowIsReportedFourTimes) {
    MakeReportingLogger();
    LogCapture capture;
    // Six equal exceptions in a row give four reports. "other" breaks the run, so the later "boom"
    // counts from the start again: 4 + 1 + 1 = 6 reports.
    for (int i = 0; i < 6; ++i) Log::Exception("boom", "at A()");
    Log::Exception("other", "at B()");
    Log::Exception("boom", "at A()");
    Log::Error("errors are not reported");
    StepUntilAnswered();
    EXPECT_THAT(ReportedLogs(), UnorderedElementsAre("boom\r\nat A()", "boom\r\nat A()", "boom\r\nat A()",
                                                     "boom\r\nat A()", "other\r\nat B()", "boom\r\nat A()"));
    // One warning per report sent, so the two suppressed repeats and the plain error add none.
    EXPECT_EQ(capture.Of(LogType::Warning).size(), 6u);
    EXPECT_THAT(capture.Of(LogType::Warning), Contains("SendHttpErrLog: other\r\nat B()"));
    EXPECT_THAT(capture.Of(LogType::Log), ElementsAre()) << "no transfer error";
}

TEST_F(LoggerReportTest, TheReportNamesThePlayerOrSaysNotLoggedIn) {
    Logger& logger = MakeReportingLogger();
    logger._gameName = "salon";
    DataCenter::GetIns()->Version = "1.2.3";
    // An exception with an empty stack still gets the separator, hence "while out\r\n" below. The
    // script's text is sent as it is.
    Log::Exception("while out", "");
    // Waiting here, before the player changes, also fixes the order: forms[0] is the report made
    // while logged out.
    StepUntilAnswered();
    DataCenter::PlayerData()->PlayerID = 42;
    DataCenter::PlayerData()->NikeName = "Ann";
    logger.AppSendHttpErrLog("from a script");
    StepUntilAnswered();

    const auto forms = Forms();
    ASSERT_EQ(forms.size(), 2u);
    const Form common{{"game_id", "108"},
                      {"game_name", "salon"},
                      {"game_model", Device::DeviceName()},
                      {"system_version", Device::OperatingSystem()},
                      {"game_version", "1.2.3"}};
    Form out = common;
    out.insert({{"player_id", "0"}, {"player_name", "未登录"}, {"error_log", "while out\r\n"}});
    Form in = common;
    in.insert({{"player_id", "42"}, {"player_name", "Ann"}, {"error_log", "from a script"}});
    // Whole maps are compared, so an extra field fails the test just as a missing one does.
    EXPECT_EQ(forms[0], out);
    EXPECT_EQ(forms[1], in);
}

TEST_F(LoggerReportTest, ATransferErrorIsWrittenToTheLog) {
    Logger& logger = MakeReportingLogger();
    logger._httpLogURL = "http://127.0.0.1:1";  // nothing listens there
    LogCapture capture;
    logger.SendHttpErrLog("lost");
    StepUntilAnswered();
    ASSERT_EQ(capture.Of(LogType::Log).size(), 1u);
    EXPECT_THAT(capture.Of(LogType::Log)[0], ::testing::StartsWith("error is :"));
    // Something must follow the prefix, so the log tells what went wrong.
    EXPECT_GT(capture.Of(LogType::Log)[0].size(), std::string("error is :").size());
}

// A report over the service's limit is cut so that the whole form fits
// (the service answers 413 otherwise and the report is lost): the message
// and the stack keep their start, each cut part ends with the marker, and no
// character is split.
TEST_F(LoggerReportTest, AReportOverTheLimitIsCutToFitKeepingTheStartOfMessageAndStack) {
    struct Case {
        const char* name;
        std::string message;
        std::string stack;  // empty: a script's report without one
        bool messageWhole;
        bool stackWhole;
    };
    // Together the cases cut both parts, only the stack or only the message. The Chinese ones show
    // that the encoded size counts: a three-byte character becomes three "%XX" groups, so a cut
    // measured on the raw text would still be too long.
    const Case cases[] = {
        {"both long", Repeat("message text ", 100 * 1024), Repeat("at Frame(a/b.lua:1) ", 20 * 1024), false,
         false},
        {"Chinese text, nine bytes a character once encoded", Repeat("日志消息", 30 * 1024),
         Repeat("堆栈 ", 30 * 1024), false, false},
        {"short message, long stack", "short", Repeat("at F() ", 50 * 1024), true, false},
        {"long message, short stack", Repeat("m", 50 * 1024), "at F()", false, true},
        {"no stack", Repeat("from a script ", 50 * 1024), "", false, true},
    };
    Logger& logger = MakeReportingLogger();
    EXPECT_EQ(logger._httpLogMaxBytes, 8192) << "the dev server's documented limit";
    for (const Case& c : cases) {  // one at a time: the answers may come in any order
        // Message and stack go in as one text, so the logger has to find the boundary between them
        // itself.
        logger.AppSendHttpErrLog(c.stack.empty() ? c.message : c.message + "\r\n" + c.stack);
        StepUntilAnswered();
    }

    // A part is whole, or a start of the original that ends with the marker.
    auto expectPart = [](const std::string& part, const std::string& original, bool whole) {
        if (whole) {
            EXPECT_EQ(part, original);
            return;
        }
        // Checked first because the subtraction below would wrap around for a part shorter than
        // the marker.
        ASSERT_TRUE(part.ends_with(kCutMarker)) << part.substr(0, 80);
        const std::string kept = part.substr(0, part.size() - kCutMarker.size());
        // Neither part may be squeezed down to little more than its marker.
        EXPECT_GT(kept.size(), 500u);
        EXPECT_TRUE(original.starts_with(kept));
    };
    const auto logs = ReportedLogs();
    const auto sizes = BodySizes();
    // Reports were sent one at a time, so equal counts mean that logs[i] and sizes[i] belong to
    // cases[i].
    ASSERT_EQ(logs.size(), std::size(cases)) << "every report arrived";
    for (size_t i = 0; i < logs.size(); ++i) {
        const Case& c = cases[i];
        const std::string& log = logs[i];
        SCOPED_TRACE(c.name);
        EXPECT_LE(sizes[i], 8192u);
        // With the check above, the body must be 7993 to 8192 bytes: it fits, yet little of the
        // allowed size is wasted.
        EXPECT_GT(sizes[i], 8192u - 200) << "the room is used";
        EXPECT_TRUE(IsUtf8(log));
        if (c.stack.empty()) {
            expectPart(log, c.message, c.messageWhole);
            continue;
        }
        // The separator follows the whole message or the marker of its cut.
        const size_t messageEnd =
            c.messageWhole ? c.message.size() : log.find(kCutMarker) + kCutMarker.size();
        // For the message "short" the separator is at offset 5 and the stack starts at 7. For a
        // cut message the first marker found is the message's own, since the stack's can only come
        // later.
        ASSERT_EQ(log.compare(messageEnd, 2, "\r\n"), 0);
        expectPart(log.substr(0, messageEnd), c.message, c.messageWhole);
        expectPart(log.substr(messageEnd + 2), c.stack, c.stackWhole);
    }
}

// The real dev server's log service stores a 100 KiB exception report (as
// its cut form) instead of refusing it.
class LoggerDevServerReportTest : public LoggerTest {};

// Takes the full path from Log::Exception to the server's storage. This fixture has no recording
// server, so it repeats the stepping loop itself.
TEST_F(LoggerDevServerReportTest, A100KiBReportIsStoredByTheDevServersLogService) {
    devserver::DevHttpOptions options;
    std::string error;
    auto server = devserver::DevHttpServer::Create(options, &error);
    ASSERT_TRUE(server) << error;
    ASSERT_TRUE(server->Start(&error)) << error;

    Logger& logger = MakeLogger();
    logger._useBugHttpServer = true;
    logger._httpLogURL = fmt::format("http://127.0.0.1:{}", server->Port());
    const std::string message = "boom: " + Repeat("x", 100 * 1024);
    const std::string stack = "at Lobby.lua:42\n" + Repeat("at Other.lua:7\n", 4 * 1024);
    Log::Exception(message, stack);
    for (int i = 0; i < 500; ++i) {
        Step();
        if (HttpClient::Instance().ActiveCount() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    httplib::Client client("127.0.0.1", server->Port());
    const auto page = client.Post("/log/get-content", httplib::Params{{"pageCurrent", "1"}});
    ASSERT_TRUE(page);
    const auto data = nlohmann::json::parse(page->body).at("data");
    ASSERT_EQ(data.size(), 1u) << "stored, not refused";
    const std::string stored = data[0].at("error_log");
    EXPECT_TRUE(stored.starts_with("boom: xxx"));
    // The message's marker, the separator and the stack's first lines must be adjacent, which
    // shows that the message was cut without losing the start of the stack.
    EXPECT_THAT(stored,
                ::testing::HasSubstr(std::string(kCutMarker) + "\r\nat Lobby.lua:42\nat Other.lua:7"));
    EXPECT_TRUE(stored.ends_with(kCutMarker));
}

}  // namespace cs::test
