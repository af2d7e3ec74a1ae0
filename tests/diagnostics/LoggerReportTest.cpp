#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

    LoggerReportTest() : _previousVersion(DataCenter::GetIns()->Version) {
        DataCenter::PlayerData()->PlayerID = 0;
        DataCenter::PlayerData()->NikeName.clear();
        _server.Post("/log/api-submit", [this](const httplib::Request& req, httplib::Response& res) {
            Form form;
            for (const auto& [name, value] : req.params) form[name] = value;
            std::lock_guard lock(_mutex);
            _forms.push_back(std::move(form));
            res.set_content("ok", "text/plain");
        });
        _server.set_keep_alive_max_count(1);  // no idle connection for stop() to wait out
        port = _server.bind_to_any_port("127.0.0.1");
        _serving = std::thread([this] { _server.listen_after_bind(); });
        // stop() before the loop runs would be lost, and join() would wait forever.
        for (int i = 0; i < 2000 && !_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoggerReportTest() override {
        _server.stop();
        _serving.join();
        DataCenter::PlayerData()->PlayerID = 0;
        DataCenter::PlayerData()->NikeName.clear();
        DataCenter::GetIns()->Version = _previousVersion;
    }

    Logger& MakeReportingLogger() {
        Logger& logger = MakeLogger();
        logger._useBugHttpServer = true;
        logger._httpLogURL = fmt::format("http://127.0.0.1:{}/", port);
        return logger;
    }

    // Frames of 0.1 s with a short real pause between them, until no request is running.
    void StepUntilAnswered() {
        for (int i = 0; i < 500; ++i) {
            Step();
            if (HttpClient::Instance().ActiveCount() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "requests still running";
    }

    std::vector<Form> Forms() {
        std::lock_guard lock(_mutex);
        return _forms;
    }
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
};

TEST_F(LoggerReportTest, AnExceptionRepeatedInARowIsReportedFourTimes) {
    MakeReportingLogger();
    LogCapture capture;
    for (int i = 0; i < 6; ++i) Log::Exception("boom", "at A()");
    Log::Exception("other", "at B()");
    Log::Exception("boom", "at A()");
    Log::Error("errors are not reported");
    StepUntilAnswered();
    EXPECT_THAT(ReportedLogs(), UnorderedElementsAre("boom\r\nat A()", "boom\r\nat A()", "boom\r\nat A()",
                                                     "boom\r\nat A()", "other\r\nat B()", "boom\r\nat A()"));
    EXPECT_EQ(capture.Of(LogType::Warning).size(), 6u);
    EXPECT_THAT(capture.Of(LogType::Warning), Contains("SendHttpErrLog: other\r\nat B()"));
    EXPECT_THAT(capture.Of(LogType::Log), ElementsAre()) << "no transfer error";
}

TEST_F(LoggerReportTest, TheReportNamesThePlayerOrSaysNotLoggedIn) {
    Logger& logger = MakeReportingLogger();
    logger._gameName = "salon";
    DataCenter::GetIns()->Version = "1.2.3";
    Log::Exception("while out", "");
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
    EXPECT_GT(capture.Of(LogType::Log)[0].size(), std::string("error is :").size());
}

}  // namespace cs::test
