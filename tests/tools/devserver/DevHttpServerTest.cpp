#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/devserver/DevServerFixture.h"

namespace cs::devserver::test {
namespace {

using namespace std::chrono_literals;

// A raw loopback connection that sends the start of a request and then
// nothing more, holding one of the server's threads while it waits.
class SlowClient {
public:
    explicit SlowClient(int port) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connected = ::connect(_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        const std::string start = "GET /_stats HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        connected = connected && ::send(_fd, start.data(), start.size(), MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(start.size());
    }
    ~SlowClient() { ::close(_fd); }
    SlowClient(const SlowClient&) = delete;
    SlowClient& operator=(const SlowClient&) = delete;

    // True when the server closes the connection (after an answer or
    // without one) within the limit.
    bool ClosedWithin(std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{_fd, POLLIN, 0};
            if (left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
            char bytes[512];
            if (::recv(_fd, bytes, sizeof bytes, 0) <= 0) return true;
        }
    }

    // True while the server has neither answered nor closed the connection.
    bool Waiting() const {
        pollfd p{_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    bool connected = false;

private:
    int _fd = -1;
};

using DevHttpServerTest = DevServerTest;

// More slow connections than httplib's default pool has threads (at most
// the number of cores): a normal request still gets its answer at once, and
// a connection that sends nothing more is closed after the read and
// keep-alive time-outs.
TEST_F(DevHttpServerTest, SlowConnectionsDoNotStarveOtherClients) {
    Start();
    constexpr size_t kSlow = 32;
    static_assert(kSlow < DevHttpServer::kWorkerThreads);
    // One at a time: httplib listens with a backlog of 5, and connections beyond a full accept
    // queue wait for the kernel to resend their SYN a second later.
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (size_t i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<SlowClient>(server->Port()));
        ASSERT_TRUE(slow.back()->connected);
        std::this_thread::sleep_for(5ms);
    }

    // A starved request would be answered only once a slow connection timed out and freed its
    // thread; the first one accepted is the first to time out.
    auto cli = Client();
    cli.set_connection_timeout(10s);
    cli.set_read_timeout(10s);
    const auto res = cli.Get("/client/getHotfix");
    ASSERT_TRUE(res) << "no answer";
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(slow.front()->Waiting()) << "answered only once the slow connections timed out";

    // The unfinished request is answered 400 after the read time-out; the
    // connection may then wait out the keep-alive time-out before it closes.
    EXPECT_TRUE(slow.front()->ClosedWithin(2 * DevHttpServer::kReadTimeout + 1s));
}

}  // namespace
}  // namespace cs::devserver::test
