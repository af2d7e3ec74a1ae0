// Download throughput of the engine's HTTP client: fetches the given
// addresses one after another, each started by a routine in the frame after
// the previous one completed (as the hot-update manager does), while the
// engine ticks in real time at --fps. scripts/bench-download runs it against
// nginx beside curl.
//
//   bench_http_download [--fps N] [--mode get|download|resumable] --out DIR URL...
//   bench_http_download --list-modes
//
// --mode get: HttpRequest::Get holds the body in memory; the program then
//             takes its MD5 text and writes it atomically to DIR (the path of
//             a whole-file download before streaming existed).
// --mode download (default): HttpRequest::Download streams each body into
//             DIR, hashed on the way, fsynced and renamed.
// --mode resumable: the same as a resumable download (the hot update's): the
//             body goes to a partial file made durable with its record every
//             few MiB, then renamed.
// Prints one line: files, mebibytes, seconds, MiB/s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Routine.h"
#include "hotfix/VarekFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
    bool resumable = false;
    int fps = 60;
    std::string mode = "download";
    fs::path out;
    std::vector<std::string> urls;
};

struct Totals {
    uint64_t bytes = 0;
    int files = 0;
    std::string failure;
    bool finished = false;
};

std::string FileName(const std::string& url) {
    const size_t slash = url.find_last_of('/');
    std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    return name.substr(0, name.find('?'));
}

cs::Routine DownloadAll(const Options& options, Totals& totals) {
    for (const std::string& url : options.urls) {
        std::optional<cs::DownloadLine> line;
        if (options.resumable) line = cs::DownloadLine{FileName(url), "", 0, 0};
        const std::shared_ptr<cs::HttpRequest> request =
            cs::HttpRequest::Download(url, options.out.string(), FileName(url), {}, 0, line);
        co_await cs::WaitFor(request);
        if (!request->Error().empty()) {
            totals.failure = url + ": " + request->Error();
            break;
        }
        totals.bytes += fs::file_size(request->FilePath());
        ++totals.files;
    }
    totals.finished = true;
}

cs::Routine GetAll(const Options& options, Totals& totals) {
    for (const std::string& url : options.urls) {
        const std::shared_ptr<cs::HttpRequest> request = cs::HttpRequest::Get(url);
        co_await cs::WaitFor(request);
        if (!request->Error().empty()) {
            totals.failure = url + ": " + request->Error();
            break;
        }
        const std::vector<uint8_t>& bytes = request->Bytes();
        if (cs::VarekFile::MD5Text(bytes).empty()) totals.failure = "no MD5";
        const std::string error =
            cs::VarekFile::WriteAtomically((options.out / FileName(url)).string(), bytes);
        if (!error.empty()) {
            totals.failure = error;
            break;
        }
        totals.bytes += bytes.size();
        ++totals.files;
    }
    totals.finished = true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--list-modes") {
            std::printf("get download resumable\n");
            std::exit(0);
        }
        if ((arg == "--fps" || arg == "--mode" || arg == "--out") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (arg == "--fps") options.fps = std::atoi(value.c_str());
            if (arg == "--mode") options.mode = value;
            if (arg == "--out") options.out = value;
        } else if (arg.starts_with("--")) {
            return false;
        } else {
            options.urls.push_back(arg);
        }
    }
    options.resumable = options.mode == "resumable";
    return options.fps > 0 && (options.mode == "get" || options.mode == "download" || options.resumable) &&
           !options.out.empty() && !options.urls.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: bench_http_download [--fps N] [--mode get|download|resumable] --out DIR URL...\n");
        return 2;
    }
    cs::Log::SetEcho(false);
    cs::Engine engine;
    Totals totals;
    const auto frame =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.fps));
    const Clock::time_point start = Clock::now();
    engine.Routines().Start(nullptr,
                            options.mode == "get" ? GetAll(options, totals) : DownloadAll(options, totals));
    // The client's real-time loop: a frame, then a sleep until 1/fps after its start.
    for (Clock::time_point last = start; !totals.finished;) {
        const Clock::time_point now = Clock::now();
        engine.Tick(std::chrono::duration<double>(now - last).count());
        last = now;
        if (totals.finished) break;
        std::this_thread::sleep_until(now + frame);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!totals.failure.empty()) {
        std::fprintf(stderr, "bench_http_download: %s\n", totals.failure.c_str());
        return 1;
    }
    const double mebibytes = static_cast<double>(totals.bytes) / (1 << 20);
    std::printf("%s: %d files, %.1f MiB in %.3f s: %.1f MiB/s\n", options.mode.c_str(), totals.files,
                mebibytes, seconds, mebibytes / seconds);
    return 0;
}
