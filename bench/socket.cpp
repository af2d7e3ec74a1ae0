// Loopback round trips of 64-byte bodies: GameSocket (send, receive, cut and
// decode, receive function, next send from inside it) against a plain Asio
// client doing the same exchange, both talking to one frame-echo server.
#include <benchmark/benchmark.h>

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BaselineReporter.h"
#include "engine/Log.h"
#include "net/GameSocket.h"
#include "net/PacketOperate.h"

namespace {

using asio::ip::tcp;

constexpr size_t kBodySize = 64;
// The header takes 12 bytes: total length (4), main and sub command (2 each) and body length (4),
// so a 64-byte body makes a 76-byte frame. AsioEchoClient reads exactly this many bytes per
// answer.
constexpr size_t kFrameSize = 12 + kBodySize;
constexpr int kRoundTripsPerIteration = 1000;

// Answers every frame with the same commands and body in the incoming form
// (body length little-endian), on its own thread.
class EchoServer {
public:
    // Port 0 lets the system pick a free port, which Port() reports. The first accept is queued
    // before the thread starts, because run() returns at once when it has no work.
    EchoServer() : _acceptor(_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        Accept();
        _thread = std::thread([this] { _io.run(); });
    }
    ~EchoServer() {
        _io.stop();
        _thread.join();
    }

    uint16_t Port() const { return _acceptor.local_endpoint().port(); }

private:
    // One connection. Each pending handler holds a shared_ptr to the session, so it lives as long
    // as an operation is outstanding; on an error no new one starts, the last reference goes and
    // the socket closes.
    struct Session : std::enable_shared_from_this<Session> {
        explicit Session(tcp::socket s) : socket(std::move(s)) {}

        void Read() {
            socket.async_read_some(
                asio::buffer(in), [self = shared_from_this()](std::error_code error, size_t n) {
                    if (error) return;
                    self->pending.insert(self->pending.end(), self->in.begin(), self->in.begin() + n);
                    self->Answer();
                });
        }

        // Moves each complete frame from pending to out and keeps a partial tail for the next
        // read. With 100 bytes pending and 76-byte frames, one frame is answered and 24 bytes
        // stay.
        void Answer() {
            out.clear();
            size_t at = 0;
            while (pending.size() - at >= 4) {
                const size_t length = pending[at] | pending[at + 1] << 8 | pending[at + 2] << 16 |
                                      static_cast<size_t>(pending[at + 3]) << 24;
                // Below 12 bytes the header is incomplete and the swaps below would reach outside
                // the frame.
                if (length < 12 || pending.size() - at < length) break;
                out.insert(out.end(), pending.begin() + at, pending.begin() + at + length);
                // out.size() - length is where the frame just appended starts. The two swaps
                // reverse its bytes 8 to 11, the body length: 00 00 00 40 becomes 40 00 00 00,
                // which is 64 in little-endian.
                std::swap(out[out.size() - length + 8], out[out.size() - length + 11]);
                std::swap(out[out.size() - length + 9], out[out.size() - length + 10]);
                at += length;
            }
            pending.erase(pending.begin(), pending.begin() + at);
            if (out.empty()) return Read();
            // The buffer only refers to out, so out must stay unchanged until the write completes;
            // that is why the next Read starts in the completion handler.
            asio::async_write(socket, asio::buffer(out),
                              [self = shared_from_this()](std::error_code error, size_t) {
                                  if (!error) self->Read();
                              });
        }

        tcp::socket socket;
        std::array<uint8_t, 65536> in;
        std::vector<uint8_t> pending;
        std::vector<uint8_t> out;
    };

    void Accept() {
        _acceptor.async_accept([this](std::error_code error, tcp::socket socket) {
            if (!error) {
                // Turns off Nagle's algorithm, so that a small answer isn't held back waiting for
                // an acknowledgement.
                socket.set_option(tcp::no_delay(true));
                std::make_shared<Session>(std::move(socket))->Read();
            }
            Accept();
        });
    }

