#include "engine/HttpRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "engine/HttpClient.h"
#include "support/DataFolder.h"
#include "support/ListenThread.h"
#include "support/Ports.h"

namespace cs {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 8 MiB, or 8388608 bytes. The /big route sends it in pieces of at most 64 KiB, so it takes at
// least 128 writes and the download can be watched over several frames.
constexpr size_t kBigSize = size_t{8} << 20;

// Computes the expected byte from its offset alone, so handler and test agree without sharing a
// buffer. The values lie between 0 and 250: offset 1 gives 31, and offset 9 gives 279 % 251 = 28.
// The i / 4096 term shifts the pattern from one 4096-byte block to the next, which helps to expose
// misplaced blocks.
uint8_t BigByte(size_t i) {
    return static_cast<uint8_t>((i * 31 + i / 4096) % 251);
}

// "hello, gzip deck" compressed with gzip -9n.
const std::string kGzipBody = {'\x1f', '\x8b', '\x08', '\x00', '\x00', '\x00', '\x00', '\x00', '\x02',
                               '\x03', '\xcb', '\x48', '\xcd', '\xc9', '\xc9', '\xd7', '\x51', '\x48',
                               '\xaf', '\xca', '\x2c', '\x50', '\x48', '\x49', '\x4d', '\xce', '\x06',
                               '\x00', '\x00', '\x91', '\x9b', '\xc3', '\x10', '\x00', '\x00', '\x00'};

// Polls the client once per simulated frame until the request is done;
// false if it is still running after 20000 frames (at least 20 s).
bool RunFrames(const HttpRequest& request, const std::function<void()>& eachFrame = {}) {
    // A request that is already done returns true without a poll. The callback runs after Poll, so
    // it sees the state that this frame produced, including the last one.
    for (int frame = 0; frame < 20000 && !request.IsDone(); ++frame) {
        HttpClient::Instance().Poll();
        if (eachFrame) eachFrame();
        std::this_thread::sleep_for(1ms);
    }
    return request.IsDone();
}

// Polls for a fixed number of frames whatever the requests do. Tests use it to let a request get
// going, or to show that later polls change nothing.
void RunFrameCount(int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        HttpClient::Instance().Poll();
        std::this_thread::sleep_for(1ms);
    }
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

int RefusedPort() {
    return cs::test::UnusedLoopbackPort();
}

// The process id keeps test processes that run side by side apart: "deck.bin" in process 42
// becomes cs_http_42_deck.bin. Within one process the same name gives the same path.
fs::path TempPath(const std::string& name) {
    return fs::temp_directory_path() / ("cs_http_" + std::to_string(getpid()) + "_" + name);
}

// A file in the temp directory, removed at the end of the test.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& content) : _path(TempPath(name)) {
        // The stream is a temporary, so the file is flushed and closed before the constructor
        // returns and a request can read it at once. Binary mode keeps the bytes as they are.
        std::ofstream(_path, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ~TempFile() { fs::remove(_path); }
    std::string Url() const { return "file://" + _path.string(); }

private:
    fs::path _path;
};

struct SeenRequest {
    std::string method;
    std::string path;
    std::string contentType;
    // Names and values after httplib has decoded them, from the query string or from a form body.
    // A multimap keeps repeated names, so a field sent twice would show up in a comparison.
    std::multimap<std::string, std::string> params;
};

class HttpRequestTest : public ::testing::Test {
protected:
    // The temporary files are local reads of the data folder.
    test::DataFolder _data{fs::temp_directory_path().string()};
    // The routes are registered and the port is bound before the thread starts to listen, so Url()
    // is usable as soon as SetUp returns.
    void SetUp() override {
        AddRoutes();
        // One request per connection, so stop() never waits out an idle keep-alive.
        _server.set_keep_alive_max_count(1);
        _port = _server.bind_to_any_port("127.0.0.1");
        // A fatal failure here skips the test body but not TearDown, which is why TearDown checks
        // joinable() before it joins.
        ASSERT_GT(_port, 0);
        _thread = test::ListenInBackground(_server);
    }

