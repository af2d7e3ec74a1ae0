#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "engine/Bundle.h"
#include "engine/BundleCache.h"
#include "engine/DataFolderNames.h"
#include "engine/HttpClient.h"
#include "engine/PartialDownload.h"
#include "engine/TypeInfo.h"
#include "support/ContentFixture.h"

namespace cs::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// A member as scripts read and write it.
Value Member(HotFixVarekILRT& manager, const std::string& name) {
    return TypeRegistry::Instance().Find("HotFixVarekILRT")->Get(&manager, name).value;
}
void SetMember(HotFixVarekILRT& manager, const std::string& name, const Value& value) {
    ASSERT_TRUE(TypeRegistry::Instance().Find("HotFixVarekILRT")->Set(&manager, name, value).error.empty());
}

// The conventional 32-digit MD5 text.
std::string PaddedMD5(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    std::string text;
    for (unsigned int i = 0; i < size; ++i) text += fmt::format("{:02x}", digest[i]);
    return text;
}

// Text that does not compress, so a bundle holding it stays large.
std::string Noise(size_t length) {
    std::string text;
    uint32_t state = 12345;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        text += static_cast<char>('!' + (state >> 16) % 90);
    }
    return text;
}

// The frame-clock gaps from each `from` line to the `to` line that follows it are the
// expected waits (a frame of the fixture, 0.1 s, rounds a wait up).
template <class Line>
void ExpectWaits(const std::vector<const Line*>& from, const std::vector<const Line*>& to,
                 const std::vector<double>& waits) {
    ASSERT_GE(from.size(), waits.size());
    ASSERT_GE(to.size(), waits.size() + 1);
    for (size_t i = 0; i < waits.size(); ++i) {
        const double gap = to[i + 1]->time - from[i]->time;
        EXPECT_GE(gap, waits[i] - 1e-9) << "wait " << i + 1;
        EXPECT_LE(gap, waits[i] + 0.1 + 1e-9) << "wait " << i + 1;
    }
}

// ---- Manifest fetch and parse ----

class HotFixManifestTest : public ContentFixture {};

// The control line (kind 99, version 1) clears the bundle cache and deletes the cached
// files of the lines after it only when the downloaded manifest differs from the cached one.
class HotFixControlLineTest : public ContentFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(HotFixControlLineTest, ClearsCachesOnlyWhenTheManifestChanged) {
    const bool changed = GetParam();
    Serve("before", BundleBytes("before"), 7);
    AddLine("control,0,99,1,0,keepA,keepB");
    Serve("after", BundleBytes("after"), 7);
    Publish();
    CacheAsServed("before");
    CacheAsServed("after");
    WriteTextFile(cacheDir() / "version_info", changed ? "older,1,7,1,1\n" : manifest);
    const BundleCache cache(cacheDir());
    const std::string marker = (root.Path() / "marker.zip").string();
    ASSERT_NE(cache.Store(marker, 3, AsBytes(BundleBytes("marker"))), nullptr);

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Requests("before_xor_varek"), 0);
    EXPECT_EQ(Requests("after_xor_varek"), changed ? 1 : 0);
    EXPECT_EQ(cache.IsCached(marker, 3), !changed);
    EXPECT_EQ(Member(*manager, "_verInfoClearCache").AsBool(), changed);
    const Value names = Member(*manager, "_dontUpdateList");
    ASSERT_EQ(names.AsList().size(), 2u);
    EXPECT_EQ(names.At(0).ToString(), "keepA");
    EXPECT_EQ(names.At(1).ToString(), "keepB");
}

INSTANTIATE_TEST_SUITE_P(Manifest, HotFixControlLineTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Changed" : "Identical"; });

// A bad line ends the parse: the entries before it are used, the ones after it are not, and a
// name that is not a plain file name never reaches the file system (deletions included).
class HotFixBadLineTest : public ContentFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(HotFixBadLineTest, StopsTheParseKeepingEarlierEntries) {
    DataCenter::GetIns()->NeedClearCache = true;  // every parsed line deletes its cached copy
    WriteTextFile(cacheParent() / "evil_xor_varek", "keep me");
    Serve("first", BundleBytes("first"), 7);
    AddLine(GetParam());
    Serve("later", BundleBytes("later"), 7);
    Publish();

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Requests("first_xor_varek"), 1);
    EXPECT_EQ(Requests("later_xor_varek"), 0);
    EXPECT_EQ(manager->FindVerInfo("later"), nullptr);
    EXPECT_EQ(Logged(LogType::Warning, "version_info line 3").size(), 1u);
    EXPECT_EQ(ReadFileText(cacheParent() / "evil_xor_varek"), "keep me");
    EXPECT_FALSE(fs::exists(cacheParent() / "evil"));
    EXPECT_FALSE(fs::exists(cacheDir() / "sub"));
}

