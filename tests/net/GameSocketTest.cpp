/*
 * Exercises GameSocket and TimerTool over real TCP connections on the loopback interface. Small
 * helpers play the server side: one accepts, one refuses, one leaves connects hanging, and frames
 * are built byte by byte. The socket may call back from worker threads into a recorder, which
 * stores each report under a lock and wakes the test thread, so a test first waits for a condition
 * and then compares what was recorded. That something does not happen is shown by waiting a few
 * hundred milliseconds for it and expecting that wait to fail. Recorder and listener have to
 * outlive the socket, because its callbacks point into the recorder.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/TypeInfo.h"
#include "net/BattleInvoke.h"
#include "net/GameInvoke.h"
#include "net/GameSocket.h"
#include "net/GameSocketTcp.h"
#include "net/TimerTool.h"
#include "support/Wait.h"

namespace cs::test {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// ---------------------------------------------------------------------------
// Loopback peers (POSIX sockets on 127.0.0.1, ephemeral ports).

void CloseFd(int& fd) {
    // A negative descriptor is skipped, and the caller's variable becomes -1, so a second call
    // through the same variable does nothing.
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Port 0 is allowed and asks the kernel for a free port at bind time. Address and port are both
// stored in network byte order, which the socket calls require.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Reads back the port the kernel chose for a socket bound to port 0, converted to host byte order.
uint16_t PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// poll also returns 1 when the peer has hung up or the socket is in error, so true means that the
// next recv or accept will not block, not that there is data.
bool Readable(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

// Loops because send may take only part of a large buffer. The ASSERT leaves this helper alone:
// the calling test is marked as failed but runs on.
void SendAll(int fd, const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it
        // SIGPIPE would end the whole test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        sent += static_cast<size_t>(n);
    }
}

// Exactly `count` bytes within the limit, or nothing.
std::optional<Bytes> ReadExactly(int fd, size_t count, std::chrono::milliseconds limit = 5s) {
    Bytes bytes(count);
    size_t got = 0;
    // One deadline covers the whole read, so a peer that trickles single bytes cannot extend the
    // limit with each of them.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions of a millisecond, so less than 1 ms left counts as expired. A
        // limit below zero must not reach poll, which would then wait forever.
        if (left <= 0ms || !Readable(fd, left)) return std::nullopt;
        const ssize_t n = ::recv(fd, bytes.data() + got, count - got, 0);
        // Zero means that the peer closed early and a negative value is an error. Either way the
        // bytes read so far are dropped.
        if (n <= 0) return std::nullopt;
        got += static_cast<size_t>(n);
    }
    return bytes;
}

// True when the peer closed the connection within the limit.
bool SeesEndOfStream(int fd, std::chrono::milliseconds limit = 3s) {
    // End of stream is a recv that returns 0. Unread data would return 1 and a reset connection
    // -1, and both give false, so the peer must have nothing left to read when this is called.
    uint8_t byte;
    return Readable(fd, limit) && ::recv(fd, &byte, 1, 0) == 0;
}

// A listening socket; the connections it accepts are closed with it.
class Listener {
public:
    explicit Listener(int backlog = 16) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 gives each listener a port of its own, so tests running in parallel do not
        // collide.
        const sockaddr_in address = Loopback(0);
        ::bind(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(_fd, backlog);
        _port = PortOf(_fd);
    }
    ~Listener() {
        for (int& fd : _accepted) CloseFd(fd);
        CloseFd(_fd);
    }
    // The object owns its descriptors, and a copy would close the same ones again.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int Port() const { return _port; }

    // The next connection, or -1 when none arrives within the limit.
    int Accept(std::chrono::milliseconds limit = 3s) {
        if (!Readable(_fd, limit)) return -1;
        const int fd = ::accept(_fd, nullptr, nullptr);
        // The listener keeps the descriptor for its destructor, and the caller merely borrows it.
        _accepted.push_back(fd);
        return fd;
    }

    int Fd() const { return _fd; }

private:
    int _fd = -1;
    uint16_t _port = 0;
    std::vector<int> _accepted;
};

// A port with nothing listening: connects to it are refused at once.
// A port that refuses connects: bound but never listening. The socket stays
// bound until the process ends, so no other socket of a parallel test can
// take the port meanwhile.
int RefusingPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return PortOf(fd);
}

// A listener whose accept queue is full: it never accepts, so the SYNs of
// further connects are dropped and those connects never complete.
class FullListener {
public:
    // A backlog of 0 asks for the shortest accept queue. How many connections still fit is up to
    // the system, so the constructor finds out by connecting until one attempt hangs.
    FullListener() : _listener(0) {
        for (int i = 0; i < 8 && !_full; ++i) {
            // Non-blocking, so that connect returns at once and the poll below decides whether the
            // handshake completed. A blocking connect to a full queue would stall the test.
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            const sockaddr_in address = Loopback(static_cast<uint16_t>(_listener.Port()));
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            pollfd p{fd, POLLOUT, 0};
            // No event within 300 ms means that the handshake got no answer: the queue is full.
            // That probe is closed. Connects that did complete stay open in _fillers, since they
            // occupy the queue.
            if (::poll(&p, 1, 300) == 0) {
                _full = true;
                CloseFd(fd);
            } else {
                _fillers.push_back(fd);
            }
        }
    }
    ~FullListener() {
        for (int& fd : _fillers) CloseFd(fd);
    }

    // False when eight connects did not fill the queue. Tests assert this first, because their
    // expectations rest on connects that hang.
    bool IsFull() const { return _full; }
    int Port() const { return _listener.Port(); }

private:
    Listener _listener;
    std::vector<int> _fillers;
    bool _full = false;
};

// An incoming frame: length (LE, counting itself), main, sub, body length (LE), body.
Bytes Frame(uint16_t main, uint16_t sub, const Bytes& body) {
    // Frame(3, 4, {1, 2}) gives 0E 00 00 00, 03 00, 04 00, 02 00 00 00, 01 02: 14 bytes in all, 12
    // of them header.
    Bytes frame;
    auto put = [&](uint64_t value, int width) {
        for (int i = 0; i < width; ++i) frame.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(12 + body.size(), 4);
    put(main, 2);
    put(sub, 2);
    put(body.size(), 4);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// The frame with its body-length field (little-endian here) set to `value`.
Bytes WithBodyLength(Bytes frame, uint32_t value) {
    // Offset 8 skips the 4 length bytes, 2 of main and 2 of sub. The total length stays as it was,
    // so the frame can still be cut from the stream while its content contradicts itself.
    for (size_t i = 0; i < 4; ++i) frame[8 + i] = static_cast<uint8_t>(value >> (8 * i));
    return frame;
}

// Puts several frames into one buffer, so that a single send can deliver them to the socket in one
// read.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// ---------------------------------------------------------------------------
// What a socket reported, from whichever thread.

struct Received {
    uint16_t main;
    uint16_t sub;
    Bytes body;
    // Copied from the packet's HeadLen. For a frame with the body {1, 2} the tests expect 2 here,
    // not the 12 bytes of the header.
    int32_t headLen;
};

// Takes no lock, so it can be used inside a WaitFor condition. For a recorder's lines the caller
// must already hold the recorder's lock.
size_t Prefixed(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
}

// Collects what a socket reports and lets the test thread wait for it. The vectors are public for
// the matchers, but while the socket lives they should be read inside Read or a WaitFor condition.
// Its callbacks capture this object, so it must stay in place and outlive the socket.
class SocketRecorder {
public:
    std::vector<ConnectStatus> statuses;
    std::vector<std::string> errors;  // the error message of each report, empty when absent
    std::vector<Received> packets;
    std::vector<std::string> lines;
    std::vector<std::thread::id> reportThreads;
    // Runs before a packet is recorded; may throw.
    std::function<void(const PacketObject&)> onPacket;

    GameSocket::ConnectResult Result() {
        return [this](ConnectStatus status, const Value& error) {
            std::lock_guard lock(_mutex);
            // Status, error and thread id are appended under one lock, so the same index in the
            // three vectors belongs to the same report.
            statuses.push_back(status);
            errors.push_back(error.Get("Message").IsString() ? error.Get("Message").AsString() : "");
            reportThreads.push_back(std::this_thread::get_id());
            _changed.notify_all();
        };
    }
    GameSocket::ReceviedCallback Receive() {
        return [this](std::shared_ptr<PacketObject> packet) {
            // Called before the lock is taken, so a slow hook does not block the test thread, and
            // a hook that throws leaves its packet unrecorded. The hook must be set before the
            // socket exists, because it is read here without the lock.
            if (onPacket) onPacket(*packet);
            std::lock_guard lock(_mutex);
            packets.push_back({packet->MainCommand, packet->SubCommand, packet->Body, packet->HeadLen});
            _changed.notify_all();
        };
    }
    GameSocket::DebugLogAction Log() {
        return [this](const Value& line) {
            std::lock_guard lock(_mutex);
            lines.push_back(line.AsString());
            _changed.notify_all();
        };
    }

    // Waits, up to the limit, until `done` holds; it is checked under the lock.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        // The condition runs with the mutex held, and the mutex is not recursive. A condition that
        // calls Count, CountLines or Read would therefore deadlock; it has to look at the vectors
        // directly.
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, done);
    }
    bool WaitForStatus(ConnectStatus status, std::chrono::milliseconds limit = 5s) {
        return WaitFor([&] { return CountLocked(status) > 0; }, limit);
    }
    size_t Count(ConnectStatus status) {
        std::lock_guard lock(_mutex);
        return CountLocked(status);
    }
    size_t CountLines(const std::string& prefix) {
        std::lock_guard lock(_mutex);
        return Prefixed(lines, prefix);
    }
    // Runs a function under the lock and returns its result by value, so nothing the caller keeps
    // refers into a vector that may still grow. An ASSERT inside the function leaves that function
    // and not the test.
    template <class F>
    auto Read(F read) {
        std::lock_guard lock(_mutex);
        return read();
    }

private:
    // For callers that already hold the mutex, such as the condition in WaitForStatus.
    size_t CountLocked(ConnectStatus status) const {
        return std::count(statuses.begin(), statuses.end(), status);
    }

    std::mutex _mutex;
    std::condition_variable _changed;
};

// A socket reporting into a recorder, with the log function set.
std::shared_ptr<GameSocket> Socket(SocketRecorder& recorder, const std::string& ip, int port, bool autoConnect) {
    auto socket = GameSocket::New();
    socket->Initialize(ip, port, recorder.Result(), recorder.Receive(), recorder.Log(), autoConnect);
    return socket;
}

// A connected socket and the server end of its connection.
struct Connected {
    // Members are destroyed in reverse order, so recorder and listener stand before the socket
    // that uses them.
    SocketRecorder recorder;
    Listener listener;
    std::shared_ptr<GameSocket> socket;
    int peer = -1;

    // `onPacket` runs before each packet is recorded, on the worker thread.
    explicit Connected(std::function<void(const PacketObject&)> onPacket = {}) {
        // Set before the socket is created, since a worker may deliver packets as soon as the
        // connection stands.
        recorder.onPacket = std::move(onPacket);
        socket = Socket(recorder, "127.0.0.1", listener.Port(), true);
        peer = listener.Accept();
        // EXPECT, because a fatal ASSERT cannot be used in a constructor. After a failure here the
        // test body still runs.
        EXPECT_GE(peer, 0);
        EXPECT_TRUE(recorder.WaitForStatus(ConnectStatus::Connected));
    }
    // Ends the socket while the recorder and the peer's descriptor are still there for its last
    // callbacks.
    ~Connected() { socket.reset(); }
};

// ---------------------------------------------------------------------------

TEST(GameSocketTest, ConnectsToLiteralsWithoutTheirSchemeAndToHostNamesByTheirIPv4Address) {
    struct Case {
        std::string ip;
        std::vector<std::string> resolvedLines;
    };
    // An address literal, with or without a scheme, writes no resolution line. The host name
    // writes one for its IPv4 address before the connect line.
    const std::vector<Case> cases = {
        {"127.0.0.1", {}},
        {"http://127.0.0.1", {}},
        {"https://127.0.0.1", {}},
        {"localhost", {"IPAddress: 127.0.0.1 AddressFamily: InterNetwork"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        SocketRecorder recorder;
        Listener listener;
        auto socket = Socket(recorder, c.ip, listener.Port(), true);
        ASSERT_GE(listener.Accept(), 0);
        ASSERT_TRUE(recorder.WaitForStatus(ConnectStatus::Connected));
        EXPECT_TRUE(socket->IsConnected());
        std::vector<std::string> expected = c.resolvedLines;
        expected.push_back("Connect IP: 127.0.0.1");
        recorder.Read([&] {
            // One more than expected: the last line gives the buffer sizes, which depend on the
            // system and are therefore matched by pattern.
            ASSERT_EQ(recorder.lines.size(), expected.size() + 1);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorder.lines.begin()));
            EXPECT_THAT(recorder.lines.back(),
                        MatchesRegex("SendBufferSize: [0-9]+ ReceiveBufferSize: [0-9]+"));
            EXPECT_THAT(recorder.statuses, ElementsAre(ConnectStatus::Connected));
        });
        const auto tcp = socket->GetSocket();
        ASSERT_NE(tcp, nullptr);
        EXPECT_TRUE(tcp->Connected);
        EXPECT_EQ(tcp->RemoteEndPoint, "127.0.0.1:" + std::to_string(listener.Port()));
    }
}

TEST(GameSocketTest, AHostNameWithoutIPv4AddressUsesItsOtherAddressAndAnUnknownNameFails) {
    {
        SocketRecorder recorder;
        Listener listener;
        // An IPv4-mapped IPv6 address goes through an IPv6 socket yet reaches the IPv4 listener,
        // so no IPv6 listener is needed.
        auto socket = Socket(recorder, "::ffff:127.0.0.1", listener.Port(), true);
        ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.statuses.empty(); }));
        recorder.Read([&] {
            EXPECT_THAT(recorder.statuses, ElementsAre(ConnectStatus::Connected));
            EXPECT_THAT(recorder.lines,
                        Contains("IPAddress: ::ffff:127.0.0.1 AddressFamily: InterNetworkV6"));
            EXPECT_THAT(recorder.lines, Contains("Connect IP: ::ffff:127.0.0.1"));
        });
        EXPECT_EQ(socket->GetSocket()->AddressFamily, "InterNetworkV6");
    }
    {
        SocketRecorder recorder;
        auto socket = Socket(recorder, "no-such-host.invalid", 9, true);
        // Names under .invalid are reserved and never resolve. The longer limit allows for a slow
        // resolver.
        ASSERT_TRUE(recorder.WaitForStatus(ConnectStatus::ConnectFail, 15s));
        recorder.Read([&] {
            ASSERT_FALSE(recorder.lines.empty());
            EXPECT_THAT(recorder.lines.front(), StartsWith("GameSocket ConnectServer Error: "));
            EXPECT_FALSE(recorder.errors.front().empty()) << "the error object reaches the result function";
        });
        EXPECT_FALSE(socket->IsConnected());
    }
}

TEST(GameSocketTest, ARefusedConnectReportsConnectFailAndKeepsTheSocketUntilShutdown) {
    SocketRecorder recorder;
    const int port = RefusingPort();
    auto socket = Socket(recorder, "127.0.0.1", port, true);
    ASSERT_TRUE(recorder.WaitForStatus(ConnectStatus::ConnectFail));
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_FALSE(recorder.Read([&] { return recorder.errors.front(); }).empty());

    socket->ConnectServer();  // the failed socket is still assigned
    // Silence for 300 ms shows that ConnectServer started nothing. A new attempt on this port
    // would be refused and would add a second status.
    EXPECT_FALSE(recorder.WaitFor([&] { return recorder.statuses.size() > 1; }, 300ms));

    socket->SocketShutdownMethod();
    recorder.Read([&] {
        EXPECT_THAT(recorder.lines, Contains("GameSocket: Shutdown"));
        EXPECT_THAT(recorder.lines.back(), StartsWith("Socket Shutdown Method -> Error: "))
            << "a socket that never connected cannot be shut down, and is closed all the same";
    });
    // Shutting down clears the assigned socket even though the shutdown call itself reported an
    // error. That is what lets the next ConnectServer try again and fail a second time.
    EXPECT_EQ(socket->GetSocket(), nullptr);
    socket->ConnectServer();
    EXPECT_TRUE(recorder.WaitFor([&] { return recorder.statuses.size() == 2; }));
    EXPECT_EQ(recorder.Count(ConnectStatus::ConnectFail), 2u);
}

TEST(GameSocketTest, ServerCloseReportsOneBreakAndAReconnectWaitsForShutdown) {
    Connected c;
    CloseFd(c.peer);
    ASSERT_TRUE(c.recorder.WaitForStatus(ConnectStatus::ConnectBreak));
    EXPECT_FALSE(c.socket->IsConnected());

    c.socket->ConnectServer();
    // The listener is still open, so a new attempt would show up here as a connection to accept.
    EXPECT_EQ(c.listener.Accept(300ms), -1) << "the broken socket is still assigned";
    EXPECT_EQ(c.recorder.Count(ConnectStatus::ConnectBreak), 1u);

    c.socket->SocketShutdownMethod();
    c.socket->ConnectServer();
    EXPECT_GE(c.listener.Accept(), 0);
    EXPECT_TRUE(c.recorder.WaitFor([&] { return c.recorder.statuses.size() == 3; }));
    c.recorder.Read([&] {
        EXPECT_THAT(c.recorder.statuses, ElementsAre(ConnectStatus::Connected, ConnectStatus::ConnectBreak,
                                                     ConnectStatus::Connected));
    });
    EXPECT_TRUE(c.socket->IsConnected());
}

TEST(GameSocketTest, FramesAreCutAcrossReadsAndHeartbeatsWriteNoLine) {
    Connected c;
    const Bytes third = Frame(101, 1, {7, 8, 9, 10});
    // The cut at 6 of 16 bytes falls inside the header: the length and main are there, while sub,
    // the body length and the body come with the next send.
    const Bytes firstHalf(third.begin(), third.begin() + 6);
    const Bytes secondHalf(third.begin() + 6, third.end());
    SendAll(c.peer, Join({Frame(3, 4, {1, 2}), Frame(10, 5, {}), firstHalf}));
    ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.packets.size() == 2; }));
    // The incomplete third frame must be held back, neither delivered in part nor dropped.
    EXPECT_FALSE(c.recorder.WaitFor([&] { return c.recorder.packets.size() > 2; }, 200ms));

    SendAll(c.peer, secondHalf);
    ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.packets.size() == 3; }));
    c.recorder.Read([&] {
        const auto& p = c.recorder.packets;
        EXPECT_EQ(p[0].main, 3);
        EXPECT_EQ(p[0].sub, 4);
        EXPECT_EQ(p[0].body, (Bytes{1, 2}));
        EXPECT_EQ(p[0].headLen, 2);
        EXPECT_EQ(p[1].main, 10);
        EXPECT_EQ(p[1].body, Bytes{});
        EXPECT_EQ(p[2].main, 101);
        EXPECT_EQ(p[2].sub, 1);
        EXPECT_EQ(p[2].body, (Bytes{7, 8, 9, 10}));
        // Three packets but two lines: the heartbeat, main 10 and sub 5, is delivered without
        // being logged. The expected text has to match the socket's line letter for letter.
        std::vector<std::string> parsed;
        for (const std::string& line : c.recorder.lines)
            if (line.starts_with("parse")) parsed.push_back(line);
        EXPECT_THAT(parsed,
                    ElementsAre("parse sokcet command: 3 sub: 4", "parse sokcet command: 101 sub: 1"));
    });
}

// A frame whose length is valid but whose content does not decode is
// skipped alone: the good frames before and after it in the same read come
// through, and the connection goes on.
TEST(GameSocketTest, AFrameThatDoesNotDecodeIsSkippedAndTheRestOfItsReadDelivered) {
    // Each bad frame carries a correct total length, so the reader knows where the next frame
    // begins. The third one announces 9 bytes and ends one byte into its body length, and the
    // fourth has nothing after the 4 length bytes. 0xFFFFFFFF is -1 when read as a signed number.
    const struct {
        const char* name;
        Bytes bad;
    } cases[] = {
        {"body length beyond the frame", WithBodyLength(Frame(7, 7, {1, 2}), 100)},
        {"negative body length", WithBodyLength(Frame(7, 7, {1, 2}), 0xFFFFFFFF)},
        {"content shorter than its header", Bytes{9, 0, 0, 0, 7, 0, 7, 0, 0}},
        {"frame of its length field only", Bytes{4, 0, 0, 0}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Connected c;
        SendAll(c.peer, Join({Frame(1, 0, {1}), tc.bad, Frame(2, 0, {2, 2})}));
        ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.packets.size() == 2; }));
        // Sent separately, to show that the socket goes on reading after the bad frame and not
        // just to the end of the same read.
        SendAll(c.peer, Frame(3, 0, {}));
        ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.packets.size() == 3; }));
        c.recorder.Read([&] {
            const auto& p = c.recorder.packets;
            EXPECT_EQ(p[0].main, 1);
            EXPECT_EQ(p[1].main, 2);
            EXPECT_EQ(p[1].body, (Bytes{2, 2}));
            EXPECT_EQ(p[2].main, 3);
        });
        EXPECT_TRUE(c.socket->IsConnected());
    }
}

// The decoder's warning is written on a socket thread; it reaches the log
// listeners (the logger, the --log-file of the app) on the main thread.
TEST(GameSocketTest, TheDecodersWarningOnASocketThreadReachesTheLogListenersAtTheNextFrame) {
    Log::SetEcho(false);
    // Has no lock: the listener is expected to run on this thread, inside Tick. The thread id
    // stored with each line checks exactly that.
    std::vector<std::pair<std::string, std::thread::id>> warnings;
    {
        Engine engine;
        const int id = Log::AddListener([&](const std::string& line, const std::string&, LogType type) {
            if (type == LogType::Warning) warnings.emplace_back(line, std::this_thread::get_id());
        });
        {
            Connected c;
            SendAll(c.peer, Join({WithBodyLength(Frame(7, 7, {1, 2}), 100), Frame(2, 0, {})}));
            // The good frame follows the bad one in the stream, so its arrival proves that the bad
            // one has been decoded and its warning written.
            ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.packets.size() == 1; }));
            EXPECT_TRUE(warnings.empty()) << "not before the next frame";
            // Hands the stored warning to the listeners, and so must run before the listener is
            // removed.
            engine.Tick(0.1);
        }
        Log::RemoveListener(id);
    }
    Log::SetEcho(true);
    EXPECT_THAT(warnings, ElementsAre(std::pair(
                              std::string("[worker] AnalyticalPacket: body length 100 exceeds the 2 bytes "
                                          "after the header"),
                              std::this_thread::get_id())));
}

TEST(GameSocketTest, AThrowingReceiveFunctionLosesOnlyTheRestOfItsRead) {
    std::atomic<bool> threw = false;
    Connected c([&](const PacketObject& packet) {
        // Main 1 marks the frame whose handling fails, and the others are recorded as usual.
        if (packet.MainCommand != 1) return;
        threw = true;
        throw std::runtime_error("script error");
    });
    const Bytes fourth = Frame(4, 0, {4, 4, 4});
    // One send of 41 bytes: three empty frames of 12 and the first 5 bytes of the fourth. Frames 2
    // and 3 are lost with the exception, but the 5 bytes have to stay buffered.
    SendAll(c.peer, Join({Frame(1, 0, {}), Frame(2, 0, {}), Frame(3, 0, {}),
                          Bytes(fourth.begin(), fourth.begin() + 5)}));
    // Waits on the flag because this read records no packet that a WaitFor could see.
    ASSERT_TRUE(WaitUntil([&] { return threw.load(); }, 5000ms));
    // The tail of that read is intact framing and completes with the next read.
    SendAll(c.peer, Join({Bytes(fourth.begin() + 5, fourth.end()), Frame(5, 0, {5})}));
    ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.packets.size() == 2; }));
    c.recorder.Read([&] {
        EXPECT_EQ(c.recorder.packets[0].main, 4);
        EXPECT_EQ(c.recorder.packets[0].body, (Bytes{4, 4, 4}));
        EXPECT_EQ(c.recorder.packets[1].main, 5);
    });
    EXPECT_TRUE(c.socket->IsConnected());
}

TEST(GameSocketTest, SendsWholeFramesAndLogsAllButTheHeartbeat) {
    Connected c;
    struct Case {
        int16_t main;
        int16_t sub;
        Bytes body;
        Bytes wire;
        std::optional<std::string> line;
    };
    // The wire bytes show a difference in byte order: length, main and sub are little-endian, but
    // the body length is sent with its high byte first, so 3 is 00 00 00 03. Incoming frames, as
    // Frame builds them, have it little-endian. The logged len is the whole frame, 12 + 3 = 15.
    const std::vector<Case> cases = {
        {10, 5, {}, {0x0C, 0, 0, 0, 0x0A, 0, 0x05, 0, 0, 0, 0, 0}, std::nullopt},
        {101,
         1,
         {0xAA, 0xBB, 0xCC},
         {0x0F, 0, 0, 0, 0x65, 0, 0x01, 0, 0, 0, 0, 0x03, 0xAA, 0xBB, 0xCC},
         "send socket mainCommand: 101 subCommand: 1 len: 15"},
    };
    for (const Case& s : cases) {
        SCOPED_TRACE(s.main);
        // Remembers where this case starts, so the lines from connecting and from earlier cases
        // are left out.
        const size_t linesBefore = c.recorder.Read([&] { return c.recorder.lines.size(); });
        c.socket->SendSocket(s.main, s.sub, s.body);
        EXPECT_EQ(ReadExactly(c.peer, s.wire.size()), s.wire);
        c.recorder.Read([&] {
            const std::vector<std::string> added(c.recorder.lines.begin() + static_cast<long>(linesBefore),
                                                 c.recorder.lines.end());
            if (s.line) {
                EXPECT_THAT(added, ElementsAre(*s.line));
            } else {
                EXPECT_THAT(added, ElementsAre());
            }
        });
    }
}

TEST(GameSocketTest, FramesSentFromManyThreadsNeverInterleave) {
    Connected c;
    constexpr int kThreads = 4;
    constexpr int kFrames = 40;
    std::vector<std::thread> senders;
    // The stream has no end mark, so the reader needs the exact total in advance: 12 header bytes
    // plus the body for every frame.
    size_t expectedBytes = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kFrames; ++i) expectedBytes += 12 + static_cast<size_t>((i * 7919) % 150000);
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kFrames; ++i) {
                // Large bodies need several writes, which a second send must not split.
                const Bytes body(static_cast<size_t>((i * 7919) % 150000),
                                 static_cast<uint8_t>(t * kFrames + i));
                c.socket->SendSocket(static_cast<int16_t>(t), static_cast<int16_t>(i), body);
            }
        });
    // Reading has to start before the join. The frames far exceed what the socket buffers hold, so
    // senders waiting for room would otherwise never finish.
    const auto wire = ReadExactly(c.peer, expectedBytes, 20s);
    for (auto& s : senders) s.join();
    ASSERT_TRUE(wire.has_value());
    std::vector<int> nextOfThread(kThreads, 0);
    size_t at = 0;
    // Walks the stream from length field to length field. If two sends had mixed, the walk would
    // soon land inside a body and one of the checks would fail.
    while (at < wire->size()) {
        const auto& w = *wire;
        const uint32_t length =
            w[at] | w[at + 1] << 8 | w[at + 2] << 16 | static_cast<uint32_t>(w[at + 3]) << 24;
        // The low byte of main is enough, since thread numbers stay below 4. The frame number is
        // read from both bytes of sub.
        const int t = w[at + 4];
        const int i = w[at + 6] | w[at + 7] << 8;
        ASSERT_LT(t, kThreads);
        ASSERT_EQ(i, nextOfThread[t]++) << "each thread's frames arrive in its order";
        const size_t bodyLength = length - 12;
        // Sizes follow from the frame number: 0 for i = 0, 7919 for i = 1, and 461 for i = 19,
        // where 150461 wraps at 150000. The fill byte t * 40 + i reaches at most 159, so it fits
        // in a byte and is different for every frame.
        ASSERT_EQ(bodyLength, static_cast<size_t>((i * 7919) % 150000));
        for (size_t b = 0; b < bodyLength; ++b)
            ASSERT_EQ(w[at + 12 + b], static_cast<uint8_t>(t * kFrames + i)) << "frame " << t << "/" << i;
        at += length;
    }
    EXPECT_THAT(nextOfThread, ElementsAre(kFrames, kFrames, kFrames, kFrames));
}

TEST(GameSocketTest, SendingWithoutAConnectionReportsOrLogsInsteadOfSending) {
    SocketRecorder recorder;
    auto socket = Socket(recorder, "127.0.0.1", 9, false);
    socket->SendSocket(101, 1, Bytes{1});
    // No wait is needed: with no socket assigned, the report comes on the calling thread before
    // SendSocket returns, as the thread id confirms.
    recorder.Read([&] {
        EXPECT_THAT(recorder.statuses, ElementsAre(ConnectStatus::SocketIsNull));
        EXPECT_EQ(recorder.reportThreads.front(), std::this_thread::get_id());
        EXPECT_THAT(recorder.lines, ElementsAre());
    });

    // A socket whose connect has not completed cannot send yet.
    FullListener full;
    ASSERT_TRUE(full.IsFull()) << "the loopback listener must drop further connects";
    SocketRecorder pendingRecorder;
    auto pending = Socket(pendingRecorder, "127.0.0.1", full.Port(), true);
    pending->SendSocket(101, 2, Bytes{1});
    pendingRecorder.Read([&] {
        // The line announcing the send, with 12 + 1 = 13 bytes, is written even though the send
        // then fails. The failure appears as a log line and not as a status.
        EXPECT_THAT(pendingRecorder.lines, Contains("send socket mainCommand: 101 subCommand: 2 len: 13"));
        EXPECT_THAT(pendingRecorder.lines, Contains(StartsWith("SendSocket error: ")));
        EXPECT_THAT(pendingRecorder.statuses, ElementsAre());
    });
}

TEST(GameSocketTest, ASecondInitializeIsIgnoredAndSaysSoThroughItsOwnLogFunction) {
    SocketRecorder first;
    SocketRecorder second;
    Listener listener;
    auto socket = Socket(first, "127.0.0.1", listener.Port(), false);
    socket->Initialize("127.0.0.1", 9, second.Result(), second.Receive(), second.Log(), true);
    socket->Initialize("127.0.0.1", 9, second.Result(), second.Receive(), true);
    // The text says that another socket is trying to connect and that this connection will be
    // ignored. It appears once for two calls, because the second call passes no log function.
    EXPECT_THAT(second.lines, ElementsAre("有其他Socket正在尝试连接, 本次连接将会被忽略"));
    EXPECT_THAT(first.lines, ElementsAre());

    socket->ConnectServer();
    EXPECT_GE(listener.Accept(), 0) << "the first address and port stay";
    EXPECT_TRUE(first.WaitForStatus(ConnectStatus::Connected));
    EXPECT_THAT(second.statuses, ElementsAre());
}

TEST(GameSocketTest, ASilentReconnectToARefusingPortReportsOneRetryFailureAndStops) {
    SocketRecorder recorder;
    auto socket = Socket(recorder, "127.0.0.1", RefusingPort(), false);
    EXPECT_FALSE(socket->ResetSilentReconnectTimer(100, -1, false))
        << "no timer before the first silent reconnect";

    // A silent attempt first shuts down the current socket. There is none here, hence the line
    // about a null GameSocket.
    socket->SilentReconnectServer();
    ASSERT_TRUE(recorder.WaitForStatus(ConnectStatus::SilentReconnectFailRetry));
    EXPECT_FALSE(recorder.Read([&] { return recorder.errors.front(); }).empty());
    recorder.Read([&] {
        // The first line is written by this thread, the second by the worker that resolved the
        // address: they may reach the log in either order.
        EXPECT_THAT(recorder.lines, UnorderedElementsAre("GameSocket is null, Stop SocketShutdownMethod",
                                                         "Conncect IP: 127.0.0.1"));
    });

    // Again with a short timer: the failure stops it, so no retry follows.
    EXPECT_TRUE(socket->ResetSilentReconnectTimer(100, -1, false));
    // The refusal stops the timer. Otherwise it would fire after 100 ms, and the 400 ms wait below
    // would see a third status.
    socket->SilentReconnectServer();
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.statuses.size() == 2; }));
    EXPECT_FALSE(recorder.WaitFor([&] { return recorder.statuses.size() > 2; }, 400ms));
    EXPECT_EQ(recorder.Count(ConnectStatus::SilentReconnectFailRetry), 2u);
    // Silent attempts write this prefix, while an ordinary connect writes "Connect IP: ". Counting
    // it therefore counts silent attempts alone.
    EXPECT_EQ(recorder.CountLines("Conncect IP: "), 2u);
}

TEST(GameSocketTest, ASilentReconnectReplacesALiveConnectionWithoutABreak) {
    Connected c;
    c.socket->SilentReconnectServer();
    const int second = c.listener.Accept();
    ASSERT_GE(second, 0);
    ASSERT_TRUE(c.recorder.WaitForStatus(ConnectStatus::SilentReconnected));
    // The new connection is accepted first, and then the old peer must read the end of its stream.
    // The status list below shows that this end was not reported as a ConnectBreak.
    EXPECT_TRUE(SeesEndOfStream(c.peer)) << "the old connection is shut down";
    EXPECT_TRUE(c.socket->IsConnected());

    SendAll(second, Frame(7, 7, {1}));
    ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.packets.size() == 1; }));
    c.recorder.Read([&] {
        EXPECT_THAT(c.recorder.statuses,
                    ElementsAre(ConnectStatus::Connected, ConnectStatus::SilentReconnected));
        EXPECT_THAT(c.recorder.lines, Contains("GameSocket: Shutdown"));
        EXPECT_THAT(c.recorder.lines, Contains("Conncect IP: 127.0.0.1"));
    });
}

TEST(GameSocketTest, SilentAttemptsThatNeverCompleteEndInOneFinalFailure) {
    FullListener full;
    ASSERT_TRUE(full.IsFull()) << "the loopback listener must drop further connects";
    SocketRecorder recorder;
    auto socket = Socket(recorder, "127.0.0.1", full.Port(), false);
    socket->SilentReconnectServer();
    // Shortens the wait between attempts. It has to come after the first SilentReconnectServer,
    // because before that there is no timer and the call returns false.
    ASSERT_TRUE(socket->ResetSilentReconnectTimer(100, -1, true));  // starts over: count 0, 100 ms

    ASSERT_TRUE(recorder.WaitForStatus(ConnectStatus::SilentReconnectFailFinal));
    EXPECT_FALSE(recorder.WaitFor([&] { return recorder.statuses.size() > 1; }, 400ms));
    recorder.Read(
        [&] { EXPECT_THAT(recorder.statuses, ElementsAre(ConnectStatus::SilentReconnectFailFinal)); });
    EXPECT_EQ(recorder.CountLines("Conncect IP: "), 11u) << "the first attempt and ten retries";
    // Reaches the internal timer by its registered name. It has fired eleven times: ten firings
    // started a retry, and the eleventh found the retries used up and reported the final failure.
    const Outcome timer = socket->GetType().Get(socket.get(), "_lt");
    ASSERT_TRUE(timer.Ok()) << timer.error;
    EXPECT_EQ(std::dynamic_pointer_cast<TimerTool>(timer.value.AsRecord())->RetryTimes(), 11);

    // The attempt still pending was given up with the final failure.
    EXPECT_EQ(socket->GetSocket(), nullptr);
    socket->SendSocket(1, 1, Bytes{});
    EXPECT_EQ(recorder.Count(ConnectStatus::SocketIsNull), 1u);
}

TEST(GameSocketTest, ACallersSilentReconnectStartsTheRetryCountOver) {
    FullListener full;
    ASSERT_TRUE(full.IsFull()) << "the loopback listener must drop further connects";
    SocketRecorder recorder;
    auto socket = Socket(recorder, "127.0.0.1", full.Port(), false);
    socket->SilentReconnectServer();
    ASSERT_TRUE(socket->ResetSilentReconnectTimer(100, -1, true));
    // Uses Prefixed, since CountLines would lock the mutex that WaitFor already holds. Five
    // attempts are enough to tell a count that starts over from one that goes on.
    ASSERT_TRUE(recorder.WaitFor([&] { return Prefixed(recorder.lines, "Conncect IP: ") >= 5; }));
    const size_t before = recorder.CountLines("Conncect IP: ");

    // The shortened timer has to stay in force. Eleven waits of 100 ms fit easily into the default
    // limit of 5 seconds.
    socket->SilentReconnectServer();
    ASSERT_TRUE(recorder.WaitForStatus(ConnectStatus::SilentReconnectFailFinal));
    // At least, not exactly: another retry may slip in between taking the count and the new call.
    EXPECT_GE(recorder.CountLines("Conncect IP: "), before + 11) << "a new attempt and ten more retries";
}

TEST(GameSocketTest, ResolutionFailureEndsASilentAttemptLikeAFailedConnect) {
    SocketRecorder recorder;
    auto socket = Socket(recorder, "no-such-host.invalid", 9, false);
    socket->SilentReconnectServer();
    ASSERT_TRUE(recorder.WaitForStatus(ConnectStatus::SilentReconnectFailRetry, 15s));
    // The attempt failed before it had an address, so no connect line was written. The status is
    // the same one that a refused silent connect reports.
    EXPECT_EQ(recorder.CountLines("Conncect IP: "), 0u);
    EXPECT_FALSE(recorder.WaitFor([&] { return recorder.statuses.size() > 1; }, 300ms));
}

TEST(GameSocketTest, DestroyingASocketWithWorkInFlightEndsEveryCallback) {
    // While receiving a stream, its receive function running.
    {
        std::atomic<int> delivered = 0;
        Connected c([&](const PacketObject&) {
            // The pause lets frames pile up, so the destruction is likely to meet a running
            // callback with more data waiting.
            std::this_thread::sleep_for(1ms);
            ++delivered;
        });
        std::atomic<bool> streaming = true;
        std::thread server([&] {
            const Bytes frame = Frame(3, 3, Bytes(64, 1));
            while (streaming) {
                if (::send(c.peer, frame.data(), frame.size(), MSG_NOSIGNAL) <= 0) break;
            }
        });
        ASSERT_TRUE(c.recorder.WaitFor([&] { return c.recorder.packets.size() >= 5; }));
        c.socket.reset();
        // Once reset returns, the counter must stand still, although the server is still
        // streaming.
        const int afterDestruction = delivered;
        EXPECT_FALSE(c.recorder.WaitFor([&] { return delivered != afterDestruction; }, 200ms));
        streaming = false;
        ::shutdown(c.peer, SHUT_RDWR);
        // The join needs both steps before it: the flag ends the loop, and the shutdown wakes a
        // send that is blocked because nobody reads any more.
        server.join();
    }
    // While connecting, while resolving, and during a silent reconnect's timer.
    {
        FullListener full;
        ASSERT_TRUE(full.IsFull());
        SocketRecorder recorder;
        // The temporary holds the last reference, so the socket is destroyed right after its
        // connect began. The next line does the same with a host name, which has to be resolved
        // first.
        Socket(recorder, "127.0.0.1", full.Port(), true).reset();
        Socket(recorder, "localhost", full.Port(), true).reset();
        auto silent = Socket(recorder, "127.0.0.1", full.Port(), false);
        silent->SilentReconnectServer();
        // Due at once and then every 5 ms, so the destruction competes with a timer that keeps
        // firing.
        ASSERT_TRUE(silent->ResetSilentReconnectTimer(0, 5, true));
        // The fast retry timer may report before the reset on a busy machine;
        // nothing may arrive after it.
        silent.reset();
        const size_t reported = recorder.Read([&] { return recorder.statuses.size(); });
        EXPECT_FALSE(recorder.WaitFor([&] { return recorder.statuses.size() != reported; }, 200ms));
    }
    // From inside its receive function: the frames after it in the same read
    // are never handed over.
    {
        // Guards the shared pointer, which the test thread fills and the callback empties on a
        // worker.
        std::mutex held;
        std::shared_ptr<GameSocket> socket;
        std::atomic<bool> destroyed = false;
        Connected c([&](const PacketObject& packet) {
            if (packet.MainCommand != 1) return;
            std::shared_ptr<GameSocket> last;
            {
                std::lock_guard lock(held);
                last = std::move(socket);
            }
            // Drops the last reference outside the lock, so the socket's destructor runs on its
            // own worker, inside its own callback. It must not wait for that callback to end.
            last.reset();
            destroyed = true;
        });
        {
            std::lock_guard lock(held);
            socket = std::move(c.socket);
        }
        SendAll(c.peer, Join({Frame(1, 0, {}), Frame(2, 0, {}), Frame(3, 0, {})}));
        ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }, 5000ms));
        // One packet is allowed: the hook returns normally for frame 1, which may then still be
        // recorded. Frames 2 and 3 must not follow.
        EXPECT_FALSE(c.recorder.WaitFor([&] { return c.recorder.packets.size() > 1; }, 200ms));
    }
    // From inside its own result function, on a worker thread.
    {
        SocketRecorder recorder;
        Listener listener;
        std::mutex held;
        std::shared_ptr<GameSocket> socket = GameSocket::New();
        std::atomic<bool> destroyed = false;
        socket->Initialize(
            "127.0.0.1", listener.Port(),
            [&](ConnectStatus, const Value&) {
                // Same handover as above: the pointer is taken out under the lock and released
                // outside it, here from within the result function.
                std::shared_ptr<GameSocket> last;
                {
                    std::lock_guard lock(held);
                    last = std::move(socket);
                }
                last.reset();
                destroyed = true;
            },
            recorder.Receive(), true);
        ASSERT_GE(listener.Accept(), 0);
        EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }, 5000ms));
    }
}

TEST(GameSocketTest, ScriptsReachTheSocketAndItsSettingsByName) {
    // Declared before the socket so that they outlive it: its worker reports the peer's close.
    SocketRecorder recorder;
    Listener listener;
    const TypeInfo* type = TypeRegistry::Instance().Find("GameSocket");
    ASSERT_NE(type, nullptr);
    // New is called without an instance, so null is passed. It makes a separate socket, unlike
    // Ins, which returns the shared one.
    Outcome made = type->Invoke(nullptr, "New", {});
    ASSERT_TRUE(made.Ok()) << made.error;
    auto socket = std::dynamic_pointer_cast<GameSocket>(made.value.AsRecord());
    EXPECT_NE(socket, GameSocket::Ins());
    EXPECT_EQ(type->Get(nullptr, "Ins").value.AsRecord(), GameSocket::Ins());

    // Adapts script-style arguments to the recorder: the status arrives as an integer and the
    // error as a plain value. Result() builds a new function on each call, but all of them write
    // to the same recorder.
    const Value result = Value::FromFunction([&](std::span<const Value> args) {
        recorder.Result()(static_cast<ConnectStatus>(args[0].AsInt()), args[1]);
        return Value();
    });
    const Value receive = Value::FromFunction([&](std::span<const Value> args) {
        recorder.Receive()(std::dynamic_pointer_cast<PacketObject>(args[0].AsRecord()));
        return Value();
    });
    // The order is address, port, result function, receive function, connect at once. This is the
    // form of Initialize without a log function.
    const Value args[] = {Value("127.0.0.1"), Value(listener.Port()), result, receive, Value(true)};
    ASSERT_TRUE(type->Invoke(socket.get(), "Initialize", args).Ok());
    const int peer = listener.Accept();
    ASSERT_TRUE(recorder.WaitForStatus(ConnectStatus::Connected));
    SendAll(peer, Frame(9, 8, {1}));
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.packets.size() == 1; }));
    EXPECT_EQ(type->Get(socket.get(), "connectedGS").value, Value(true));
    EXPECT_EQ(type->Get(socket.get(), "_connectIP").value, Value("127.0.0.1"));

    const TypeInfo* status = TypeRegistry::Instance().Find("ConnectStatus");
    ASSERT_NE(status, nullptr);
    // Scripts see the enumerators as numbers, so changing a value breaks scripts that compare
    // against it.
    EXPECT_EQ(status->Get(nullptr, "SilentReconnectFailFinal").value, Value(4));
    EXPECT_EQ(status->Get(nullptr, "UnknownSocketNull").value, Value(100));
    EXPECT_NE(TypeRegistry::Instance().Find("Net.Tools.TimerTool"), nullptr);

    struct Default {
        const char* type;
        const char* member;
        Value value;
    };
    const std::vector<Default> defaults = {
        {"GameInvoke", "ClazzName", Value("GameInvoke")},
        {"GameInvoke", "Heart", Value("GameInvokeHeart")},
        {"GameInvoke", "_checkOutTimeDelta", Value(5)},
        {"GameInvoke", "_heartDelayTime", Value(10.0)},
        {"GameInvoke", "IP", Value("")},
        {"GameInvoke", "curNetStatus", Value(0)},
        {"BattleInvoke", "Heart", Value("BattleInvokeHeart")},
        {"BattleInvoke", "_checkOutTimeDelta", Value(15)},
        {"BattleInvoke", "_poList", Value()},
        {"BattleInvoke", "_poListIsLoop", Value(true)},
        {"BattleInvoke", "_poNextTime", Value(static_cast<double>(0.05f))},
    };
    for (const Default& d : defaults) {
        SCOPED_TRACE(std::string(d.type) + "." + d.member);
        const TypeInfo* supervisor = TypeRegistry::Instance().Find(d.type);
        ASSERT_NE(supervisor, nullptr);
        // A fresh object for every row, so that the values read are defaults and nothing left
        // behind by another test.
        const auto object = supervisor->Create();
        const Outcome got = supervisor->Get(object.get(), d.member);
        ASSERT_TRUE(got.Ok()) << got.error;
        EXPECT_EQ(got.value, d.value);
    }
}

// ---------------------------------------------------------------------------

// Counts a timer's firings and the states they carried.
class Firings {
public:
    TimerTool::Callback Callback() {
        return [this](const Value& state) {
            std::lock_guard lock(_mutex);
            states.push_back(state);
            _changed.notify_all();
        };
    }
    bool WaitForCount(size_t count, std::chrono::milliseconds limit = 3s) {
        // Waits for at least this many firings since construction. Passing the current count plus
        // one and expecting false shows that a timer is quiet.
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, limit, [&] { return states.size() >= count; });
    }
    size_t Count() {
        std::lock_guard lock(_mutex);
        return states.size();
    }

    std::vector<Value> states;

private:
    std::mutex _mutex;
    std::condition_variable _changed;
};

TEST(TimerToolTest, IsArmedAtConstructionAndFiresOnceWithItsState) {
    Firings firings;
    // Due after 20 ms with a period of -1, so it fires once. The retry count of 3 is merely stored
    // and causes no further firings.
    TimerTool timer(20, -1, Value("state"), firings.Callback(), 3, false);
    ASSERT_TRUE(firings.WaitForCount(1));
    EXPECT_FALSE(firings.WaitForCount(2, 150ms));
    EXPECT_EQ(firings.states.front(), Value("state"));
    EXPECT_EQ(timer.RetryCount(), 3);
}

TEST(TimerToolTest, APeriodicTimerStopsAndStartsAgainWithItsCountReset) {
    Firings firings;
    TimerTool timer(10, 10, Value(), firings.Callback(), 10, true);
    ASSERT_TRUE(firings.WaitForCount(3));
    timer.Stop();
    // Taken after Stop, so firings that came in before the timer stopped are not held against it.
    const size_t stopped = firings.Count();
    EXPECT_FALSE(firings.WaitForCount(stopped + 1, 100ms));

    // A value other than 0 makes the reset visible: Start has to bring 7 back to 0.
    timer.SetRetryTimes(7);
    timer.Start();
    EXPECT_EQ(timer.RetryTimes(), 0);
    EXPECT_TRUE(firings.WaitForCount(stopped + 2));

    timer.Dispose();
    const size_t disposed = firings.Count();
    timer.Start();
    EXPECT_FALSE(firings.WaitForCount(disposed + 1, 100ms)) << "a disposed timer has no system timer to arm";
}

TEST(TimerToolTest, ResetCallBackCallsOnlyTheNewCallback) {
    Firings before;
    Firings after;
    // With a due time of -1 nothing fires on construction, so only the Reset below arms the timer.
    TimerTool timer(-1, -1, Value(), before.Callback(), 0, false);
    timer.Reset(10, -1, false);
    timer.ResetCallBack(after.Callback(), false);
    EXPECT_TRUE(after.WaitForCount(1));
    EXPECT_EQ(before.Count(), 0u);
}

TEST(TimerToolTest, DestructionWaitsForARunningCallback) {
    std::atomic<bool> entered = false;
    std::atomic<bool> finished = false;
    {
        // Due at once. The scope ends as soon as the callback has been entered, so the destructor
        // runs during its 100 ms sleep. It has to wait, or finished would still be false and the
        // callback would outlive what it uses.
        TimerTool timer(
            0, -1, Value(),
            [&](const Value&) {
                entered = true;
                std::this_thread::sleep_for(100ms);
                finished = true;
            },
            0, false);
        ASSERT_TRUE(WaitUntil([&] { return entered.load(); }, 3000ms));
    }
    EXPECT_TRUE(finished);
}

// ---------------------------------------------------------------------------

TEST(GameSocketSlowTest, SilentReconnectGivesUpAfterElevenAttemptsInAbout22Seconds) {
    // Runs with the retry timer's own interval, where the other tests shorten it to 100 ms.
    FullListener full;
    ASSERT_TRUE(full.IsFull()) << "the loopback listener must drop further connects";
    SocketRecorder recorder;
    auto socket = Socket(recorder, "127.0.0.1", full.Port(), false);
    const auto start = std::chrono::steady_clock::now();
    socket->SilentReconnectServer();
    ASSERT_TRUE(recorder.WaitForStatus(ConnectStatus::SilentReconnectFailFinal, 30s));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The bounds lie around 22 seconds, which is eleven waits of 2 seconds: ten that each end in a
    // retry, and one more before the final failure.
    EXPECT_GE(elapsed, 21s);
    EXPECT_LE(elapsed, 24s);
    recorder.Read(
        [&] { EXPECT_THAT(recorder.statuses, ElementsAre(ConnectStatus::SilentReconnectFailFinal)); });
    EXPECT_EQ(recorder.CountLines("Conncect IP: "), 11u);
}

}  // namespace cs::test
