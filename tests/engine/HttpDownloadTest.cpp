// The HTTP client's network thread as the frame loop sees it, and downloads
// streamed into files, against a cpp-httplib server on loopback.
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "engine/HttpClient.h"
#include "engine/HttpRequest.h"
#include "engine/Md5Digest.h"
#include "engine/Routine.h"
#include "hotfix/VarekFile.h"
#include "support/DataFolder.h"
#include "support/EngineFixture.h"
#include "support/Ports.h"
#include "support/Wait.h"

namespace cs {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr size_t kBodySize = (size_t{6} << 20) + 12345;  // several MiB, not a multiple of any buffer
constexpr size_t kStallAfter = size_t{1} << 20;

char BodyByte(size_t i) {
    return static_cast<char>((i * 131 + i / 7919) % 253);
}

std::string Body(size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = BodyByte(i);
    return body;
}

std::string Md5TextOf(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr), 1);
    return Md5Digest::Text(std::span<const unsigned char>(digest, size));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in `folder`, sorted.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Polls the client once per simulated frame until the request is done, the
// network thread given a moment between polls.
bool PollUntilDone(const HttpRequest& request) {
    for (int frame = 0; frame < 2000 && !request.IsDone(); ++frame) {
        HttpClient::Instance().WaitUntilTransfersEnd(10ms);
        HttpClient::Instance().Poll();
    }
    return request.IsDone();
}

// A server with a large body, a response cut short, a response that stalls
// mid-body until the test ends, and status answers; plus a scratch folder.
class HttpDownloadTest : public test::EngineTest {
protected:
    void SetUp() override {
        _server.Get("/body", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Body(kBodySize), "application/octet-stream");
        });
        _server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("deck=" + req.get_param_value("deck"), "text/plain");
        });
        // Declares 2 MiB, sends 512 KiB, closes the connection.
        _server.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(size_t{2} << 20, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         const std::string part = Body(size_t{512} << 10);
                                         return sink.write(part.data(), part.size());
                                     });
        });
        // Sends kStallAfter bytes of 4 MiB, says so, and waits for the end of the test.
        _server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(size_t{4} << 20, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0) {
                                             const std::string part = Body(kStallAfter);
                                             return sink.write(part.data(), part.size());
                                         }
                                         std::unique_lock lock(_mutex);
                                         ++_stalled;
                                         _changed.notify_all();
                                         _changed.wait_for(lock, 20s, [this] { return _release; });
                                         return false;
                                     });
        });
        _server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("status body", "text/plain");
        });
        _server.set_keep_alive_max_count(1);
        _port = _server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(_port, 0);
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // stop() before the server runs would not stop it.
        ASSERT_TRUE(test::WaitUntil([this] { return _server.is_running(); }, 10s));
        _folder =
            fs::temp_directory_path() / ("cs_download_" + std::to_string(getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(_folder);
        fs::create_directories(_folder);
        _data.emplace(_folder.string());  // a file:/// source there is a local read of the data folder
    }

    void TearDown() override {
        {
            std::lock_guard lock(_mutex);
            _release = true;
        }
        _changed.notify_all();
        _server.stop();
        if (_thread.joinable()) _thread.join();
        fs::remove_all(_folder);
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }
    const fs::path& Folder() const { return _folder; }

    // Leaves the process with a download and a GET stalled mid-body.
    [[noreturn]] void ExitWithTransfersInFlight();

    // Waits until `count` responses are stalled mid-body.
    bool WaitForStalled(int count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 10s, [&] { return _stalled >= count; });
    }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    fs::path _folder;
    std::optional<test::DataFolder> _data;
    std::mutex _mutex;
    std::condition_variable _changed;
    int _stalled = 0;
    bool _release = false;
};