    void TearDown() override {
        {
            // The flag changes under the mutex, so a handler cannot test it, find it false and
            // then miss the notification. This has to come before stop() and join(), which would
            // otherwise wait for a /slow handler to use up its 3 s.
            std::lock_guard lock(_mutex);
            _releaseSlow = true;
        }
        _slowReleased.notify_all();
        _server.stop();
        if (_thread.joinable()) _thread.join();
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

    // Returns a copy made under the lock. Handlers record before they fill in the response, so
    // once a request has completed successfully its record is here.
    SeenRequest LastSeen() {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    void AddRoutes() {
        // The handlers copy this lambda, because the local one ends with AddRoutes. Each call
        // replaces the previous record, so just the latest request to a recording route is kept.
        const auto record = [this](const httplib::Request& req) {
            std::lock_guard lock(_mutex);
            _seen = {req.method, req.path, req.get_header_value("Content-Type"), req.params};
        };
        _server.Get("/echo", [record](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("deck=" + req.get_param_value("deck"), "text/plain");
        });
        _server.Post("/form", [record](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("ok", "text/plain");
        });
        _server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // The route pattern admits digits only, so stoi gets a number.
            res.status = std::stoi(req.matches[1]);
            res.set_content("status " + std::string(req.matches[1]), "text/plain");
        });
        _server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // Giving the total size up front lets httplib announce a Content-Length, against which
            // a client can measure progress.
            res.set_content_provider(kBigSize, "application/octet-stream",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         // httplib asks again with a higher offset until the whole
                                         // length is sent, so a short piece is fine. The cap keeps
                                         // one call from producing the full 8 MiB.
                                         std::string chunk(std::min<size_t>(length, 64 * 1024), '\0');
                                         for (size_t i = 0; i < chunk.size(); ++i) {
                                             chunk[i] = static_cast<char>(BigByte(offset + i));
                                         }
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        });
        _server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(_mutex);
            // Waiting gives up the mutex, so other handlers can still record while this one is
            // held. It ends after 3 s or when TearDown sets the flag; the predicate ignores
            // spurious wake-ups.
            _slowReleased.wait_for(lock, 3s, [this] { return _releaseSlow; });
            res.set_content("late", "text/plain");
        });
        _server.Get("/headers", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("X-Card-Deck", "Spades");
            res.set_header("X-Dup", "first");
            // set_header adds instead of replacing, so X-Dup goes out twice, in this order.
            res.set_header("X-Dup", "second");
            res.set_content("h", "text/plain");
        });
        _server.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            // The body is already compressed and contains zero bytes; passing a std::string keeps
            // its full length.
            res.set_content(kGzipBody, "text/plain");
        });
        // /hop/N redirects N times before it lands; each hop sends a header
        // the final response does not.
        _server.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            if (left == 0) {
                res.set_content("landed", "text/plain");
            } else {
                res.set_header("X-Hop", std::to_string(left));
                res.set_redirect("/hop/" + std::to_string(left - 1));
            }
        });
        _server.Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"));
        });
    }

    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    // Guards _releaseSlow and _seen, which server threads and the test thread share.
    std::mutex _mutex;
    std::condition_variable _slowReleased;
    bool _releaseSlow = false;
    SeenRequest _seen;
};

TEST_F(HttpRequestTest, GetArrivesWithMethodPathAndQuery) {
    const std::string url = Url("/echo?deck=red%20hearts");
    auto request = HttpRequest::Get(url);
    // The client has not been polled yet, and the request is expected to stay open until it is.
    EXPECT_FALSE(request->IsDone());
    ASSERT_TRUE(RunFrames(*request));

    const SeenRequest seen = LastSeen();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/echo");
    EXPECT_EQ(seen.params, (std::multimap<std::string, std::string>{{"deck", "red hearts"}}));
    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(request->Status(), 200);
    EXPECT_FALSE(request->IsHttpError());
    EXPECT_FALSE(request->IsNetworkError());
    EXPECT_EQ(request->Text(), "deck=red hearts");
    EXPECT_EQ(request->Progress(), 1.0f);
    // The URL keeps its original escaped spelling, although the server decoded %20 to a space.
    EXPECT_EQ(request->Url(), url);
}

TEST_F(HttpRequestTest, PostFormFieldsRoundTripExactly) {
    // The fields hold the characters that have a meaning in form encoding: & and = separate
    // fields, + stands for a space, and % starts an escape. Non-ASCII text and an empty value must
    // come through as well.
    const HttpRequest::Fields fields = {
        {"player", "Ann Lee"}, {"a&b=c", "x=y&z"},  {"昵称", "红桃 A & 黑桃 K"},
        {"plus", "1+1 = 2"},   {"percent", "100%"}, {"empty", ""},
    };
    auto request = HttpRequest::PostForm(Url("/form"), fields);
    ASSERT_TRUE(RunFrames(*request));

    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(request->Text(), "ok");
    const SeenRequest seen = LastSeen();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.path, "/form");
    // rfind with position 0 tests for a prefix, so a parameter such as a charset may follow the
    // type.
    EXPECT_EQ(seen.contentType.rfind("application/x-www-form-urlencoded", 0), 0u) << seen.contentType;
    EXPECT_EQ(seen.params, (std::multimap<std::string, std::string>(fields.begin(), fields.end())));
}

