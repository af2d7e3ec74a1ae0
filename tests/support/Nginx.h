#pragma once

// Debian's nginx as a loopback content server for the tests, started by the
// test itself without root.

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

// The nginx executable: on the PATH, or where Debian puts it.
inline fs::path NginxBinary() {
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

    // Empty once it answers; else why it could not start. `contentDirectives` go into the
    // content's location (e.g. "limit_rate_after 50m; limit_rate 2m;").
    std::string Start(const fs::path& content, const fs::path& dir, std::string contentDirectives = {}) {
        _contentDirectives = std::move(contentDirectives);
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
    // One content answer as nginx logged it.
    struct Transfer {
        int status = 0;
        std::string name;
        std::string range;    // the Range header, "-" without one
        std::string ifRange;  // the If-Range header, "-" without one
        long long sent = 0;   // body bytes sent
    };
    std::vector<Transfer> Transfers() const {
        std::vector<Transfer> transfers;
        std::istringstream lines(ReadAll(_dir / "logs/transfers.log"));
        for (std::string line; std::getline(lines, line);) {
            // status|uri|range|if-range|bytes
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '|');) fields.push_back(field);
            if (fields.size() != 5 || !fields[1].starts_with("/content/")) continue;
            transfers.push_back({std::atoi(fields[0].c_str()), fields[1].substr(9), fields[2], fields[3],
                                 std::atoll(fields[4].c_str())});
        }
        return transfers;
    }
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
             << "  access_log \"" << dir << "/logs/access.log\" requests;\n"
             << "  log_format transfers escape=none '$status|$uri|$http_range|$http_if_range|$body_bytes_sent';\n"
             << "  access_log \"" << dir << "/logs/transfers.log\" transfers;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << temp << "_temp_path \"" << dir << "/temp-" << temp << "\";\n";
        conf << "  server {\n    listen 127.0.0.1:" << _port << ";\n"
             << "    location = /client/getHotfix {\n      default_type application/json;\n"
             << "      return 200 '{\"Data\": \"" << Base() << "/content/\"}';\n    }\n"
             << "    location /content/ { alias \"" << content.string() << "/\"; " << _contentDirectives
             << " }\n  }\n}\n";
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
    std::string _contentDirectives;
    int _port = 0;
};

}  // namespace cs::test