    asio::io_context _io;
    tcp::acceptor _acceptor;
    std::thread _thread;
};

// Counts down the round trips of one batch and wakes the benchmark thread at the end.
class Batch {
public:
    void Begin(int roundTrips) {
        std::lock_guard lock(_mutex);
        _left = roundTrips;
    }
    // One round trip done; true when more are to go.
    bool Next() {
        std::lock_guard lock(_mutex);
        if (--_left > 0) return true;
        _done.notify_all();
        return false;
    }
    void Wait() {
        std::unique_lock lock(_mutex);
        // The predicate also covers a batch that finished before the wait began, when the
        // notification has already passed.
        _done.wait(lock, [&] { return _left <= 0; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _done;
    int _left = 0;
};

// The same exchange written directly on Asio: one thread, write a frame, read the answer, repeat.
class AsioEchoClient {
public:
    explicit AsioEchoClient(uint16_t port) : _socket(_io) {
        _socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        _frame = cs::PacketOperate::Packet(1, 2, cs::Bytes(kBodySize, 0x5A));
        // Keeps run() from returning while the client is idle before the first batch and between
        // batches; without it, later posted sends would never run.
        _work.emplace(_io.get_executor());
        _thread = std::thread([this] { _io.run(); });
    }
    ~AsioEchoClient() {
        _work.reset();
        _io.stop();
        _thread.join();
    }

    void RoundTrips(int count) {
        // The count must be set before the first send, since the answer is counted down on the
        // other thread.
        _batch.Begin(count);
        asio::post(_io, [this] { Send(); });
        _batch.Wait();
    }

private:
    void Send() {
        asio::async_write(_socket, asio::buffer(_frame), [this](std::error_code error, size_t) {
            if (error) return;
            // async_read completes only once all of _reply is filled, so an answer arriving in
            // pieces still counts as one round trip.
            asio::async_read(_socket, asio::buffer(_reply), [this](std::error_code readError, size_t) {
                if (!readError && _batch.Next()) Send();
            });
        });
    }

    asio::io_context _io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> _work;
    tcp::socket _socket;
    cs::Bytes _frame;
    std::array<uint8_t, kFrameSize> _reply;
    Batch _batch;
    std::thread _thread;
};

// GameSocket doing the exchange: each received packet sends the next frame
// from the receive function, on the worker thread.
class GameSocketClient {
public:
    explicit GameSocketClient(uint16_t port) : _body(kBodySize, 0x5A), _socket(cs::GameSocket::New()) {
        cs::GameSocket* socket = _socket.get();
        _socket->Initialize(
            "127.0.0.1", port,
            [this](cs::ConnectStatus status, const cs::Value&) {
                std::lock_guard lock(_mutex);
                _up = status == cs::ConnectStatus::Connected;
                _connected.notify_all();
            },
            [this, socket](std::shared_ptr<cs::PacketObject> packet) {
                benchmark::DoNotOptimize(packet->Body.data());
                if (_batch.Next()) socket->SendSocket(1, 2, _body);
            },
            true);
        // Blocks until the connection is up, so RoundTrips never sends before that and connecting
        // stays outside the timed loop.
        std::unique_lock lock(_mutex);
        _connected.wait(lock, [&] { return _up; });
    }

    void RoundTrips(int count) {
        _batch.Begin(count);
        // Only the first frame is sent from the benchmark thread; the receive function sends the
        // rest.
        _socket->SendSocket(1, 2, _body);
        _batch.Wait();
    }

private:
    std::mutex _mutex;
    std::condition_variable _connected;
    bool _up = false;
    cs::Bytes _body;
    Batch _batch;
    // Last, so that it goes first: its functions refer to the members above.
    std::shared_ptr<cs::GameSocket> _socket;
};

EchoServer& Server() {
    // Built on the first call and shared by both benchmarks, so they talk to the same server
    // thread.
    static EchoServer server;
    return server;
}

void BM_AsioEchoClientBaseline(benchmark::State& state) {
    AsioEchoClient client(Server().Port());
    for (auto _ : state) client.RoundTrips(kRoundTripsPerIteration);
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerIteration);
}

void BM_GameSocketEcho(benchmark::State& state) {
    GameSocketClient client(Server().Port());
    for (auto _ : state) client.RoundTrips(kRoundTripsPerIteration);
    state.SetItemsProcessed(state.iterations() * kRoundTripsPerIteration);
}

// The exchange runs on other threads while the benchmark thread sleeps in Wait, so its CPU time
// would say little; rates come from wall time. A 50 ms iteration of 1000 trips gives 20000 items
// per second.
BENCHMARK(BM_AsioEchoClientBaseline)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameSocketEcho)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cs::Log::SetEcho(false);
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) { return run.counters.at("items_per_second").value; },
        [](double perSecond, double baseline) {
            std::printf("GameSocket: %.0f round trips/s, plain Asio client: %.0f/s, ratio %.2f (goal >= 0.7)\n",
                        perSecond, baseline, perSecond / baseline);
        });
    return cs::bench::RunBenchmarks(argc, argv, reporter);
}