TEST_F(HttpRequestTest, ParallelRequestsEachGetTheirOwnResponse) {
    std::vector<std::shared_ptr<HttpRequest>> requests;
    for (int i = 0; i < 6; ++i) requests.push_back(HttpRequest::Get(Url("/echo?deck=" + std::to_string(i))));
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        // RunFrames polls the client, not one request, so waiting for the first also moves the
        // others along. Later ones may be done before their turn.
        ASSERT_TRUE(RunFrames(*requests[i]));
        EXPECT_EQ(requests[i]->Text(), "deck=" + std::to_string(i));
    }
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), 0u);
}

TEST_F(HttpRequestTest, LargeBodyReportsRisingProgressAndArrivesWhole) {
    auto request = HttpRequest::Get(Url("/big"));
    std::vector<float> progress;
    ASSERT_TRUE(RunFrames(*request, [&] { progress.push_back(request->Progress()); }));

    EXPECT_EQ(request->Error(), "");
    // Equal neighbours count as sorted, so frames in which no data arrived are fine.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    std::set<float> partial;
    for (float value : progress) {
        if (value > 0.0f && value < 1.0f) partial.insert(value);
    }
    // The set drops repeats: readings of 0, 0.3, 0.3, 0.7 and 1 leave {0.3, 0.7}, which is just
    // enough. A jump straight from 0 to 1 would fail.
    EXPECT_GE(partial.size(), 2u);
    EXPECT_EQ(request->Progress(), 1.0f);

    const std::vector<uint8_t>& bytes = request->Bytes();
    ASSERT_EQ(bytes.size(), kBigSize);
    // Stops at the first difference, so a failure prints one offset instead of two 8 MiB buffers.
    // If every byte matches, it ends at kBigSize.
    size_t mismatch = 0;
    while (mismatch < bytes.size() && bytes[mismatch] == BigByte(mismatch)) ++mismatch;
    EXPECT_EQ(mismatch, kBigSize) << "first wrong byte";
}

TEST_F(HttpRequestTest, StatusFromFourHundredIsHttpErrorWithBody) {
    const struct {
        long status;
        bool httpError;
    } cases[] = {{200, false}, {399, false}, {400, true}, {404, true}, {503, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        auto request = HttpRequest::Get(Url("/status/" + std::to_string(c.status)));
        ASSERT_TRUE(RunFrames(*request));
        EXPECT_EQ(request->Status(), c.status);
        EXPECT_EQ(request->IsHttpError(), c.httpError);
        EXPECT_FALSE(request->IsNetworkError());
        EXPECT_EQ(request->Text(), "status " + std::to_string(c.status));
        if (c.httpError) {
            EXPECT_NE(request->Error().find(std::to_string(c.status)), std::string::npos) << request->Error();
        } else {
            EXPECT_EQ(request->Error(), "");
        }
    }
}

TEST_F(HttpRequestTest, NotFoundErrorIsTheStatusLine) {
    auto request = HttpRequest::Get(Url("/status/404"));
    ASSERT_TRUE(RunFrames(*request));
    EXPECT_EQ(request->Error(), "HTTP/1.1 404 Not Found");
}

TEST_F(HttpRequestTest, TransportFailuresAreNetworkErrors) {
    // This path lies inside the fixture's data folder but is not created, so the request fails on
    // the absent file and not on the folder check.
    const std::string missing = TempPath("missing.bin").string();
    const struct {
        std::string url;
        // An empty string is found in any message, so the refused connection may word its error
        // freely; the separate check for a non-empty error still applies.
        std::string errorMentions;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(RefusedPort()) + "/", ""},
        {"file://" + missing, missing},
        {"file://relative/card.txt", "file://relative/card.txt"},
        {"file://", "file://"},
        // Outside the data and package folders, whoever asks (a script may have left the
        // address in a field that native code requests).
        {"file:///etc/passwd", "outside the data folder and the package folder"},
        {"ftp://127.0.0.1:" + std::to_string(RefusedPort()) + "/deck", "ftp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = HttpRequest::Get(c.url);
        ASSERT_TRUE(RunFrames(*request));
        EXPECT_TRUE(request->IsNetworkError());
        EXPECT_FALSE(request->IsHttpError());
        EXPECT_NE(request->Error(), "");
        EXPECT_NE(request->Error().find(c.errorMentions), std::string::npos) << request->Error();
        // No HTTP response arrived, so there is no status to report.
        EXPECT_EQ(request->Status(), 0);
        EXPECT_TRUE(request->Bytes().empty());
        EXPECT_EQ(request->Progress(), 1.0f);
    }
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), 0u);
}

TEST_F(HttpRequestTest, TimeoutEndsSlowRequestOnTime) {
    // The handler answers after 3 s; a sub-millisecond timeout must not round
    // down to "none".
    const struct {
        double timeout;
        double minSeconds;
        double maxSeconds;
    } cases[] = {{1.0, 0.9, 2.5}, {0.0004, 0.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeout);
        // Taken before Get, so the time spent creating the request counts too.
        const auto start = std::chrono::steady_clock::now();
        auto request = HttpRequest::Get(Url("/slow"), c.timeout);
        ASSERT_TRUE(RunFrames(*request));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        EXPECT_GE(elapsed.count(), c.minSeconds);
        EXPECT_LE(elapsed.count(), c.maxSeconds);
        EXPECT_TRUE(request->IsNetworkError());
        EXPECT_NE(Lower(request->Error()).find("timed out"), std::string::npos) << request->Error();
    }
}

