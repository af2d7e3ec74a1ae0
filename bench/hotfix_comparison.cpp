// The hot-update manager's comparison digests every cached file with
// VarekFile::GetLocalFileMD5. Here: 200 cached files of 1 MB each, against
// md5sum over the same files (one process per pass), both from the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BaselineReporter.h"
#include "engine/Application.h"
#include "engine/Log.h"
#include "hotfix/VarekFile.h"

// Both benchmarks take their folder and file names from one CacheFolder, built on first use, so
// they digest the same bytes. The baseline hands the whole list to a child process and waits for
// it, while the other points the persistent data path at the folder and digests the files one by
// one in this process. Main turns the real time of a pass into MiB/s, which the reporter's second
// callback prints beside the baseline.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 200;
constexpr size_t kFileSize = 1 << 20;
constexpr double kMebibytes = double(kFiles) * kFileSize / (1 << 20);

// A cache folder of kFiles scrambled files of random bytes, removed at exit.
class CacheFolder {
public:
    // The process id in the name keeps runs going on at the same time out of each other's folders.
    CacheFolder() : _path(fs::temp_directory_path() / ("cardsalon-bench-md5-" + std::to_string(getpid()))) {
        fs::create_directories(_path);
        // The fixed seed gives the same file contents on every run.
        std::mt19937_64 random(42);
        std::vector<uint64_t> bytes(kFileSize / sizeof(uint64_t));
        for (int i = 0; i < kFiles; ++i) {
            for (uint64_t& word : bytes) word = random();
            _names.push_back("file" + std::to_string(i) + "_xor_varek");
            std::ofstream(_path / _names.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(kFileSize));
        }
    }
    // The error_code overload reports failure without throwing a filesystem error, which would end
    // the program if it left a destructor.
    ~CacheFolder() {
        std::error_code ec;
        fs::remove_all(_path, ec);
    }

    const fs::path& Path() const { return _path; }
    const std::vector<std::string>& Names() const { return _names; }

private:
    fs::path _path;
    std::vector<std::string> _names;
};

const CacheFolder& Cache() {
    // Building happens at the first call, which both benchmarks make before their timed loop, so
    // writing the files is not measured.
    static const CacheFolder cache;
    return cache;
}

// md5sum over every file, its output discarded; false unless it exits 0.
bool RunMd5sum(const CacheFolder& cache) {
    std::vector<std::string> args = {"md5sum"};
    for (const std::string& name : cache.Names()) args.push_back((cache.Path() / name).string());
    // These pointers refer into the strings of args, so args must stay unchanged until the spawn;
    // the list ends with the null pointer exec requires.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The result is an error number, not -1 with errno. The pid is waited for only if the spawn
    // succeeded.
    const bool started = posix_spawnp(&pid, "md5sum", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Md5sumBaseline(benchmark::State& state) {
    const CacheFolder& cache = Cache();
    for (auto _ : state)
        if (!RunMd5sum(cache)) state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileSize);
}

void BM_GetLocalFileMD5(benchmark::State& state) {
    const CacheFolder& cache = Cache();
    // The loop passes bare file names, so the folder has to be set before it starts.
    cs::Application::SetPersistentDataPath(cache.Path().string());
    for (auto _ : state)
        for (const std::string& name : cache.Names()) {
            const cs::VarekFile::LocalMD5 digest = cs::VarekFile::GetLocalFileMD5(name, false);
            // A missing or short file would otherwise count as a very fast digest.
            if (digest.length != static_cast<int32_t>(kFileSize)) state.SkipWithError("file did not read");
            benchmark::DoNotOptimize(digest);
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * kFileSize);
}

// Real time is needed because md5sum works in a child process, whose CPU time is not part of this
// thread's.
BENCHMARK(BM_Md5sumBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetLocalFileMD5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    cs::Log::SetEcho(false);
    // Figures are MiB/s over all files: run times are in milliseconds.
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) {
            // A pass of 400 ms gives 200 / 0.4 = 500 MiB/s.
            return kMebibytes / (run.GetAdjustedRealTime() / 1e3);
        },
        [](double rate, double baseline) {
            std::printf("comparison MD5: %.0f MiB/s over %d files of 1 MiB, md5sum %.0f MiB/s: ratio %.2f\n",
                        rate, kFiles, baseline, rate / baseline);
        });
    return cs::bench::RunBenchmarks(argc, argv, reporter);
}
