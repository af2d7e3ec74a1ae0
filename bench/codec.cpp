// Cutting and decoding a received stream of frames with 1 KiB bodies,
// delivered in 64 KiB reads (so frames straddle reads), against a memcpy of
// the same bytes: as the game socket does it (frames viewed in the read,
// each body copied once into its packet), and through the array form that
// scripts and tools use (an array per frame).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "BaselineReporter.h"
#include "net/PacketOperate.h"

namespace {

constexpr size_t kBody = 1024;
constexpr size_t kFrame = kBody + 12;
constexpr size_t kFrames = 4096;
constexpr size_t kRead = 64 * 1024;

// A page-aligned buffer. glibc's memcpy runs many times slower when its
// target sits a few bytes past its source modulo a page, which heap
// allocations arrange by chance; aligned buffers keep the baseline honest.
class PageBuffer {
public:
    explicit PageBuffer(size_t size)
        : _data(static_cast<uint8_t*>(std::aligned_alloc(4096, (size + 4095) / 4096 * 4096)), &std::free),
          _size(size) {}
    std::span<uint8_t> Bytes() const { return {_data.get(), _size}; }

private:
    std::unique_ptr<uint8_t, decltype(&std::free)> _data;
    size_t _size;
};

// Incoming frames: length, main, sub, body length (all little-endian), body.
PageBuffer Stream() {
    PageBuffer buffer(kFrames * kFrame);
    uint8_t* out = buffer.Bytes().data();
    for (size_t i = 0; i < kFrames; ++i) {
        const uint8_t header[12] = {kFrame & 0xFF, kFrame >> 8, 0, 0, 101, 0, static_cast<uint8_t>(i), 0,
                                    kBody & 0xFF,  kBody >> 8,  0, 0};
        out = std::copy(header, header + 12, out);
        for (size_t b = 0; b < kBody; ++b) *out++ = static_cast<uint8_t>(i + b);
    }
    return buffer;
}

void BM_MemcpyBaseline(benchmark::State& state) {
    const PageBuffer buffer = Stream();
    const std::span<const uint8_t> stream = buffer.Bytes();
    const PageBuffer target(stream.size());
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kRead) {
            std::memcpy(target.Bytes().data() + at, stream.data() + at, std::min(kRead, stream.size() - at));
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(target.Bytes().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_SplitAndDecode(benchmark::State& state) {
    const PageBuffer buffer = Stream();
    const std::span<const uint8_t> stream = buffer.Bytes();
    size_t packets = 0;
    for (auto _ : state) {
        cs::Bytes pending;
        for (size_t at = 0; at < stream.size(); at += kRead) {
            const auto read =
                std::span<const uint8_t>(stream).subspan(at, std::min(kRead, stream.size() - at));
            const auto cut = cs::PacketOperate::SplitPacket(read, pending);
            for (const cs::Bytes& content : cut.value) {
                const auto decoded = cs::PacketOperate::AnalyticalPacket(content);
                benchmark::DoNotOptimize(decoded.value->Body.data());
                ++packets;
            }
        }
    }
    if (packets != state.iterations() * kFrames) state.SkipWithError("frames lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_SplitViewsAndDecode(benchmark::State& state) {
    const PageBuffer buffer = Stream();
    const std::span<const uint8_t> stream = buffer.Bytes();
    size_t packets = 0;
    const cs::PacketOperate::FrameVisitor decode = [&](std::span<const uint8_t> content) {
        const auto decoded = cs::PacketOperate::AnalyticalPacket(content);
        benchmark::DoNotOptimize(decoded.value->Body.data());
        ++packets;
    };
    for (auto _ : state) {
        cs::Bytes pending;
        for (size_t at = 0; at < stream.size(); at += kRead)
            cs::PacketOperate::SplitPacketViews(stream.subspan(at, std::min(kRead, stream.size() - at)),
                                                pending, decode);
    }
    if (packets != state.iterations() * kFrames) state.SkipWithError("frames lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitViewsAndDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitAndDecode)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Figures are bytes per second; the codec's share of memcpy's.
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) {
            return run.counters.at("bytes_per_second").value;
        },
        [](double rate, double memcpyRate) {
            std::printf(
                "codec (run above): %.0f MB/s split and decoded, memcpy %.0f MB/s: %.3f of memcpy (%.1fx "
                "slower)\n",
                rate / 1e6, memcpyRate / 1e6, rate / memcpyRate, memcpyRate / rate);
        });
    return cs::bench::RunBenchmarks(argc, argv, reporter);
}