TEST_F(HttpRequestTest, FileUrlReadsLocalFile) {
    std::string content(300000, '\0');
    // The pattern includes zero bytes and line breaks, so a reader that stopped at a zero or
    // translated line ends would be noticed.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(BigByte(i));
    const TempFile file("deck.bin", content);

    auto request = HttpRequest::Get(file.Url());
    ASSERT_TRUE(RunFrames(*request));
    EXPECT_EQ(request->Error(), "");
    EXPECT_FALSE(request->IsNetworkError());
    EXPECT_EQ(request->Text(), content);
    EXPECT_EQ(request->Progress(), 1.0f);
}

TEST_F(HttpRequestTest, RedirectsAreFollowedUpToFiveAndNeverIntoFiles) {
    const TempFile secret("secret.txt", "secret deck");
    const struct {
        std::string path;
        std::string text;           // body on success
        std::string errorMentions;  // lower-case, on failure
    } cases[] = {
        {"/hop/5", "landed", ""},
        {"/hop/6", "", "redirect"},
        {"/redirect?to=" + secret.Url(), "", "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = HttpRequest::Get(Url(c.path));
        ASSERT_TRUE(RunFrames(*request));
        EXPECT_EQ(request->Text(), c.text);
        // An empty errorMentions marks the success case. /hop/5 goes through 4, 3, 2, 1 to 0,
        // which is five redirects; /hop/6 would need a sixth.
        EXPECT_EQ(request->IsNetworkError(), !c.errorMentions.empty());
        EXPECT_NE(Lower(request->Error()).find(c.errorMentions), std::string::npos) << request->Error();
        if (c.errorMentions.empty()) {
            EXPECT_EQ(request->Status(), 200);
            // Url() still gives the address that was asked for, not the /hop/0 where the request
            // landed.
            EXPECT_EQ(request->Url(), Url(c.path));
            EXPECT_EQ(request->Headers().count("x-hop"), 0u) << "header of a redirect leaked";
        }
    }
}

TEST_F(HttpRequestTest, HeadersAreLowerCaseAndLastValueWins) {
    auto request = HttpRequest::Get(Url("/headers"));
    ASSERT_TRUE(RunFrames(*request));
    const auto& headers = request->Headers();
    // A fatal check, because at() below would throw on a missing name.
    ASSERT_EQ(headers.count("x-card-deck"), 1u);
    EXPECT_EQ(headers.at("x-card-deck"), "Spades");
    ASSERT_EQ(headers.count("x-dup"), 1u);
    EXPECT_EQ(headers.at("x-dup"), "second");
    // Also covers the headers that httplib adds by itself.
    for (const auto& [name, value] : headers) EXPECT_EQ(name, Lower(name));
}

TEST_F(HttpRequestTest, GzipBodyIsDecoded) {
    auto request = HttpRequest::Get(Url("/gzip"));
    ASSERT_TRUE(RunFrames(*request));
    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(request->Text(), "hello, gzip deck");
}

TEST_F(HttpRequestTest, AbortEndsRunningRequest) {
    auto request = HttpRequest::Get(Url("/slow"));
    // At least 20 ms, far less than the 3 s for which the handler holds its answer, so the request
    // is still running.
    RunFrameCount(20);
    ASSERT_FALSE(request->IsDone());
    ASSERT_EQ(HttpClient::Instance().ActiveCount(), 1u);

    // Takes effect at once: the checks that follow run without another poll.
    request->Abort();
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Error(), "aborted");
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->Progress(), 1.0f);
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), 0u);

    // Neither later polls nor a second Abort may change the result.
    RunFrameCount(5);
    request->Abort();
    EXPECT_EQ(request->Error(), "aborted");
}

TEST_F(HttpRequestTest, DroppedRequestLeavesClientAndOthersFinish) {
    auto dropped = HttpRequest::Get(Url("/slow"));
    auto kept = HttpRequest::Get(Url("/echo?deck=kept"));
    RunFrameCount(5);
    ASSERT_FALSE(dropped->IsDone());

    dropped.reset();
    // At most one, because the kept request may have finished during the five frames above; the
    // dropped one must no longer count.
    EXPECT_LE(HttpClient::Instance().ActiveCount(), 1u);
    ASSERT_TRUE(RunFrames(*kept));
    EXPECT_EQ(kept->Text(), "deck=kept");
    RunFrameCount(5);
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), 0u);
}

}  // namespace
}  // namespace cs
