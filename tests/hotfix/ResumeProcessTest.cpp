// Resumed downloads of a 100 MB lobby bundle: the built client killed
// (SIGKILL) half-way, against the built dev server and against nginx, starts
// again from the last durable point and ends byte-identical; a transfer from
// nginx stopped at 90 % asks for the rest and takes only that.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <zip.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/DataFolderNames.h"
#include "engine/HttpClient.h"
#include "engine/HttpRequest.h"
#include "engine/PartialDownload.h"
#include "hotfix/HotFixVarekILRT.h"
#include "hotfix/VarekFile.h"
#include "net/SerializerObject.h"
#include "support/ClientRun.h"
#include "support/LargeFiles.h"
#include "support/Nginx.h"

namespace cs::test {
namespace {

using ::testing::HasSubstr;

constexpr size_t kBigAsset = 100'000'000;
constexpr const char* kBig = "bigpanel_xor_varek";

// A bundle zip whose entries are stored, not deflated (a 100 MB asset of noise would take long).
std::string StoredBundle(const fs::path& path, const std::string& blob) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    EXPECT_NE(archive, nullptr);
    const std::string manifest = R"({"name": "bigpanel", "assets": {"blob": "text"}})";
    for (const auto& [name, data] : {std::pair<std::string, const std::string*>{"bundle.json", &manifest},
                                     {"assets/blob", &blob}}) {
        zip_source_t* source = zip_source_buffer(archive, data->data(), data->size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        EXPECT_GE(index, 0);
        EXPECT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    }
    EXPECT_EQ(zip_close(archive), 0);
    return ReadFast(path);
}

std::vector<std::string> PartialFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (DataFolderNames::IsPartialName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
    return names;
}

// Whether no download holds the partial file (the network thread has let go of it).
bool Unlocked(const fs::path& partial) {
    const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

template <typename Done>
bool WaitUntil(Done done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The sample content with a 100 MB lobby bundle after its other files, built once for the suite.
class ResumeProcess : public EngineTest {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        ASSERT_EQ(Pack(fs::path(CARDSALON_TEST_DIR).parent_path() / "content", Content()), "");
        const std::string plain = StoredBundle(shared->Path() / "big.zip", RandomBytes(kBigAsset, 7));
        const Bytes served = SerializerObject::Decryption(Bytes(plain.begin(), plain.end()));
        WriteTextFile(Content() / kBig, std::string(served.begin(), served.end()));
        std::ofstream(Content() / "version_info", std::ios::app | std::ios::binary)
            << "bigpanel," << VarekFile::MD5Text(served) << ",7,1," << served.size() << "\n";
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static fs::path Content() { return shared->Path() / "content"; }
    static int64_t BigSize() { return static_cast<int64_t>(fs::file_size(Content() / kBig)); }

    fs::path Dir() const { return _dir.Path(); }
    fs::path Data() const { return _dir.Path() / "data"; }
    std::optional<PartialRecord> Record() const {
        return PartialDownload::Read((Data() / (std::string(kBig) + ".partial-info")).string());
    }

    // Waits until the big file's record holds at least `bytes` fsynced bytes, then kills the
    // client; the record as the kill left it.
    std::optional<PartialRecord> KillOnceDurable(ChildProcess& client, int64_t bytes) {
        const bool durable = WaitUntil([&] { return Record() && Record()->length >= bytes; }, 60s);
        client.Signal(SIGKILL);
        EXPECT_EQ(client.Wait(10s), -1);
        EXPECT_TRUE(durable) << client.Err();
        EXPECT_FALSE(fs::exists(Data() / kBig));
        return Record();
    }
    // What the next start left: the handover, the resumed start told, the file as served.
    void ExpectResumedRunEndedRight(ChildProcess& client, const PartialRecord& record) {
        ASSERT_EQ(client.Wait(120s), 0) << client.Err();
        EXPECT_EQ(client.Out(), "handover: SystemAreaLoadScene\n");
        EXPECT_THAT(client.Err(), HasSubstr(HotFixVarekILRT::ResumingText(record.length, BigSize())));
        EXPECT_TRUE(ReadFast(Data() / kBig) == ReadFast(Content() / kBig)) << "not byte-identical";
        EXPECT_TRUE(PartialFiles(Data()).empty());
    }

    static TempDir* shared;

private:
    TempDir _dir;
};

TempDir* ResumeProcess::shared = nullptr;

TEST_F(ResumeProcess, DevServerKilledHalfWayTheNextStartContinuesFromTheLastDurablePoint) {
    DevServerProcess server;
    ASSERT_TRUE(server.Start(Content(), Dir()));
    // Half of the file, then nothing: the client makes what it has durable and waits.
    const int64_t half = BigSize() / 2;
    ASSERT_TRUE(server.Faults({{"name", kBig}, {"cut", half}, {"cutHoldMs", 30000}}));
    std::optional<PartialRecord> record;
    {
        ChildProcess client;
        ASSERT_TRUE(StartClient(client, Dir(), Data().string(), server));
        record = KillOnceDurable(client, half);
    }
    ASSERT_TRUE(record);
    EXPECT_EQ(record->length, half);
    EXPECT_EQ(record->durable, half) << "made durable while the transfer stalled";
    EXPECT_GE(static_cast<int64_t>(fs::file_size(Data() / (std::string(kBig) + ".partial"))), half);

    server.ResetStats();
    ChildProcess client;
    ASSERT_TRUE(StartClient(client, Dir(), Data().string(), server));
    ExpectResumedRunEndedRight(client, *record);
    nlohmann::json big;
    for (const auto& request : server.Requests())
        if (request["name"] == kBig) big = request;
    EXPECT_EQ(big["range"], "bytes=" + std::to_string(record->length) + "-");
    EXPECT_EQ(big["ifRange"], record->etag);
    EXPECT_EQ(big["status"], 206);
    EXPECT_EQ(big["sent"], BigSize() - record->length);
}

TEST_F(ResumeProcess, NginxKilledHalfWayTheNextStartContinuesFromTheLastDurablePoint) {
    Nginx nginx;
    // Full speed up to half of the file, then slowly: the kill comes in the slow part.
    if (const std::string why = nginx.Start(Content(), Dir() / "nginx", "limit_rate_after 50m; limit_rate 1m;");
        !why.empty())
        GTEST_SKIP() << "nginx cannot start here (scripts/install-deps installs nginx-light): " << why;
    std::optional<PartialRecord> record;
    {
        ChildProcess client;
        ASSERT_TRUE(StartClient(client, Dir(), Data().string(), nginx.HotfixUrl(), ""));
        record = KillOnceDurable(client, BigSize() / 2);
    }
    ASSERT_TRUE(record);
    EXPECT_GE(record->length, BigSize() / 2);
    EXPECT_GE(record->length, record->durable) << "at least the last fsynced point";
    EXPECT_GT(record->durable, 0);

    ChildProcess client;
    ASSERT_TRUE(StartClient(client, Dir(), Data().string(), nginx.HotfixUrl(), ""));
    ExpectResumedRunEndedRight(client, *record);
    nginx.Stop();
    const auto transfers = nginx.Transfers();
    ASSERT_FALSE(transfers.empty());
    const Nginx::Transfer& last = transfers.back();
    EXPECT_EQ(last.name, kBig);
    EXPECT_EQ(last.status, 206);
    EXPECT_EQ(last.range, "bytes=" + std::to_string(record->length) + "-");
    EXPECT_EQ(last.ifRange, record->etag);
    EXPECT_EQ(last.sent, BigSize() - record->length);
}

TEST_F(ResumeProcess, NginxStoppedAtNinetyPercentTheNextAttemptTakesOnlyTheRest) {
    Nginx nginx;
    // nginx's "m" is MiB: 85.8m is 90 % of the file, after which it sends slowly.
    const int64_t size = BigSize(), cut = size / 10 * 9;
    if (const std::string why = nginx.Start(Content(), Dir() / "nginx",
                                            "limit_rate_after " + std::to_string(cut / 1024) + "k; limit_rate 100k;");
        !why.empty())
        GTEST_SKIP() << "nginx cannot start here (scripts/install-deps installs nginx-light): " << why;
    fs::create_directories(Data());
    const std::string url = nginx.Base() + "/content/" + kBig;
    const std::string md5 = VarekFile::GetLocalFileMD5((Content() / kBig).string(), true).md5;
    const DownloadLine line{"bigpanel", md5, 1, size};
    const auto finish = [](const std::shared_ptr<HttpRequest>& request) {
        return WaitUntil(
            [&] {
                HttpClient::Instance().Poll();
                return request->IsDone();
            },
            60s);
    };
    {
        // The transfer stops (the player left) once nine tenths arrived.
        const auto first = HttpRequest::Download(url, Data().string(), kBig, md5, 0, line);
        ASSERT_TRUE(WaitUntil(
            [&] {
                HttpClient::Instance().Poll();
                return first->BytesReceived() >= cut;
            },
            60s));
        first->Abort();
    }
    const fs::path partial = Data() / (std::string(kBig) + ".partial");
    ASSERT_TRUE(WaitUntil([&] { return Record() && Record()->length >= cut && Unlocked(partial); }, 10s));
    const PartialRecord record = *Record();

    const auto second = HttpRequest::Download(url, Data().string(), kBig, md5, 0, line);
    EXPECT_EQ(second->ResumedFrom(), record.length);
    ASSERT_TRUE(finish(second));
    ASSERT_EQ(second->Error(), "");
    EXPECT_EQ(second->Md5(), md5);
    EXPECT_TRUE(ReadFast(Data() / kBig) == ReadFast(Content() / kBig));
    nginx.Stop();
    const auto transfers = nginx.Transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[1].status, 206);
    EXPECT_EQ(transfers[1].range, "bytes=" + std::to_string(record.length) + "-");
    EXPECT_EQ(transfers[1].ifRange, record.etag);
    EXPECT_EQ(transfers[1].sent, size - record.length);
    EXPECT_LE(transfers[1].sent, size / 10) << "about a tenth of the file";
}

}  // namespace
}  // namespace cs::test