std::string BadLineName(const ::testing::TestParamInfo<const char*>& info) {
    static const char* const names[] = {"ThreeFields", "ParentName", "PathName", "RepeatedName"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Manifest, HotFixBadLineTest,
                         ::testing::Values("short,abc,7", "../evil,abc,7,1,5", "sub/evil,abc,7,1,5",
                                           "first,abc,7,1,5"),
                         BadLineName);

// Failed manifest downloads are retried after 2, 4, 8 s on the frame clock (no jitter
// here), each with a new ten-digit query value.
TEST_F(HotFixManifestTest, RetriesWaitAndDrawNewTenDigitQueries) {
    SetMember(*manager, "_retryJitter", Value(0.0));
    Serve("only", BundleBytes("only"), 7);
    Publish();
    content.Faults().FailNext("version_info", 3);

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Requests("version_info"), 4);
    const auto failures = Logged(LogType::Warning, "文件下载失败 url: " + BaseUrl() + "version_info?rid=");
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_THAT(failures[0]->text,
                ::testing::EndsWith(", www.error: HTTP/1.1 500 Internal Server Error, 即将重新尝试下载!!"));
    const auto urls = Logged(LogType::Log, "VersionInfoUrl: ");
    ASSERT_EQ(urls.size(), 4u);
    const std::regex form("VersionInfoUrl: " + BaseUrl() + "version_info\\?rid=(\\d+)");
    for (size_t i = 0; i < urls.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(urls[i]->text, match, form)) << urls[i]->text;
        EXPECT_EQ(match[1].length(), 10);
        const int64_t rid = std::stoll(match[1]);
        EXPECT_GE(rid, 1000000000);
        EXPECT_LE(rid, 2000000000);
    }
    ExpectWaits(failures, urls, {2, 4, 8});
}

// Without a cached manifest the parse still completes, with no entries: nobody waits for ever.
TEST_F(HotFixManifestTest, ParseCompletesWithoutACachedManifest) {
    bool parsed = false;
    manager->LoadVersionInfoEx([&] { parsed = true; });
    ASSERT_TRUE(StepUntil([&] { return parsed; }));
    EXPECT_EQ(Logged(LogType::Warning, "zzzzzzzzzzzzzzzz filePath: file://").size(), 1u);
    EXPECT_TRUE(Member(*manager, "_verInfoDic").AsMap().empty());

    bool checked = false;
    manager->CheckLocalHotfix([&] { checked = true; });
    EXPECT_TRUE(checked);  // no cached manifest: called at once
}

// With a public key the manifest is used only when its detached signature verifies over its
// exact bytes. A refused answer is fetched again (3 more times by default), so one damaged
// answer of the manifest or of its signature is got over; content that stays refused stops
// the run with "hotfix failed: " and nothing of it is stored.
enum class Signing { Signed, Altered, Unsigned, ManifestDamagedOnce, SignatureDamagedOnce };
class HotFixSignatureTest : public ContentFixture, public ::testing::WithParamInterface<Signing> {};

TEST_P(HotFixSignatureTest, DecidesWhetherTheManifestIsUsed) {
    std::string error;
    const auto keys = ManifestSignature::GenerateKeyPair(&error);
    ASSERT_TRUE(keys) << error;
    SetMember(*manager, "_manifestPublicKey", Value(keys->publicPem));
    if (GetParam() != Signing::Unsigned) signingKey = keys->privatePem;
    Serve("lobby", BundleBytes("lobby"), 7);
    Publish();
    if (GetParam() == Signing::Altered)
        WriteTextFile(contentDir() / "version_info", manifest + "extra,0,7,1,1\n");
    if (GetParam() == Signing::ManifestDamagedOnce) content.Faults().CorruptNext("version_info", 1);
    if (GetParam() == Signing::SignatureDamagedOnce) content.Faults().CorruptNext("version_info.sig", 1);

    ASSERT_TRUE(RunToEnd());
    if (GetParam() != Signing::Altered && GetParam() != Signing::Unsigned) {
        EXPECT_TRUE(finished) << manager->FailureReason();
        EXPECT_EQ(ReadFileText(cacheDir() / "version_info"), manifest);
        EXPECT_EQ(Requests("lobby_xor_varek"), 1);
        EXPECT_EQ(Requests("version_info"), GetParam() == Signing::Signed ? 1 : 2);
        return;
    }
    EXPECT_FALSE(finished);
    EXPECT_EQ(Requests("version_info"), 4);
    EXPECT_EQ(Requests("version_info.sig"), 4);
    EXPECT_EQ(Logged(LogType::Error, "hotfix failed: manifest signature").size(), 1u);
    ASSERT_EQ(popWin.back().first, "PopWinPopWinHotfixFailed");
    EXPECT_EQ(popWin.back().second.ToString(), manager->FailureReason());
    EXPECT_FALSE(InCache("version_info"));
    EXPECT_EQ(Requests("lobby_xor_varek"), 0);
}