// A routine waiting for a request resumes in the first frame after the
// transfer ended on the network thread, however long the frames are and
// however few of them ran while the body moved.
TEST_F(HttpDownloadTest, RoutineSeesCompletionOnTheNextFrameWhateverTheStep) {
    for (const double step : {0.001, 1.0 / 60, 0.1, 5.0}) {
        SCOPED_TRACE(step);
        std::shared_ptr<HttpRequest> request;
        int64_t resumedFrame = -1;
        auto routine = [&]() -> Routine {
            request = HttpRequest::Get(Url("/body"));
            co_await WaitFor(request);
            resumedFrame = engine->GetTime().frameCount;
        };
        engine->Routines().Start(nullptr, routine());
        Step(1, step);
        ASSERT_TRUE(HttpClient::Instance().WaitUntilTransfersEnd(20s));
        EXPECT_EQ(resumedFrame, -1);
        const int64_t nextFrame = engine->GetTime().frameCount + 1;
        Step(1, step);
        EXPECT_EQ(resumedFrame, nextFrame);
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->Error(), "");
        EXPECT_EQ(request->Progress(), 1.0f);
        EXPECT_EQ(request->Bytes().size(), kBodySize);
    }
}

// WaitFor completes one request in the calling frame, without a poll, and
// leaves the others to the frame loop; a request that does not end within
// the limit stays running.
TEST_F(HttpDownloadTest, WaitForCompletesOneRequestAtOnceAndBoundsTheWait) {
    const std::shared_ptr<HttpRequest> stalled = HttpRequest::Get(Url("/stall"));
    ASSERT_TRUE(WaitForStalled(1));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(stalled->WaitFor(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    EXPECT_FALSE(stalled->IsDone());

    const std::string body = "deck=7";
    auto download = HttpRequest::Download(Url("/echo?deck=7"), Folder().string(), "deck_xor_varek",
                                          Md5TextOf(body));
    ASSERT_TRUE(download->WaitFor(20s));
    EXPECT_TRUE(download->IsDone());
    EXPECT_EQ(download->Error(), "");
    EXPECT_EQ(ReadFile(Folder() / "deck_xor_varek"), body);
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), 1u);
    EXPECT_TRUE(download->WaitFor(0ms));

    Step();
    EXPECT_EQ(download->Error(), "");
    EXPECT_FALSE(stalled->IsDone());
    stalled->Abort();
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), 0u);
}

TEST_F(HttpDownloadTest, ManyConcurrentRequestsEachGetTheirOwnAnswer) {
    constexpr int kRequests = 48;
    std::vector<std::shared_ptr<HttpRequest>> gets;
    for (int i = 0; i < kRequests; ++i)
        gets.push_back(HttpRequest::Get(Url("/echo?deck=" + std::to_string(i))));
    std::vector<std::shared_ptr<HttpRequest>> downloads;
    for (int i = 0; i < 3; ++i) {
        downloads.push_back(HttpRequest::Download(Url("/body"), Folder().string(), "file" + std::to_string(i),
                                                  Md5TextOf(Body(kBodySize))));
    }
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), gets.size() + downloads.size());
    ASSERT_TRUE(HttpClient::Instance().WaitUntilTransfersEnd(30s));
    Step();
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), 0u);
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(gets[i]->IsDone());
        EXPECT_EQ(gets[i]->Text(), "deck=" + std::to_string(i));
    }
    for (const auto& download : downloads) EXPECT_EQ(download->Error(), "");
    EXPECT_EQ(Listing(Folder()), (std::vector<std::string>{"file0", "file1", "file2"}));
}

TEST_F(HttpDownloadTest, StreamedDownloadStoresTheBodyUnderItsNameWithItsMd5) {
    const std::string body = Body(kBodySize);
    auto request = HttpRequest::Download(Url("/body"), Folder().string(), "deck_xor_varek", Md5TextOf(body));
    std::vector<float> progress;
    for (int frame = 0; frame < 2000 && !request->IsDone(); ++frame) {
        HttpClient::Instance().WaitUntilTransfersEnd(1ms);
        Step();
        progress.push_back(request->Progress());
    }
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Error(), "");
    EXPECT_FALSE(request->IsNetworkError());
    EXPECT_FALSE(request->IsHttpError());
    EXPECT_EQ(request->Status(), 200);
    EXPECT_TRUE(request->Bytes().empty());
    EXPECT_EQ(request->Headers().at("content-length"), std::to_string(kBodySize));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(request->Progress(), 1.0f);

    EXPECT_EQ(request->Md5(), Md5TextOf(body));
    EXPECT_EQ(request->Md5(),
              VarekFile::MD5Text(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size())));
    EXPECT_EQ(request->FilePath(), (Folder() / "deck_xor_varek").string());
    EXPECT_EQ(Listing(Folder()), std::vector<std::string>{"deck_xor_varek"});
    EXPECT_TRUE(ReadFile(Folder() / "deck_xor_varek") == body);
}

