// The hot update from boot to hand-over, in this process: the application
// package's scenes (Logo, HotfixLoading, then Start from the content) against
// content packed from a small lobby tree and served on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/BundleCache.h"
#include "pack/KeyFiles.h"
#include "resources/LobbyPrefabsLoader.h"
#include "support/ClientRun.h"

namespace cs::test {
namespace {

class HotUpdateEndToEnd : public PackageBootTest {
protected:
    HotUpdateEndToEnd() {
        WriteSmallLobby(Scratch() / "source");
        EXPECT_EQ(Pack(Scratch() / "source", ContentFolder()), "");
    }

    fs::path ContentFolder() const { return Scratch() / "content"; }
    std::vector<std::string> Served(const std::vector<std::string>& names) const {
        std::vector<std::string> served;
        for (const std::string& name : names) served.push_back(name + "_xor_varek");
        return served;
    }
    // The boot object asks the loopback address service.
    std::vector<std::string> Against(const LoopbackContent& server) const {
        return {"LogoInvoke/LogoInvoke._hotfixUrl=" + server.HotfixUrl()};
    }
};

TEST_F(HotUpdateEndToEnd, FreshInstallOfSignedContentDownloadsEachFileOnceInManifestOrder) {
    const fs::path key = Scratch() / "content-key";
    ASSERT_EQ(pack::WriteKeyPair(key.string()), "");
    ASSERT_EQ(Pack(Scratch() / "source", ContentFolder(), {}, key.string() + ".pem"), "");
    LoopbackContent server(ContentFolder());
    const std::vector<std::string> files = MainFiles(ContentFolder());
    ASSERT_EQ(files.size(), 5u);
    // Slow answers, so that downloads running side by side would overlap at the server.
    for (const std::string& name : Served(files)) server.Content().Faults().Delay(name, 30ms);

    std::vector<std::string> overrides = Against(server);
    overrides.push_back("HotfixManager/HotFixVarekILRT._manifestPublicKey=" +
                        ReadAll(key.string() + ".pub.pem"));
    ASSERT_TRUE(BootUntilHandover(overrides)) << failure;

    std::vector<std::string> expected = {"version_info", "version_info.sig"};
    for (const std::string& name : Served(files)) expected.push_back(name);
    EXPECT_EQ(server.Content().Stats().Order(), expected);
    EXPECT_EQ(server.MostInFlight(), 1);
    ExpectFreshInstall(ContentFolder());
}

TEST_F(HotUpdateEndToEnd, WarmStartDownloadsNothingAndOpensTheCachedFiles) {
    LoopbackContent server(ContentFolder());
    ASSERT_TRUE(BootUntilHandover(Against(server))) << failure;
    const auto cached = FilesUnder(DataDir());
    Restart();
    server.Content().Stats().Reset();

    ASSERT_TRUE(BootUntilHandover(Against(server))) << failure;

    EXPECT_EQ(server.Content().Stats().Order(), std::vector<std::string>{"version_info"});
    const int n = static_cast<int>(MainFiles(ContentFolder()).size());
    EXPECT_EQ(Data("PopWinPopWinHotfixSetData"), (std::vector<std::vector<double>>{{double(n), n + 4.0, 0}}))
        << "no download run: only the opening stage's end";
    ExpectOpeningOf(n);
    EXPECT_EQ(Count("PopWinPopWinHotfixShow"), n);
    ExpectHandOverWithAFullBar();
    ExpectLobbyCodeLoaded();
    for (const auto& [name, bytes] : cached) {
        if (name.ends_with("_xor_varek") || name == "version_info") {
            EXPECT_EQ(ReadAll(DataDir() / name), bytes) << name;
        }
    }
}

TEST_F(HotUpdateEndToEnd, HotUpdateOffLoadsCodeAndMainBundleFromThePackageAndAsksNoServer) {
    const fs::path package = Scratch() / "package";
    fs::copy(CARDSALON_PACKAGE_DIR, package, fs::copy_options::recursive);
    ASSERT_EQ(Pack(Scratch() / "source", Scratch() / "content-for-package", package), "");
    LoopbackContent server(ContentFolder());

    // Every address points at the server, so that any request would show.
    std::vector<std::string> overrides = Against(server);
    overrides.push_back("LogoInvoke/LogoInvoke._useHotfix=false");
    for (const char* platform : {"PC", "Android", "IOS"})
        overrides.push_back(std::string("LogoInvoke/LogoInvoke._testHotfix") + platform +
                            "UrlValue=" + server.ContentUrl());
    ASSERT_TRUE(BootUntilHandover(overrides, package)) << failure;

    EXPECT_EQ(server.Requests(), 0);
    ExpectLobbyCodeLoaded();
    EXPECT_TRUE(Logged(LogType::Log, (package / "HotFixProject.dll").string()))
        << "the lobby code was read from the package folder";
    EXPECT_TRUE(LobbyPrefabsLoader::CheckPrefabIsLoaded("LobbyMain"));
    for (const auto& [name, bytes] : FilesUnder(DataDir()))
        EXPECT_FALSE(name.ends_with("_xor_varek") || name == "version_info" || name == "HotFixProject.dll")
            << name;
    EXPECT_EQ(Count("PopWinPopWinHotfixReleaseAB"), 0);
    ExpectHandOverWithAFullBar();
}

// A start that ends while the opening stage opens a bundle (its transient
// copy written, or the bundle cache holding its copy): the next start leaves
// the cache an uninterrupted start leaves, with no transient copy.
TEST_F(HotUpdateEndToEnd, StartStoppedWhileOpeningABundleConvergesToTheSameCache) {
    LoopbackContent server(ContentFolder());
    ASSERT_TRUE(BootUntilHandover(Against(server))) << failure;
    const auto expected = ContentCache(DataDir());
    for (const char* bundle : {"lang", "start", "lobbymainprefabs"}) {
        SCOPED_TRACE(bundle);
        Restart();
        fs::remove_all(DataDir());
        ASSERT_TRUE(Boot(Against(server)));
        const BundleCache cache(DataDir());
        // Stopped at the first frame of its opening that leaves a trace: the transient copy
        // of a scrambled bundle before the bundle cache takes it, or the cached copy itself.
        ASSERT_TRUE(StepUntil([&] {
            return fs::exists(DataDir() / bundle) || cache.IsCached((DataDir() / bundle).string(), 1);
        }));
        Restart();
        ASSERT_TRUE(BootUntilHandover(Against(server))) << failure;
        const auto converged = ContentCache(DataDir());
        EXPECT_EQ(Names(converged), Names(expected));
        EXPECT_TRUE(converged == expected) << "same names, different bytes";
    }
}

}  // namespace
}  // namespace cs::test