std::string SigningName(const ::testing::TestParamInfo<Signing>& info) {
    static const char* const names[] = {"Signed", "Altered", "Unsigned", "ManifestDamagedOnce",
                                        "SignatureDamagedOnce"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Manifest, HotFixSignatureTest,
                         ::testing::Values(Signing::Signed, Signing::Altered, Signing::Unsigned,
                                           Signing::ManifestDamagedOnce, Signing::SignatureDamagedOnce),
                         SigningName);

// ---- Comparison ----

class HotFixComparisonTest : public ContentFixture {};

// Sub-game kinds and MD5 "0" entries are never part of the main download list; any other
// kind is, and the total is logged in KB and MB with truncating divisions.
TEST_F(HotFixComparisonTest, OnlyMainEntriesAreDownloaded) {
    for (const int kind : {10, 20, 30, 40, 50}) AddLine(fmt::format("12_sub{0},abc,{0},1,5", kind));
    AddLine("zero,0,7,1,5");
    Serve("other", BundleBytes("other"), 11, 1, false, 1999999);
    Serve("panel", BundleBytes("panel"), 7, 1, false, 601500);
    Publish();

    Run();
    ASSERT_TRUE(StepUntil([&] { return manager->Status() == HotFixStatus::Waitting; }));
    EXPECT_EQ(manager->AllFileSize(), 2601499);
    EXPECT_EQ(manager->NeedLoadCount(), 2);
    ASSERT_TRUE(StepUntil([&] { return finished || !manager->FailureReason().empty(); }));
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_THAT(content.Stats().Order(), ElementsAre("version_info", "other_xor_varek", "panel_xor_varek"));
    EXPECT_EQ(Logged(LogType::Log, "当前有2个文件需要下载...总大小2601KB(约2MB)").size(), 1u);
}

// The MD5 text writes each digest byte without a leading zero: a cached file whose digest has
// a byte below 0x10 matches only that short form; the zero-padded form is a mismatch.
class HotFixDigestFormTest : public ContentFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(HotFixDigestFormTest, BytesBelowSixteenCompareInShortForm) {
    const bool shortForm = GetParam();
    std::string bundle, md5;
    for (int i = 0; md5.empty() || md5.size() == 32; ++i) {  // most digests have such a byte
        bundle = BundleBytes("digest", {}, {{"n.txt", std::to_string(i)}});
        md5 = VarekFile::MD5Text(SerializerObject::Decryption(AsBytes(bundle)));
    }
    const Bytes served = SerializerObject::Decryption(AsBytes(bundle));
    Serve("digest", bundle, 7);
    if (!shortForm) {
        manifest.clear();
        AddLine(kLobbyCodeLine);
        AddLine(fmt::format("digest,{},7,1,{}", PaddedMD5(served), served.size()));
    }
    Publish();
    CacheAsServed("digest");

    Run();
    if (shortForm) {
        ASSERT_TRUE(StepUntil([&] { return finished; }));
        EXPECT_EQ(Requests("digest_xor_varek"), 0);
        return;
    }
    ASSERT_TRUE(StepUntil([&] { return Requests("digest_xor_varek") > 0; }));
    EXPECT_EQ(Logged(LogType::Warning, "localFileMD5: " + md5 + " fmo.fileMD5: " + PaddedMD5(served)).size(),
              1u);
    EXPECT_EQ(Logged(LogType::Log, "【digest】文件MD5码不正确，加入到下载列表").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Comparison, HotFixDigestFormTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Short" : "Padded"; });

// ---- Download run ----

class HotFixDownloadTest : public ContentFixture {};

// Files download strictly one at a time, in manifest order, with the panel told the run's
// start, the progress of the file in flight and each stored file.
TEST_F(HotFixDownloadTest, OneAtATimeInManifestOrderWithProgress) {
    for (const char* name : {"a", "b", "c"}) Serve(name, BundleBytes(name), 7);
    Publish();
    content.Faults().Delay("b_xor_varek", std::chrono::milliseconds(300));

    size_t mostInFlight = 0;
    Run();
    ASSERT_TRUE(StepUntil([&] {
        mostInFlight = std::max(mostInFlight, HttpClient::Instance().ActiveCount());
        return finished || !manager->FailureReason().empty();
    }));
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(mostInFlight, 1u);
    EXPECT_THAT(content.Stats().Order(),
                ElementsAre("version_info", "a_xor_varek", "b_xor_varek", "c_xor_varek"));
    EXPECT_EQ(manager->CurLoadIndex(), 3);
    EXPECT_EQ(manager->NeedLoadCount(), 3);

    const auto data = Data("PopWinPopWinHotfixSetData");
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(popWin.front().first, "PopWinPopWinHotfixShow");
    EXPECT_EQ(data.front(), (std::vector<double>{0, 3, 0}));
    // The run's own messages (total 3): the done count only grows, one step per stored file,
    // and the file in flight is reported every 0.1 s (b was held back on the server).
    std::vector<double> done;
    for (const auto& d : data) {
        ASSERT_EQ(d.size(), 3u);
        if (d[1] == 3) done.push_back(d[0]);
    }
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), 3);
    EXPECT_GE(std::count(done.begin(), done.end(), 1.0), 3);
}

// A failing file is retried after 2, 4, 8 s (frame clock, no jitter here) and, once it
// arrives, is stored once and counted once.
TEST_F(HotFixDownloadTest, FailedFileIsRetriedThenStoredOnce) {
    SetMember(*manager, "_retryJitter", Value(0.0));
    Serve("a", BundleBytes("a"), 7);
    Publish();
    content.Faults().FailNext("a_xor_varek", 3);

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Requests("a_xor_varek"), 4);
    EXPECT_EQ(
        Logged(LogType::Warning, "文件下载失败 url: " + BaseUrl() + "a, 即将重新尝试下载该文件!!").size(),
        3u);
    const auto attempts = Logged(LogType::Log, "加载文件: " + BaseUrl() + "a_xor_varek?version=1");
    ASSERT_EQ(attempts.size(), 4u);
    ExpectWaits(Logged(LogType::Warning, "文件下载失败 url: "), attempts, {2, 4, 8});
    int storedMessages = 0;
    for (const auto& d : Data("PopWinPopWinHotfixSetData"))
        storedMessages += d == std::vector<double>{1, 1, 0};
    EXPECT_EQ(storedMessages, 1);
    EXPECT_EQ(manager->CurLoadIndex(), 1);
    EXPECT_EQ(ReadFileText(cacheDir() / "a_xor_varek"), ReadFileText(contentDir() / "a_xor_varek"));
}

// A corrupted download (its MD5 is not the manifest's) and a cut response are failed
// downloads: never stored, fetched again after the retry delay.
class HotFixDamagedDownloadTest : public ContentFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(HotFixDamagedDownloadTest, EndsWithTheServedFile) {
    const bool corrupt = GetParam();
    Serve("a", BundleBytes("a", {}, {{"noise.txt", Noise(20000)}}), 7);
    Publish();
    if (corrupt) {
        content.Faults().CorruptNext("a_xor_varek", 1);
    } else {
        content.Faults().CutNext("a_xor_varek", 1000);
    }

