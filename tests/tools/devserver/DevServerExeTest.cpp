/*
 * Runs the dev server executable as a child process and checks what shows from outside: HTTP
 * answers, the ready file, the exit code and the printed text. Spawn sends the child's output to a
 * file in the scratch folder, Wait collects the exit code and Output reads the file back. The
 * fixture's in-process server is not started here; the tests use just its folders. Output should
 * be judged after Wait, since until then the child may still be writing.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/Commands.h"
#include "tools/devserver/DevServerFixture.h"

extern char** environ;

namespace cs::devserver::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

class DevServerExeTest : public DevServerTest {
protected:
    // Starts the executable with `args`, its standard output and error going to a file.
    pid_t Spawn(const std::vector<std::string>& args) {
        std::vector<std::string> all = {CARDSALON_DEVSERVER_BIN};
        all.insert(all.end(), args.begin(), args.end());
        // argv points into the strings of `all`, so `all` must stay unchanged from here until the
        // spawn call; the closing null marks the end of the list.
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (scratch / "output").string();
        // O_TRUNC makes each spawn replace the output of the one before. Descriptor 2 is then
        // duplicated from 1, so both streams share one file offset and do not overwrite each
        // other.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The exit code, or -1 when the process did not exit by itself within 10 s.
    int Wait(pid_t pid) { return cs::test::WaitForExit(pid); }

    std::string Output() const {
        std::ifstream in(scratch / "output");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(DevServerExeTest, AnswersOnTheReadyPortAndStopsCleanlyOnSignals) {
    WriteFile(folder / "version_info", "manifest");
    for (int signal : {SIGTERM, SIGINT}) {
        const std::filesystem::path ready = scratch / "ready.json";
        // Without this the SIGINT round would find the SIGTERM round's file and read its port
        // before the new process has written its own.
        std::filesystem::remove(ready);
        const pid_t pid = Spawn({"--content", folder.string(), "--ready-file", ready.string(), "--log-db",
                                 (scratch / "logs.db").string()});
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i) std::this_thread::sleep_for(10ms);
        std::ifstream in(ready);
        // With exceptions off, a missing or broken file parses to a discarded value, for which
        // contains() is false, so the next check fails and prints the child's output.
        const nlohmann::json ports = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(ports.contains("http_port")) << Output();
        const int port = ports["http_port"];

        httplib::Client cli("127.0.0.1", port);
        auto hotfix = cli.Get("/client/getHotfix");
        ASSERT_TRUE(hotfix);
        EXPECT_EQ(Json(hotfix)["Data"], "http://127.0.0.1:" + std::to_string(port) + "/content/");
        EXPECT_EQ(cli.Get("/content/version_info?rid=1234567890")->body, "manifest");
        EXPECT_EQ(cli.Post("/log/api-submit", httplib::Params{{"error_log", "x"}})->status, 200);

        kill(pid, signal);
        EXPECT_EQ(Wait(pid), 0) << strsignal(signal) << "\n" << Output();
        EXPECT_THAT(Output(), HasSubstr("listening on http://127.0.0.1:" + std::to_string(port)));
    }
}

TEST_F(DevServerExeTest, HelpListsTheFlagsAndBadStartsEndWithAReason) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<const char*> says;
    } cases[] = {
        {{"--help"},
         0,
         {"--host", "--http-port", "--content", "--content-base", "--content-url", "--log-db", "--data",
          "--web-base", "--ready-file", "--watch", "--sign", "--watch-interval"}},
        {{"--watch", "/"}, 1, {"--watch needs --content"}},
        {{"--data", "/nonexistent/sample.json"}, 1, {"/nonexistent/sample.json"}},
        {{"--web-base", "web"}, 1, {"web base"}},
        {{"--http-port", "70000"}, 1, {"port"}},
    };
    // Each bad start must exit with 1 and name its cause; 70000, for one, is above the largest
    // port, 65535.
    for (const Case& c : cases) {
        const pid_t pid = Spawn(c.args);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(Wait(pid), c.code) << c.args[0] << "\n" << Output();
        for (const char* text : c.says) EXPECT_THAT(Output(), HasSubstr(text)) << c.args[0];
    }
}

}  // namespace
}  // namespace cs::devserver::test
