#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/Bundle.h"
#include "engine/BundleCache.h"
#include "engine/HttpClient.h"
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
    EXPECT_EQ(Logged(LogType::Warning, "version_info line 2").size(), 1u);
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

// Failed manifest downloads are retried 2 s apart on the frame clock, each with a new
// ten-digit query value.
TEST_F(HotFixManifestTest, RetriesWaitAndDrawNewTenDigitQueries) {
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
        if (i > 0) {
            EXPECT_GE(urls[i]->time - failures[i - 1]->time, 2.0 - 1e-9);
        }
    }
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
// exact bytes; otherwise the run stops with "hotfix failed: " and nothing of it is stored.
enum class Signing { Signed, Altered, Unsigned };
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

    ASSERT_TRUE(RunToEnd());
    if (GetParam() == Signing::Signed) {
        EXPECT_TRUE(finished) << manager->FailureReason();
        EXPECT_EQ(ReadFileText(cacheDir() / "version_info"), manifest);
        EXPECT_EQ(Requests("lobby_xor_varek"), 1);
        return;
    }
    EXPECT_FALSE(finished);
    EXPECT_EQ(Logged(LogType::Error, "hotfix failed: manifest signature").size(), 1u);
    ASSERT_EQ(popWin.back().first, "PopWinPopWinHotfixFailed");
    EXPECT_EQ(popWin.back().second.ToString(), manager->FailureReason());
    EXPECT_FALSE(InCache("version_info"));
    EXPECT_EQ(Requests("lobby_xor_varek"), 0);
}

std::string SigningName(const ::testing::TestParamInfo<Signing>& info) {
    static const char* const names[] = {"Signed", "Altered", "Unsigned"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Manifest, HotFixSignatureTest,
                         ::testing::Values(Signing::Signed, Signing::Altered, Signing::Unsigned),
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

// A failing file is retried 2 s apart (frame clock) and, once it arrives, is stored once
// and counted once.
TEST_F(HotFixDownloadTest, FailedFileIsRetriedThenStoredOnce) {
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
    for (size_t i = 1; i < attempts.size(); ++i) EXPECT_GE(attempts[i]->time - attempts[i - 1]->time, 2.0);
    int storedMessages = 0;
    for (const auto& d : Data("PopWinPopWinHotfixSetData"))
        storedMessages += d == std::vector<double>{1, 1, 0};
    EXPECT_EQ(storedMessages, 1);
    EXPECT_EQ(manager->CurLoadIndex(), 1);
    EXPECT_EQ(ReadFileText(cacheDir() / "a_xor_varek"), ReadFileText(contentDir() / "a_xor_varek"));
}

// A corrupted download is stored, found by the next comparison and fetched again; a cut
// response is a failed download and is never stored.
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

    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(finished) << manager->FailureReason();
    EXPECT_EQ(Requests("a_xor_varek"), 2);
    EXPECT_EQ(Logged(LogType::Warning, "localFileMD5: ").size(), corrupt ? 1u : 0u);
    EXPECT_EQ(Logged(LogType::Warning, "文件下载失败 url: ").size(), corrupt ? 0u : 1u);
    EXPECT_EQ(ReadFileText(cacheDir() / "a_xor_varek"), ReadFileText(contentDir() / "a_xor_varek"));
}

INSTANTIATE_TEST_SUITE_P(Download, HotFixDamagedDownloadTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Corrupted" : "Cut"; });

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

}  // namespace
}  // namespace cs::test