    // The damaged answer streams into the cache folder, yet nothing is stored under the
    // final name before the second answer.
    bool storedFromTheFirst = false;
    Run();
    ASSERT_TRUE(StepUntil([&] {
        if (Requests("a_xor_varek") < 2 && InCache("a_xor_varek")) storedFromTheFirst = true;
        return finished || !manager->FailureReason().empty();
    }));
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_FALSE(storedFromTheFirst);
    EXPECT_EQ(Requests("a_xor_varek"), 2);
    for (const auto& entry : fs::recursive_directory_iterator(cacheDir()))
        EXPECT_FALSE(DataFolderNames::IsTemporaryName(entry.path().filename().string())) << entry.path();
    EXPECT_EQ(Logged(LogType::Warning, "【a】下载的文件MD5码不正确 md5: ").size(), corrupt ? 1u : 0u);
    const auto failures = Logged(LogType::Warning, "文件下载失败 url: ");
    ASSERT_EQ(failures.size(), 1u);
    // The default policy: 2 s, spread by ±20 %.
    const double wait = Logged(LogType::Log, "加载文件: ").back()->time - failures[0]->time;
    EXPECT_GE(wait, 1.6 - 1e-9);
    EXPECT_LE(wait, 2.4 + 0.1 + 1e-9);
    EXPECT_EQ(ReadFileText(cacheDir() / "a_xor_varek"), ReadFileText(contentDir() / "a_xor_varek"));
}