TEST_F(HttpDownloadTest, WithoutAnExpectedMd5TheFileIsStoredAndItsMd5Told) {
    fs::path source = Folder() / "source.bin";
    const std::string content = Body(300000);
    std::ofstream(source, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    const struct {
        std::string url;
        std::string body;
    } cases[] = {
        {Url("/body"), Body(kBodySize)}, {"file://" + source.string(), content}, {Url("/status/204"), ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = HttpRequest::Download(c.url, Folder().string(), "stored");
        ASSERT_TRUE(PollUntilDone(*request));
        EXPECT_EQ(request->Error(), "");
        EXPECT_EQ(request->Md5(), Md5TextOf(c.body));
        EXPECT_TRUE(ReadFile(Folder() / "stored") == c.body);
        EXPECT_EQ(Listing(Folder()), (std::vector<std::string>{"source.bin", "stored"}));
    }
}

// Every failed end leaves the folder as it was: an earlier file under the
// final name untouched, no temporary file.
TEST_F(HttpDownloadTest, FailedDownloadsNeverProduceTheFinalFile) {
    const std::string body = Body(kBodySize);
    const struct {
        std::string name;
        std::string path;
        std::string expectedMd5;
        bool httpError;
        std::string errorMentions;
        std::string md5;  // what Md5() tells
    } cases[] = {
        {"cut", "/cut", "", false, "", ""},
        {"mismatch", "/body", "0123456789abcdef", false, "MD5 mismatch", Md5TextOf(body)},
        {"not found", "/status/404", "", true, "404", ""},
        {"server error", "/status/503", "", true, "503", ""},
        {"not modified", "/status/304", "", false, "2xx", ""},
        {"refused", "", "", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = c.path.empty()
                                    ? "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/"
                                    : Url(c.path);
        std::ofstream(Folder() / "deck_xor_varek") << "earlier copy";
        auto request = HttpRequest::Download(url, Folder().string(), "deck_xor_varek", c.expectedMd5);
        ASSERT_TRUE(PollUntilDone(*request));
        EXPECT_NE(request->Error(), "");
        EXPECT_NE(request->Error().find(c.errorMentions), std::string::npos) << request->Error();
        EXPECT_EQ(request->IsHttpError(), c.httpError);
        EXPECT_EQ(request->IsNetworkError(), !c.httpError);
        EXPECT_EQ(request->Md5(), c.md5);
        EXPECT_EQ(request->FilePath(), "");
        EXPECT_TRUE(request->Bytes().empty());
        EXPECT_EQ(Listing(Folder()), std::vector<std::string>{"deck_xor_varek"});
        EXPECT_EQ(ReadFile(Folder() / "deck_xor_varek"), "earlier copy");
    }
}

TEST_F(HttpDownloadTest, BadTargetFailsAtOnceWithoutTouchingTheDisk) {
    const struct {
        std::string folder;
        std::string name;
        std::string errorMentions;
    } cases[] = {
        {Folder().string(), "../escape", "plain"},
        {Folder().string(), "", "plain"},
        {Folder().string(), "a/b", "plain"},
        {(Folder() / "missing").string(), "deck", "cannot create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.name);
        auto request = HttpRequest::Download(Url("/body"), c.folder, c.name);
        ASSERT_TRUE(request->IsDone());
        EXPECT_TRUE(request->IsNetworkError());
        EXPECT_NE(request->Error().find(c.errorMentions), std::string::npos) << request->Error();
        EXPECT_EQ(HttpClient::Instance().ActiveCount(), 0u);
    }
    EXPECT_TRUE(Listing(Folder()).empty());
    EXPECT_FALSE(fs::exists(Folder().parent_path() / "escape"));
}

// Dropping the pointer or aborting while the network thread is inside the
// body: the temporary file is gone at once, the transfer is cancelled and
// the other transfers go on.
TEST_F(HttpDownloadTest, CancellingMidTransferRemovesEverything) {
    auto dropped = HttpRequest::Download(Url("/stall"), Folder().string(), "dropped");
    auto aborted = HttpRequest::Download(Url("/stall"), Folder().string(), "aborted");
    auto droppedGet = HttpRequest::Get(Url("/stall"));
    ASSERT_TRUE(WaitForStalled(3));
    for (int frame = 0; frame < 2000 && (dropped->Progress() == 0 || aborted->Progress() == 0); ++frame) {
        HttpClient::Instance().WaitUntilTransfersEnd(1ms);
        Step();
    }
    ASSERT_GT(dropped->Progress(), 0.0f);
    ASSERT_EQ(Listing(Folder()).size(), 2u);  // the two temporary files

    dropped.reset();
    droppedGet.reset();
    aborted->Abort();
    EXPECT_TRUE(aborted->IsDone());
    EXPECT_EQ(aborted->Error(), "aborted");
    EXPECT_TRUE(Listing(Folder()).empty());
    EXPECT_EQ(HttpClient::Instance().ActiveCount(), 0u);

    auto after = HttpRequest::Download(Url("/body"), Folder().string(), "after");
    ASSERT_TRUE(PollUntilDone(*after));
    EXPECT_EQ(after->Error(), "");
    EXPECT_EQ(Listing(Folder()), std::vector<std::string>{"after"});
}

// The network thread's state after the client has shut down, checked from
// an exit handler that runs after the client's destructor.
struct ShutdownCase {
    fs::path folder;
    std::vector<std::shared_ptr<HttpRequest>> requests;
};
ShutdownCase* gShutdown = nullptr;

void CheckAfterShutdown() {
    bool ok = true;
    for (const auto& request : gShutdown->requests) {
        if (!request->IsDone() || !request->IsNetworkError() || request->Error() != "HTTP client shut down") {
            std::fprintf(stderr, "request %s: done %d, error '%s'\n", request->Url().c_str(),
                         request->IsDone(), request->Error().c_str());
            ok = false;
        }
    }
    if (!Listing(gShutdown->folder).empty()) {
        std::fprintf(stderr, "files left in %s\n", gShutdown->folder.c_str());
        ok = false;
    }
    // Requests outliving the client are released safely.
    delete gShutdown;
    gShutdown = nullptr;
    if (!ok) std::_Exit(3);
}

void HttpDownloadTest::ExitWithTransfersInFlight() {
    std::atexit(CheckAfterShutdown);
    gShutdown = new ShutdownCase{Folder(), {}};
    gShutdown->requests.push_back(HttpRequest::Download(Url("/stall"), Folder().string(), "left"));
    gShutdown->requests.push_back(HttpRequest::Get(Url("/stall")));
    if (!WaitForStalled(2)) std::_Exit(4);
    std::exit(0);
}

// Exit with transfers stalled mid-body: the network thread joins, the
// requests end as network errors, their files go, and nothing leaks (the
// sanitizer build fails the exit code on a leak).
TEST_F(HttpDownloadTest, ShutdownWithTransfersInFlightIsClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithTransfersInFlight(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(Listing(Folder()).empty());
}

TEST(Md5DigestTest, TextDropsLeadingZerosOfEachByteAndMatchesTheCacheForm) {
    // MD5("") = d4 1d 8c d9 8f 00 b2 04 e9 80 09 98 ec f8 42 7e
    Md5Digest empty;
    EXPECT_EQ(empty.FinishText(), "d41d8cd98f0b24e980998ecf8427e");
    const unsigned char bytes[] = {0x00, 0x0a, 0xab, 0xf0};
    EXPECT_EQ(Md5Digest::Text(bytes), "0aabf0");

    const std::string body = Body(100000);
    Md5Digest pieces;
    for (size_t at = 0; at < body.size(); at += 777) {
        const size_t n = std::min<size_t>(777, body.size() - at);
        pieces.Update(std::span(reinterpret_cast<const unsigned char*>(body.data() + at), n));
    }
    EXPECT_EQ(pieces.FinishText(),
              VarekFile::MD5Text(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size())));
}

}  // namespace
}  // namespace cs
