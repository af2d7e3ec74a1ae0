// Bytes a resumable download (HttpRequest::Download with a manifest line, as
// the hot update makes them) transfers to finish a file after an
// interruption. scripts/bench-resume runs it against nginx.
//
//   bench_resume_download --out DIR --size BYTES --md5 HEX [--at 0.9]
//                         [--interrupt cut|kill] URL
//
// --interrupt cut (default): the transfer is stopped (Abort, as when the
//             network goes or the player leaves) once --at of the file
//             arrived; the download keeps every byte it received.
// --interrupt kill: a child process downloads and is killed (SIGKILL) once
//             its partial file holds --at of the file; what it made durable
//             before (every few MiB) is kept.
// Then the download runs again in this process to its end. Prints one line:
// the bytes kept, those the second attempt received, their share of the
// file, and whether the result verified.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/HttpClient.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Md5Digest.h"
#include "engine/PartialDownload.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Options {
    fs::path out;
    long long size = 0;
    std::string md5;  // the content cache's MD5 text
    double at = 0.9;
    std::string interrupt = "cut";
    std::string url;
};

std::string FileName(const std::string& url) {
    const size_t slash = url.find_last_of('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// 32 hexadecimal digits (md5sum's form) in the content cache's form.
std::string CacheForm(const std::string& hex) {
    if (hex.size() != 32) return {};
    std::vector<unsigned char> digest;
    for (size_t i = 0; i < 32; i += 2) digest.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return cs::Md5Digest::Text(digest);
}

template <typename Done>
bool Poll(Done done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        cs::HttpClient::Instance().WaitUntilTransfersEnd(2ms);
        cs::HttpClient::Instance().Poll();
    }
    return true;
}

bool Unlocked(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--out") o.out = value;
            else if (arg == "--size") o.size = std::atoll(value.c_str());
            else if (arg == "--md5") o.md5 = CacheForm(value);
            else if (arg == "--at") o.at = std::atof(value.c_str());
            else if (arg == "--interrupt") o.interrupt = value;
            else return false;
        } else if (!arg.starts_with("--")) {
            o.url = arg;
        } else {
            return false;
        }
    }
    return !o.out.empty() && o.size > 0 && !o.md5.empty() && o.at > 0 && o.at < 1 && !o.url.empty() &&
           (o.interrupt == "cut" || o.interrupt == "kill");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: bench_resume_download --out DIR --size BYTES --md5 HEX [--at F] "
                     "[--interrupt cut|kill] URL\n");
        return 2;
    }
    const std::string name = FileName(o.url);
    const cs::DownloadLine line{name, o.md5, 1, o.size};
    const fs::path partial = o.out / (name + ".partial");
    const auto reached = static_cast<long long>(o.at * static_cast<double>(o.size));
    if (o.interrupt == "kill") {
        // The child is a fresh process: the HTTP client's thread starts there, after the fork.
        const pid_t child = ::fork();
        if (child == 0) {
            cs::Log::SetEcho(false);
            cs::Engine engine;
            const auto request = cs::HttpRequest::Download(o.url, o.out.string(), name, o.md5, 0, line);
            Poll([&] { return request->IsDone(); }, 600s);
            std::_Exit(3);
        }
        std::error_code ec;
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (static_cast<long long>(fs::file_size(partial, ec)) < reached || ec) {
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    cs::Log::SetEcho(false);
    cs::Engine engine;
    if (o.interrupt == "cut") {
        const auto first = cs::HttpRequest::Download(o.url, o.out.string(), name, o.md5, 0, line);
        Poll([&] { return first->IsDone() || first->BytesReceived() >= reached; }, 600s);
        first->Abort();
    }
    // The interrupted download lets go of its file on the network thread.
    Poll([&] { return Unlocked(partial); }, 10s);
    const std::optional<cs::PartialRecord> record =
        cs::PartialDownload::Read(cs::PartialDownload::RecordPath((o.out / name).string()));
    const long long kept = record ? record->length : 0;

    const auto second = cs::HttpRequest::Download(o.url, o.out.string(), name, o.md5, 0, line);
    const long long resumedFrom = second->ResumedFrom();
    if (!Poll([&] { return second->IsDone(); }, 600s) || !second->Error().empty()) {
        std::fprintf(stderr, "bench_resume_download: %s\n", second->Error().c_str());
        return 1;
    }
    const long long received = second->BytesReceived();
    std::printf("%s at %.0f %%: kept %lld of %lld bytes, resumed from %lld, received %lld (%.2f %% of the file), %s\n",
                o.interrupt.c_str(), o.at * 100, kept, o.size, resumedFrom, received,
                100.0 * static_cast<double>(received) / static_cast<double>(o.size),
                second->Md5() == o.md5 ? "verified" : "NOT VERIFIED");
    return second->Md5() == o.md5 ? 0 : 1;
}