INSTANTIATE_TEST_SUITE_P(Download, HotFixDamagedDownloadTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Corrupted" : "Cut"; });

// A download that arrives whole and right but cannot be renamed into place (a folder holds
// the name) ends the run: retrying would fetch it for ever. Nothing is left beside it.
TEST_F(HotFixDownloadTest, FileThatCannotBeStoredEndsTheRun) {
    Serve("a", BundleBytes("a"), 7);
    Publish();
    fs::create_directory(cacheDir() / "a_xor_varek");

    ASSERT_TRUE(RunToEnd());
    EXPECT_FALSE(finished);
    EXPECT_EQ(manager->FailureReason(), "cannot store a_xor_varek");
    EXPECT_EQ(Requests("a_xor_varek"), 1);
    EXPECT_EQ(Logged(LogType::Warning, "文件下载失败 url: ").size(), 0u);
    for (const auto& entry : fs::recursive_directory_iterator(cacheDir()))
        EXPECT_FALSE(DataFolderNames::IsTemporaryName(entry.path().filename().string())) << entry.path();
}

// A stored file is seen in the frame its download completes (the rename into place is the
// commit), not at the next 0.1 s progress tick; the next file starts in the frame the pause
// (the manager's setting, 0.1 s by default) ends, counted from the end of the download, which
// may lie up to a frame before the frame that saw it. Frames of 10 ms, so a tick would be up
// to ten frames late. While a file is held back, progress goes out every 0.1 s.
class HotFixStoredFileTest : public ContentFixture, public ::testing::WithParamInterface<double> {};

TEST_P(HotFixStoredFileTest, IsSeenInTheFrameItCompletesThenThePause) {
    constexpr double kFrame = 0.01;
    const double pause = GetParam() < 0 ? 0.1 : GetParam();
    if (GetParam() >= 0) SetMember(*manager, "_pauseAfterFile", Value(GetParam()));
    const std::vector<std::string> names = {"a", "b", "c", "d"};
    for (const auto& name : names) Serve(name, BundleBytes(name, {}, {{"noise.txt", Noise(100000)}}), 7);
    Publish();
    content.Faults().Delay("c_xor_varek", std::chrono::milliseconds(300));

    std::map<std::string, double> storedAt;
    std::map<int, double> reportedAt;  // the first [done, total, 0] for each done count
    std::vector<double> progressOfC;   // times of [2, total, fraction] while c is held back
    size_t seen = 0;
    Run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && manager->FailureReason().empty() && std::chrono::steady_clock::now() < deadline) {
        Step(1, kFrame);
        const double now = engine->GetTime().time;
        for (const auto& name : names)
            if (!storedAt.contains(name) && InCache(name + "_xor_varek")) storedAt[name] = now;
        for (; seen < popWin.size(); ++seen) {
            if (popWin[seen].first != "PopWinPopWinHotfixSetData") continue;
            const auto& d = popWin[seen].second.AsList();
            const int done = static_cast<int>(d[0].AsInt());
            if (done >= 1 && d[2].AsFloat() == 0.0 && !reportedAt.contains(done)) reportedAt[done] = now;
            if (done == 2 && storedAt.contains("b") && now > storedAt["b"] && !storedAt.contains("c"))
                progressOfC.push_back(now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(finished) << manager->FailureReason();
    const auto starts = Logged(LogType::Log, "加载文件: ");
    ASSERT_EQ(starts.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(storedAt.contains(names[i]) && reportedAt.contains(static_cast<int>(i) + 1));
        EXPECT_NEAR(reportedAt[static_cast<int>(i) + 1], storedAt[names[i]], 1e-9) << "not the same frame";
        if (i + 1 < names.size()) {
            const double gap = starts[i + 1]->time - storedAt[names[i]];
            EXPECT_GE(gap, pause - kFrame - 1e-6);
            EXPECT_LE(gap, pause + 1e-6);
        }
    }
    ASSERT_GE(progressOfC.size(), 3u);
    for (size_t i = 0; i + 1 < progressOfC.size(); ++i)
        EXPECT_NEAR(progressOfC[i + 1] - progressOfC[i], 0.1, 1e-6) << i;
}

INSTANTIATE_TEST_SUITE_P(Download, HotFixStoredFileTest, ::testing::Values(-1.0, 0.25),
                         [](const auto& info) { return info.param < 0 ? "DefaultPause" : "LongerPause"; });

// ---- Opening and code stages ----

class HotFixOpeningTest : public ContentFixture {};

// Nothing to download, three verified bundles: no download totals; each file of the
// opening stage is announced with the opening total (files + 4), then the stage's end.
TEST_F(HotFixOpeningTest, ReportsEachVerifiedFileWithTheOpeningTotal) {
    for (const char* name : {"one", "two", "three"}) {
        Serve(name, BundleBytes(name), 7);
        CacheAsServed(name);
    }
    Publish();

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_THAT(Data("PopWinPopWinHotfixReleaseAB"),
                ElementsAre(std::vector<double>{1, 7, 0}, std::vector<double>{2, 7, 0},
                            std::vector<double>{3, 7, 0}));
    EXPECT_THAT(Data("PopWinPopWinHotfixSetData"), ElementsAre(std::vector<double>{3, 7, 0}));
    EXPECT_EQ(Logged(LogType::Log, "效验完成，所有文件正确...").size(), 1u);
    for (const char* name : {"one", "two", "three"})
        EXPECT_FALSE(InCache(name)) << "transient copy of " << name;
}

// "login", "start" and "lobbypanelgroup" are served plain and opened as they are; any other
// bundle is de-scrambled first.
struct ServedBundle {
    const char* name;
    bool plain;
};
class HotFixPlainBundleTest : public ContentFixture, public ::testing::WithParamInterface<ServedBundle> {};

TEST_P(HotFixPlainBundleTest, OpensTheServedForm) {
    const std::string name = GetParam().name;
    Serve(name, BundleBytes(name + "-bundle", {"Scene" + name}), 7, 1, GetParam().plain);
    Publish();

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Logged(LogType::Log, name + "资源解析成功").size(), 1u);
    EXPECT_FALSE(InCache(name));
}

INSTANTIATE_TEST_SUITE_P(Opening, HotFixPlainBundleTest,
                         ::testing::Values(ServedBundle{"login", true}, ServedBundle{"start", true},
                                           ServedBundle{"lobbypanelgroup", true},
                                           ServedBundle{"lobbypanel", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A bundle the bundle cache already holds at its manifest version is opened from there:
// its scrambled copy is not read (no read progress) and no transient copy is made.
TEST_F(HotFixOpeningTest, CachedBundleOpensWithoutReadingItsScrambledCopy) {
    Serve("panels", BundleBytes("panels"), 7, 5);
    Serve("groups", BundleBytes("groups"), 9, 6);
    Publish();
    CacheAsServed("panels");
    CacheAsServed("groups");
    // The cached copies differ from the served files, so the log shows which one was opened.
    const BundleCache cache(cacheDir());
    const std::string cacheBase = (cacheDir() / "").string();
    ASSERT_NE(cache.Store(cacheBase + "panels", 5, AsBytes(BundleBytes("panels", {"CachedScene"}))), nullptr);
    ASSERT_NE(cache.Store(cacheBase + "groups", 6, AsBytes(BundleBytes("groups", {}, {{"GroupPanel", "p"}}))),
              nullptr);
    for (Bundle* open : Bundle::GetAllOpen()) open->Unload(true);
    Step();

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Logged(LogType::Log, "panels资源解析成功").size(), 1u);
    EXPECT_EQ(Logged(LogType::Log, "PanelGroup_Prefab_Res").size(), 1u);
    EXPECT_NE(LobbyPrefabsLoader::GetGroupPanelPrefab("GroupPanel"), nullptr);
    EXPECT_TRUE(Data("PopWinPopWinHotfixInnerProgress").empty());
}

// A code package, whatever its name, is de-scrambled and unpacked: each entry but the "_PDB"
// ones becomes its name without the first character + ".dll"; the lobby code is then loaded.
TEST_F(HotFixOpeningTest, CodePackageUnpacksAssembliesAndLoadsTheLobbyCode) {
    const std::string lobby = LuaCode("HotFixLoaded = true");
    Serve("start",
          CodePackage({{"xHotFixProject", lobby},
                       {"xHotFixProject_PDB", "symbols"},
                       {"y_PDBextra", "symbols"},
                       {"zOther", LuaCode("local x = 1")}}),
          0);
    Publish();

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(ReadFileText(cacheDir() / "HotFixProject.dll"), lobby);
    EXPECT_TRUE(InCache("Other.dll"));
    EXPECT_FALSE(InCache("HotFixProject_PDB.dll"));
    EXPECT_FALSE(InCache("_PDBextra.dll"));
    EXPECT_FALSE(InCache("PDBextra.dll"));
    EXPECT_FALSE(InCache("start"));  // the transient copy
}

// A code package that is not a resource file, or whose entry does not name a plain file, is
// reported to the hot-update scene and ends the run before the script host is asked.
class HotFixInvalidCodeTest : public ContentFixture,
                              public ::testing::WithParamInterface<std::pair<const char*, std::string>> {};

TEST_P(HotFixInvalidCodeTest, IsReportedAndStopsTheRun) {
    Serve("lobbycode", GetParam().second, 0);
    Publish();

    ASSERT_TRUE(RunToEnd());
    EXPECT_FALSE(finished);
    const auto errors = Logged(LogType::Error, "hotfix failed: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->text, "hotfix failed: " + manager->FailureReason());
    ASSERT_EQ(popWin.back().first, "PopWinPopWinHotfixFailed");
    EXPECT_EQ(popWin.back().second.ToString(), manager->FailureReason());
    EXPECT_FALSE(InCache("HotFixProject.dll"));
    EXPECT_FALSE(fs::exists(cacheParent() / "evil.dll"));
    EXPECT_FALSE(InCache("lobbycode"));
}

INSTANTIATE_TEST_SUITE_P(
    Code, HotFixInvalidCodeTest,
    ::testing::Values(std::pair<const char*, std::string>{"NotAResourceFile", "not a resource file"},
                      std::pair<const char*, std::string>{
                          "ParentName", CodePackage({{"xHotFixProject", LuaCode("")}, {"x../evil", "x"}})}),
    [](const auto& info) { return std::string(info.param.first); });

// With hot update off nothing is fetched: the lobby code and main bundle come from the
// application package and the callback ends the run.
TEST_F(HotFixOpeningTest, WithoutHotUpdateNothingIsFetched) {
    DataCenter::GetIns()->UseHotfixFromIDE = false;
    struct Restore {
        std::string previous = Application::PackagePath();
        ~Restore() { Application::SetPackagePath(previous); }
    } restore;
    Application::SetPackagePath((root.Path() / "package").string());
    WriteTextFile(root.Path() / "package" / "HotFixProject.dll", LuaCode("local x = 1"));
    Serve("a", BundleBytes("a"), 7);
    Publish();

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_TRUE(content.Stats().Order().empty());
    EXPECT_TRUE(popWin.empty());
}

// ---- Faults of the download path ----

// The total of the sizes to download stops at the largest 64-bit value instead of overflowing.
TEST_F(HotFixComparisonTest, SizesSumWithoutOverflow) {
    const int64_t largest = std::numeric_limits<int64_t>::max();
    Serve("a", BundleBytes("a"), 7, 1, false, largest);
    Serve("b", BundleBytes("b"), 7, 1, false, largest);
    Publish();

    Run();
    ASSERT_TRUE(StepUntil([&] { return manager->Status() == HotFixStatus::Waitting; }));
    EXPECT_EQ(manager->AllFileSize(), largest);
    EXPECT_EQ(
        Logged(LogType::Log, "当前有2个文件需要下载...总大小9223372036854775KB(约9223372036854MB)").size(),
        1u);
}

// The server switches to new content while the run downloads the old one. The file that now
// arrives with another MD5 than its line fails like any download (never stored, retried after
// the delay); after 3 such downloads the manifest is fetched again, the comparison restarts on
// it, and the run ends on the new content, file for file.
TEST_F(HotFixDownloadTest, ContentPublishedDuringTheRunIsFollowed) {
    SetMember(*manager, "_retryJitter", Value(0.0));
    for (const char* name : {"a", "b", "c"}) Serve(name, BundleBytes(name), 7);
    Publish();
    const fs::path oldContent = root.Path() / "old";
    fs::copy(contentDir(), oldContent);
    manifest.clear();
    AddLine(kLobbyCodeLine);
    Serve("a", BundleBytes("a", {}, {{"v", "2"}}), 7, 2);
    Serve("b", BundleBytes("b", {}, {{"v", "2"}}), 7, 2);
    Serve("c", BundleBytes("c"), 7);
    Publish();
    content.SetFolder(oldContent);

    Run();
    ASSERT_TRUE(StepUntil([&] { return InCache("a_xor_varek"); }));
    content.SetFolder(contentDir());
    ASSERT_TRUE(StepUntil([&] { return finished || !manager->FailureReason().empty(); }));
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Requests("version_info"), 2);
    EXPECT_EQ(Requests("b_xor_varek"), 4) << "three refused downloads, then the new manifest's";
    EXPECT_EQ(Requests("a_xor_varek"), 2) << "the old a, then the new";
    EXPECT_EQ(Requests("c_xor_varek"), 1);
    EXPECT_EQ(Logged(LogType::Warning, "【b】下载的文件MD5码不正确").size(), 3u);
    EXPECT_EQ(Logged(LogType::Warning, "【b】3次下载的MD5码都与版本信息不符, 重新加载版本信息").size(), 1u);
    const auto failures = Logged(LogType::Warning, "文件下载失败 url: " + BaseUrl() + "b,");
    ExpectWaits(failures, Logged(LogType::Log, "加载文件: " + BaseUrl() + "b_xor_varek"), {2, 4});
    ASSERT_EQ(failures.size(), 3u);
    const decltype(failures) third = {failures[2]};
    ExpectWaits(third, Logged(LogType::Log, "VersionInfoUrl: "), {8});
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(ReadFileText(cacheDir() / (std::string(name) + "_xor_varek")),
                  ReadFileText(contentDir() / (std::string(name) + "_xor_varek")))
            << name;
    EXPECT_EQ(ReadFileText(cacheDir() / "version_info"), manifest);
}

// A file that never arrives right (404, a server error, damaged bytes on every try) is asked
// again for ever, but after waits that double from 2 s up to 60 s; from the third failure on
// the hot-update panel is told what failed, how often and when the next try comes.
enum class Unreachable { Missing, ServerError, Damaged };
class HotFixUnreachableTest : public ContentFixture, public ::testing::WithParamInterface<Unreachable> {};

TEST_P(HotFixUnreachableTest, RetriesBackOffAndAreReported) {
    SetMember(*manager, "_retryJitter", Value(0.0));
    Serve("a", BundleBytes("a"), 7);
    Publish();
    if (GetParam() == Unreachable::Missing) fs::remove(contentDir() / "a_xor_varek");
    if (GetParam() == Unreachable::ServerError) content.Faults().FailNext("a_xor_varek", 100000);
    if (GetParam() == Unreachable::Damaged) content.Faults().CorruptNext("a_xor_varek", 100000);

    Run();
    // 250 s of frame clock: tries at about 0, 2, 6, 14, 30, 62, 122, 182, 242 s.
    const double start = engine->GetTime().time;
    while (engine->GetTime().time - start < 250) {
        Step(1, 0.25);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(finished);
    EXPECT_FALSE(InCache("a_xor_varek"));
    EXPECT_GE(Requests("a_xor_varek"), 8);
    EXPECT_LE(Requests("a_xor_varek"), 10);
    if (GetParam() == Unreachable::Damaged) {
        EXPECT_GE(Requests("version_info"), 3) << "fetched again";
    }

    std::vector<std::pair<int, double>> reports;
    for (const auto& [instruction, value] : popWin) {
        if (instruction != "PopWinPopWinHotfixRetry") continue;
        ASSERT_TRUE(value.IsList() && value.AsList().size() == 3u);
        EXPECT_EQ(value.At(0).ToString(), "a");
        reports.emplace_back(value.At(1).AsInt(), value.At(2).ToFloat().value_or(0));
    }
    ASSERT_GE(reports.size(), 5u);
    EXPECT_EQ(reports[0], (std::pair<int, double>{3, 8}));
    EXPECT_EQ(reports[1], (std::pair<int, double>{4, 16}));
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_EQ(reports[i].first, reports[i - 1].first + 1);
    EXPECT_EQ(reports.back().second, 60);
    EXPECT_EQ(Logged(LogType::Warning, "update: a failed 3 times, next try in 8.0 s").size(), 1u);
}

std::string UnreachableName(const ::testing::TestParamInfo<Unreachable>& info) {
    static const char* const names[] = {"Missing", "ServerError", "Damaged"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Download, HotFixUnreachableTest,
                         ::testing::Values(Unreachable::Missing, Unreachable::ServerError,
                                           Unreachable::Damaged),
                         UnreachableName);

// Without a key, an answer that is no manifest (damaged bytes, nothing at all) or lists no
// lobby code package is a failed download: fetched again after the delay, never an empty update.
enum class BadAnswer { DamagedOnce, Empty, NoLobbyCode };
class HotFixUnusableManifestTest : public ContentFixture, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(HotFixUnusableManifestTest, IsAFailedDownload) {
    Serve("a", BundleBytes("a"), 7);
    Publish();
    if (GetParam() == BadAnswer::DamagedOnce) content.Faults().CorruptNext("version_info", 1);
    if (GetParam() == BadAnswer::Empty) WriteTextFile(contentDir() / "version_info", "");
    if (GetParam() == BadAnswer::NoLobbyCode)
        WriteTextFile(contentDir() / "version_info", manifest.substr(manifest.find('\n') + 1));

    Run();
    ASSERT_TRUE(StepUntil([&] { return Requests("version_info") >= 2; }));
    Publish();
    ASSERT_TRUE(StepUntil([&] { return finished || !manager->FailureReason().empty(); }));
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Requests("a_xor_varek"), 1);
    EXPECT_EQ(ReadFileText(cacheDir() / "version_info"), manifest);
    const auto failures = Logged(LogType::Warning, "文件下载失败 url: " + BaseUrl() + "version_info?rid=");
    ASSERT_GE(failures.size(), 1u);
    EXPECT_THAT(failures[0]->text,
                ::testing::HasSubstr(GetParam() == BadAnswer::DamagedOnce
                                         ? "www.error: version_info line 1: "
                                         : "www.error: version_info lists no lobby code package"));
}

std::string BadAnswerName(const ::testing::TestParamInfo<BadAnswer>& info) {
    static const char* const names[] = {"DamagedOnce", "Empty", "NoLobbyCode"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Manifest, HotFixUnusableManifestTest,
                         ::testing::Values(BadAnswer::DamagedOnce, BadAnswer::Empty, BadAnswer::NoLobbyCode),
                         BadAnswerName);

// A manifest entry named like one of the client's own files in the data folder ends the parse
// there, like an unsafe name: the file is neither fetched nor overwritten nor deleted.
class HotFixReservedNameTest : public ContentFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(HotFixReservedNameTest, NeverReachesTheClientsFile) {
    const std::string name = GetParam();
    DataCenter::GetIns()->NeedClearCache = true;  // every parsed line deletes its cached copy
    Serve("first", BundleBytes("first"), 7);
    Serve(name, BundleBytes(name), 7);
    Publish();
    const bool folder = name == "bundle-cache";
    const fs::path own = folder ? cacheDir() / name / "kept" : cacheDir() / name;
    if (name != "version_info") WriteTextFile(own, "the client's own");

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Requests("first_xor_varek"), 1);
    EXPECT_EQ(Requests(name + "_xor_varek"), 0);
    EXPECT_EQ(Logged(LogType::Warning, "is reserved for the client's own files").size(), 1u);
    EXPECT_EQ(ReadFileText(own), name == "version_info" ? manifest : "the client's own");
}

INSTANTIATE_TEST_SUITE_P(Manifest, HotFixReservedNameTest,
                         ::testing::Values("settings.db", "settings.db-wal", "version_info",
                                           "version_info.sig", "bundle-cache", "client.log",
                                           "12_game_code.dll"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Temporary files a killed run left (the atomic writes' "<name>.tmp-<pid>-<n>", of content,
// transient copies and the bundle cache's copies) are removed when the run starts, before the
// comparison; nothing else is: not other names, not folders, not what a symbolic link
// points at, not the file of a writer that still runs.
TEST_F(HotFixDownloadTest, LeftoverTemporaryFilesGoBeforeTheComparison) {
    Serve("a", BundleBytes("a"), 7);
    Publish();
    CacheAsServed("a");
    const std::string dead = "999999999", own = std::to_string(::getpid()),
                      running = std::to_string(::getppid());
    const fs::path bundles = cacheDir() / "bundle-cache" / "0123abcd";
    const std::vector<fs::path> leftovers = {
        cacheDir() / ("a_xor_varek.tmp-" + dead + "-1"),
        cacheDir() / ("a.tmp-" + own + "-3"),
        cacheDir() / ("version_info.tmp-" + dead + "-9"),
        bundles / ("1.zip.tmp-" + dead + "-2"),
    };
    const std::vector<fs::path> kept = {
        cacheDir() / ("a.tmp-" + running + "-4"),
        cacheDir() / "notes.tmp-1",
        cacheDir() / "b.tmp-x-1",
        cacheDir() / ("d.tmp-" + dead + "-5") / "inside",
        bundles / "1.zip",
        root.Path() / "outside",
    };
    for (const fs::path& path : leftovers) WriteTextFile(path, "left over");
    for (const fs::path& path : kept) WriteTextFile(path, "kept");
    fs::create_symlink(root.Path() / "outside", cacheDir() / ("l.tmp-" + dead + "-6"));

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    for (const fs::path& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
    for (const fs::path& path : kept) EXPECT_EQ(ReadFileText(path), "kept") << path;
    EXPECT_TRUE(fs::is_symlink(cacheDir() / ("l.tmp-" + dead + "-6")));
    const auto removed = Logged(LogType::Warning, "removed the leftover temporary file ");
    ASSERT_EQ(removed.size(), leftovers.size());
    const auto comparison = Logged(LogType::Log, "效验文件MD5...");
    ASSERT_FALSE(comparison.empty());
    EXPECT_LT(removed.back() - logs.data(), comparison.front() - logs.data());
    EXPECT_EQ(Requests("a_xor_varek"), 0);
}

// A download cut part-way keeps what it got; the retry asks for the rest, the panel is told
// "resuming at", and the stored file verifies. When the run starts, partial files of lines that
// are gone or changed go, and a temporary name this process still writes stays (a second run
// while a download of this process runs on the network thread).
TEST_F(HotFixDownloadTest, ACutDownloadContinuesAndStalePartialFilesGo) {
    std::string noise(3'000'000, '\0');
    uint64_t state = 88172645463325252ull;
    for (char& c : noise) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    Serve("big", BundleBytes("big", {}, {{"blob", noise}}), 7);
    Serve("old", BundleBytes("old"), 7);
    Publish();
    CacheAsServed("old");
    const std::string served = ReadFileText(contentDir() / "big_xor_varek");
    const int64_t size = static_cast<int64_t>(served.size());
    content.Faults().CutNext("big_xor_varek", served.size() / 2);
    SetMember(*manager, "_retryJitter", Value(0.0));
    SetMember(*manager, "_retryDelayBase", Value(0.2));

    // The cached manifest of the last run: "old" had another MD5 then, "gone" was listed.
    WriteTextFile(cacheDir() / "version_info", manifest);
    const auto stale = [&](const std::string& name, const std::string& md5) {
        WriteTextFile(cacheDir() / (name + "_xor_varek.partial"), "kept bytes");
        PartialRecord record{BaseUrl() + name + "_xor_varek?version=1", {name, md5, 1, 100}, "\"e\"", "", "", 10, 10};
        ASSERT_EQ(PartialDownload::Write((cacheDir() / (name + "_xor_varek.partial-info")).string(), record), "");
    };
    stale("gone", "abc");
    stale("old", "abc");
    const HeldTemporaryName writing((cacheDir() / "sub_xor_varek").string());
    WriteTextFile(writing.Path(), "still being written");

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    for (const char* name : {"gone_xor_varek.partial", "gone_xor_varek.partial-info", "old_xor_varek.partial",
                             "old_xor_varek.partial-info"})
        EXPECT_FALSE(InCache(name)) << name;
    EXPECT_EQ(ReadFileText(writing.Path()), "still being written");
    EXPECT_EQ(ReadFileText(cacheDir() / "big_xor_varek"), served);
    EXPECT_FALSE(InCache("big_xor_varek.partial"));
    EXPECT_FALSE(InCache("big_xor_varek.partial-info"));

    const auto requests = content.Stats().Requests();
    std::vector<std::string> ranges;
    for (const auto& request : requests)
        if (request.name == "big_xor_varek") ranges.push_back(request.range);
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(size / 2) + "-"}));
    EXPECT_EQ(content.Stats().BytesSent("big_xor_varek"), size);
    EXPECT_EQ(Data("PopWinPopWinHotfixResume"), (std::vector<std::vector<double>>{{double(size / 2), double(size)}}));
    EXPECT_EQ(Logged(LogType::Log, "【big】" + HotFixVarekILRT::ResumingText(size / 2, size)).size(), 1u);
}

TEST(HotFixResumingText, MegabytesWithOneDecimal) {
    EXPECT_EQ(HotFixVarekILRT::ResumingText(180'000'000, 200'000'000), "resuming at 180.0/200.0 MB");
    EXPECT_EQ(HotFixVarekILRT::ResumingText(1'250'000, 2'049'999), "resuming at 1.2/2.0 MB");
    EXPECT_EQ(HotFixVarekILRT::ResumingText(52'400'000, 0), "resuming at 52.4 MB");
}

}  // namespace
}  // namespace cs::test
