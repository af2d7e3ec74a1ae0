// The fresh install with the content served by Debian's nginx as plain
// static files: the client needs nothing of the dev server's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/ClientRun.h"
#include "support/Ports.h"

namespace cs::test {
namespace {

// The nginx executable: on the PATH, or where Debian puts it.
fs::path NginxBinary() {
    std::vector<fs::path> places;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');) places.push_back(fs::path(dir) / "nginx");
    }
    places.push_back("/usr/sbin/nginx");
    for (const fs::path& place : places)
        if (access(place.c_str(), X_OK) == 0) return place;
    return {};
}

// nginx in the foreground, one process, without root: its configuration,
// pid file, logs and temporary folders all live in `dir`. It serves the
// content folder under /content/ and answers the address service's request
// with that address.
class Nginx {
public:
    ~Nginx() { Stop(); }

    // Empty once it answers; else why it could not start.
    std::string Start(const fs::path& content, const fs::path& dir) {
        const fs::path binary = NginxBinary();
        if (binary.empty()) return "no nginx executable";
        _dir = dir;
        fs::create_directories(dir / "logs");
        std::string why;
        // The port may be taken between the look-up and nginx's bind: try another.
        for (int attempt = 0; attempt < 3; ++attempt) {
            _port = UnusedLoopbackPort();
            WriteTextFile(dir / "nginx.conf", Configuration(content));
            if (!_process.Start({binary.string(), "-p", dir.string() + "/", "-c",
                                 (dir / "nginx.conf").string(), "-e", (dir / "logs/error.log").string()},
                                dir / "nginx.out", dir / "nginx.err", dir))
                return "cannot run " + binary.string();
            if (Answers()) return {};
            _process.Kill();
            why = ReadAll(dir / "logs/error.log") + _process.Err();
        }
        _port = 0;
        return why.empty() ? "it does not answer" : why;
    }
    void Stop() {
        if (_port == 0) return;
        _port = 0;
        _process.Signal(SIGQUIT);
        _process.Wait(10s);
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(_port); }
    std::string HotfixUrl() const { return Base() + "/client/getHotfix"; }
    // Status and file name of every content request, in the order they ended.
    std::vector<std::string> ContentRequests() const {
        std::vector<std::string> requests;
        std::istringstream lines(ReadAll(_dir / "logs/access.log"));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find(" /content/");
            if (at != std::string::npos) requests.push_back(line.substr(0, at) + " " + line.substr(at + 10));
        }
        return requests;
    }

private:
    std::string Configuration(const fs::path& content) const {
        const std::string dir = _dir.string();
        std::ostringstream conf;
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid \"" << dir << "/nginx.pid\";\nerror_log \"" << dir << "/logs/error.log\" warn;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n  default_type application/octet-stream;\n"
             << "  log_format requests '$status $uri';\n"
             << "  access_log \"" << dir << "/logs/access.log\" requests;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << temp << "_temp_path \"" << dir << "/temp-" << temp << "\";\n";
        conf << "  server {\n    listen 127.0.0.1:" << _port << ";\n"
             << "    location = /client/getHotfix {\n      default_type application/json;\n"
             << "      return 200 '{\"Data\": \"" << Base() << "/content/\"}';\n    }\n"
             << "    location /content/ { alias \"" << content.string() << "/\"; }\n  }\n}\n";
        return conf.str();
    }
    // Waits up to 10 s for the address service to answer; false when nginx ended or never answered.
    bool Answers() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            httplib::Client client("127.0.0.1", _port);
            client.set_connection_timeout(1s);
            if (const auto res = client.Get("/client/getHotfix"); res && res->status == 200) return true;
            if (!_process.Running()) return false;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    ChildProcess _process;
    fs::path _dir;
    int _port = 0;
};

class HotUpdateNginx : public PackageBootTest {};

TEST_F(HotUpdateNginx, FreshInstallFromStaticFilesServedByNginx) {
    WriteSmallLobby(Scratch() / "source");
    const fs::path content = Scratch() / "content";
    ASSERT_EQ(Pack(Scratch() / "source", content), "");
    Nginx nginx;
    if (const std::string why = nginx.Start(content, Scratch() / "nginx"); !why.empty())
        GTEST_SKIP() << "nginx cannot start here (scripts/install-deps installs nginx-light): " << why;

    ASSERT_TRUE(BootUntilHandover({"LogoInvoke/LogoInvoke._hotfixUrl=" + nginx.HotfixUrl()})) << failure;
    nginx.Stop();

    std::vector<std::string> expected = {"200 version_info"};
    for (const std::string& name : MainFiles(content)) expected.push_back("200 " + name + "_xor_varek");
    EXPECT_EQ(nginx.ContentRequests(), expected);
    ExpectFreshInstall(content);
}

}  // namespace
}  // namespace cs::test
