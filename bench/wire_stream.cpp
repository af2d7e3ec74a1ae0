// Reading and writing a profile-sized message (ten fields: varints, negative
// numbers in ten bytes, strings outside ASCII) through the script wire
// streams, field by field as the lobby's generated message classes do it,
// against libprotobuf's io::CodedInputStream reading the same fields over the
// same bytes: what the streams add to the wire format they delegate.
#include <benchmark/benchmark.h>
#include <google/protobuf/io/coded_stream.h>

#include <cstdio>
#include <string>

#include "BaselineReporter.h"
#include "net/CodedInputStream.h"
#include "net/CodedOutputStream.h"

namespace {

constexpr int kMessages = 1000;

cs::Bytes Message() {
    cs::CodedOutputStream out;
    const std::string texts[] = {"斗地主玩家一号", "https://cdn.example/avatars/10009.png", "127.0.0.1"};
    out.WriteTag(1, 0);
    out.WriteInt64(10009);
    out.WriteTag(2, 2);
    out.WriteString(texts[0]);
    out.WriteTag(3, 0);
    out.WriteInt32(-1);
    out.WriteTag(4, 0);
    out.WriteInt64(100000);
    out.WriteTag(5, 0);
    out.WriteInt64(100);
    out.WriteTag(6, 2);
    out.WriteString(texts[1]);
    out.WriteTag(7, 0);
    out.WriteUInt32(12);
    out.WriteTag(8, 0);
    out.WriteUInt32(3);
    out.WriteTag(9, 2);
    out.WriteString(texts[2]);
    out.WriteTag(10, 0);
    out.WriteInt64(1767225600);
    return out.ToByteArray();
}

void BM_LibprotobufBaseline(benchmark::State& state) {
    const cs::Bytes message = Message();
    int64_t sum = 0;
    for (auto _ : state) {
        for (int m = 0; m < kMessages; ++m) {
            google::protobuf::io::CodedInputStream in(message.data(), static_cast<int>(message.size()));
            std::string text;
            while (const uint32_t tag = in.ReadTag()) {
                if ((tag & 7) == 2) {
                    uint32_t length = 0;
                    in.ReadVarint32(&length);
                    in.ReadString(&text, static_cast<int>(length));
                    sum += static_cast<int64_t>(text.size());
                } else {
                    uint64_t value = 0;
                    in.ReadVarint64(&value);
                    sum += static_cast<int64_t>(value);
                }
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_WireStreamRead(benchmark::State& state) {
    const cs::Bytes message = Message();
    int64_t sum = 0;
    for (auto _ : state) {
        for (int m = 0; m < kMessages; ++m) {
            cs::CodedInputStream in(message);
            while (const uint32_t tag = in.ReadTag()) {
                if ((tag & 7) == 2) {
                    sum += static_cast<int64_t>(in.ReadString().size());
                } else {
                    sum += in.ReadInt64();
                }
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(BM_LibprotobufBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WireStreamRead)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Figures are messages per second; the streams' share of libprotobuf's own.
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) { return run.counters.at("items_per_second").value; },
        [](double rate, double baseline) {
            std::printf("wire streams (run above): %.2f M messages/s, libprotobuf %.2f M/s: %.3f of libprotobuf\n",
                        rate / 1e6, baseline / 1e6, rate / baseline);
        });
    return cs::bench::RunBenchmarks(argc, argv, reporter);
}
