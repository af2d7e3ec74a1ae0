/*
 * Opens small bundles written to a temporary folder and checks how the loader registers, finds,
 * loads and unloads them. Bundles live in two places: a map keyed by number, where -1 is the main
 * bundle, and a list of panel group bundles searched in order of registration. LoadMainPrefab
 * picks one of the two from the file's type and finishes over several frames on a host component,
 * so the test steps the engine until the callback arrives. The loader, the data centre and the
 * application paths are shared by the process, so the fixture clears or restores them.
 */
#include "resources/LobbyPrefabsLoader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/Bundle.h"
#include "engine/Component.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/TypeInfo.h"
#include "hotfix/FileMD5Obj.h"
#include "session/DataCenter.h"
#include "support/BundleFiles.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

namespace fs = std::filesystem;

// Stands in for the hot-update manager: the component whose frame loop runs the load.
class LoaderHost : public Component {
    CS_OBJECT(LoaderHost)
};
CS_REFLECT(LoaderHost, "Test.LoaderHost") {
    t.Base<Component>();
}

// Writes a bundle named `name` with one template per panel name.
void WriteTemplateBundle(const fs::path& path, const std::string& name,
                         const std::vector<std::string>& panels) {
    std::map<std::string, std::string> entries;
    std::string assets;
    for (const std::string& panel : panels) {
        // Builds the inside of a JSON object, with a comma before every item but the first: Shop
        // and Bag give "Shop": "template", "Bag": "template".
        assets += (assets.empty() ? "\"" : ", \"") + panel + "\": \"template\"";
        entries["assets/" + panel] = TreeDocument(R"([{"name": "Root"}])");
    }
    // The raw string pieces close into one object holding the bundle's name and its assets map.
    entries["bundle.json"] = R"({"name": ")" + name + R"(", "assets": {)" + assets + "}}";
    fs::create_directories(path.parent_path());
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(WriteZip(path, entries));
}

// Points the data and package paths into a temporary folder for the length of a test. The old
// paths are saved in the initialiser list, before the constructor body replaces them. The
// destructor clears the loader first, while the folder behind the open bundles still exists, since
// members such as dir are destroyed after the destructor body.
class LobbyPrefabsLoaderTest : public EngineTest {
protected:
    LobbyPrefabsLoaderTest()
        : previousData(Application::PersistentDataPath()), previousPackage(Application::PackagePath()) {
        Application::SetPersistentDataPath(DataDir().string());
        Application::SetPackagePath(PackageDir().string());
        LobbyPrefabsLoader::Ins()->ClearAll();
    }
    ~LobbyPrefabsLoaderTest() override {
        LobbyPrefabsLoader::Ins()->ClearAll();
        DataCenter::GetIns()->UseHotfixFromIDE = false;
        Application::SetPersistentDataPath(previousData);
        Application::SetPackagePath(previousPackage);
    }

    fs::path DataDir() const { return dir.Path() / "data"; }
    fs::path PackageDir() const { return dir.Path() / "package"; }

    Bundle* OpenBundle(const std::string& name, const std::vector<std::string>& panels) {
        const fs::path path = dir.Path() / "open" / (name + ".zip");
        WriteTemplateBundle(path, name, panels);
        Bundle* bundle = Bundle::Open(path.string(), 1);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_NE(bundle, nullptr) << name;
        return bundle;
    }

    TempDir dir;
    std::string previousData;
    std::string previousPackage;
};

TEST_F(LobbyPrefabsLoaderTest, LookupsFollowTheRegisteredBundles) {
    EXPECT_FALSE(LobbyPrefabsLoader::CheckPrefabIsLoaded("Shop"))
        << "nothing is loaded before the main bundle";
    EXPECT_EQ(LobbyPrefabsLoader::GetPrefab(-1, "Shop"), nullptr);

    Bundle* main = OpenBundle("lobbymainprefabs", {"Shop", "Bag"});
    Bundle* first = OpenBundle("groupa", {"Tips", "Rank"});
    Bundle* second = OpenBundle("groupb", {"Tips", "Mail"});
    LobbyPrefabsLoader::SetPrefab(-1, main);
    LobbyPrefabsLoader::SetPanelGroupPrefab(first);
    LobbyPrefabsLoader::SetPanelGroupPrefab(second);

    struct Lookup {
        int kid;
        const char* name;
        Object* expected;
    };
    for (const Lookup& c : std::vector<Lookup>{
             {-1, "Shop", main->LoadAsset("Shop")}, {-1, "Nope", nullptr}, {101, "Shop", nullptr}}) {
        EXPECT_EQ(LobbyPrefabsLoader::GetPrefab(c.kid, c.name), c.expected) << c.kid << " " << c.name;
        // CheckPrefabIsLoaded takes no key and answers for the main bundle, so only the -1 rows
        // can be compared with it.
        if (c.kid == -1) {
            EXPECT_EQ(LobbyPrefabsLoader::CheckPrefabIsLoaded(c.name), c.expected != nullptr) << c.name;
        }
    }
    EXPECT_EQ(LobbyPrefabsLoader::GetGroupPanelPrefab("Tips"), first->LoadAsset("Tips"))
        << "first registered wins";
    EXPECT_EQ(LobbyPrefabsLoader::GetGroupPanelPrefab("Mail"), second->LoadAsset("Mail"));
    EXPECT_EQ(LobbyPrefabsLoader::GetGroupPanelPrefab("Shop"), nullptr);
    EXPECT_TRUE(LobbyPrefabsLoader::CheckPanelGroupPrefabisLoaded("Mail"));
    EXPECT_FALSE(LobbyPrefabsLoader::CheckPanelGroupPrefabisLoaded("Bag"));

    // A key may hold one bundle; the refusal reaches scripts as an error.
    Bundle* other = OpenBundle("othermain", {"Shop"});
    EXPECT_THROW(LobbyPrefabsLoader::SetPrefab(-1, other), ArgumentError);
    const Value args[] = {Value(int64_t{-1}), ValueConv<Bundle*>::To(other)};
    // The same refusal through the call by name: the exception becomes a failed result instead of
    // leaving Invoke.
    EXPECT_FALSE(LobbyPrefabsLoader::StaticType().Invoke(nullptr, "SetPrefab", args).Ok());
    EXPECT_EQ(LobbyPrefabsLoader::GetPrefab(-1, "Shop"), main->LoadAsset("Shop")) << "the first stays";

    // A bundle unloaded elsewhere no longer answers, and its key may be filled again.
    main->Unload(true);
    EXPECT_FALSE(LobbyPrefabsLoader::CheckPrefabIsLoaded("Shop"));
    LobbyPrefabsLoader::SetPrefab(-1, other);
    EXPECT_TRUE(LobbyPrefabsLoader::CheckPrefabIsLoaded("Shop"));
}

TEST_F(LobbyPrefabsLoaderTest, LoadMainPrefabByKindAndFolder) {
    enum class Place { None, Data, Package };
    // One load and its outcome. place says where the real bundle is put, callback is the value
    // reported, atOnce means it is reported before any frame has run, and dataCopyLeft tells
    // whether the file is still in the data folder afterwards.
    struct Case {
        const char* what;
        int type;
        bool hotfixOn;
        std::string fileName;
        Place place;
        int callback;
        bool atOnce;
        bool mainLoaded;
        bool groupLoaded;
        bool dataCopyLeft;
    };
    // Type 8 fills the main key, type 9 adds a group bundle, and type 10 loads nothing and reports
    // 0. With the hotfix flag on, the bundle comes from the data folder, and its file is gone once
    // loaded; with the flag off it comes from the package folder.
    const std::vector<Case> cases = {
        {"main bundle from the data folder", 8, true, "lobbymainprefabs", Place::Data, 1, false, true, false,
         false},
        {"group bundle from the package, leftover copy deleted", 9, false, "lobbypanelgroup", Place::Package,
         1, false, false, true, false},
        {"other kind: nothing loaded", 10, true, "101_game", Place::Data, 0, true, false, false, true},
        {"missing file still reports 1", 8, true, "lobbymainprefabs", Place::None, 1, false, false, false,
         false},
        {"name reaching outside the folder", 8, true, "../lobbymainprefabs", Place::None, 1, true, false,
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bundles left from the previous case would answer the lookups below, and leftover files
        // could be loaded in place of the missing one.
        LobbyPrefabsLoader::Ins()->ClearAll();
        fs::remove_all(DataDir());
        fs::remove_all(PackageDir());
        DataCenter::GetIns()->UseHotfixFromIDE = c.hotfixOn;
        const std::vector<std::string> panels = {"Shop"};
        if (c.place == Place::Data) WriteTemplateBundle(DataDir() / c.fileName, c.fileName, panels);
        if (c.place == Place::Package) {
            WriteTemplateBundle(PackageDir() / c.fileName, c.fileName, panels);
            // This copy is plain text and no bundle, so finding the panel afterwards proves that
            // the package file was the one opened.
            WriteTextFile(DataDir() / c.fileName, "a transient copy");
        }
        // Outside the data folder: must never be read.
        WriteTemplateBundle(dir.Path() / "lobbymainprefabs", "outside", panels);

        auto& host = engine->CreateObject("HotFixVarekILRT").AddComponent<LoaderHost>();
        auto fmo = std::make_shared<FileMD5Obj>(c.fileName, "0", c.type, 3, 0, "");
        // The callbacks expected here report 0 or 1, so -1 means that none has arrived yet.
        int result = -1;
        LobbyPrefabsLoader::Ins()->LoadMainPrefab(&host, fmo, [&](int value) { result = value; });
        EXPECT_EQ(result != -1, c.atOnce);
        // Steps frames with a pause of 1 ms, which gives the load about five seconds before the
        // checks below fail.
        for (int i = 0; i < 5000 && result == -1; ++i) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(result, c.callback);
        EXPECT_EQ(LobbyPrefabsLoader::CheckPrefabIsLoaded("Shop"), c.mainLoaded);
        EXPECT_EQ(LobbyPrefabsLoader::CheckPanelGroupPrefabisLoaded("Shop"), c.groupLoaded);
        EXPECT_EQ(fs::exists(DataDir() / c.fileName), c.dataCopyLeft);
        // The decoy carries a bundle name of its own, so it would be found here if the path with
        // ../ had been followed.
        EXPECT_EQ(Bundle::FindByName("outside"), nullptr);
        if (c.place == Place::Package) {
            EXPECT_TRUE(fs::exists(PackageDir() / c.fileName)) << "the package is read-only";
        }
        engine->Destroy(&host.GetSceneObject());
    }
}

TEST_F(LobbyPrefabsLoaderTest, ClearAllUnloadsEveryBundleAndLogsTheOnesAlreadyGone) {
    Bundle* main = OpenBundle("lobbymainprefabs", {"Shop"});
    Bundle* sub = OpenBundle("101_prefabs", {"Table"});
    Bundle* gone = OpenBundle("groupa", {"Tips"});
    Bundle* group = OpenBundle("groupb", {"Mail"});
    LobbyPrefabsLoader::SetPrefab(-1, main);
    LobbyPrefabsLoader::SetPrefab(101, sub);
    LobbyPrefabsLoader::SetPanelGroupPrefab(gone);
    LobbyPrefabsLoader::SetPanelGroupPrefab(group);
    // A handle notices when its object is destroyed, where a raw pointer would dangle. It is
    // checked now so that its being empty later can be put down to the unload.
    const Handle<Object> shop(LobbyPrefabsLoader::GetPrefab(-1, "Shop"));
    ASSERT_TRUE(shop);
    // One keyed bundle and one list bundle are closed behind the loader's back, so ClearAll meets
    // one failure in each container.
    sub->Unload(true);
    gone->Unload(true);

    LogRecorder warnings(LogType::Warning);
    LobbyPrefabsLoader::Ins()->ClearAll();
    ASSERT_EQ(warnings.lines.size(), 2u);
    // rfind with position 0 matches only at the start of the line, which makes this a prefix test.
    // The keyed bundles are unloaded before the list, hence the order of the two warnings.
    EXPECT_EQ(warnings.lines[0].rfind("PrefabsDic UnLoad Error", 0), 0u) << warnings.lines[0];
    EXPECT_EQ(warnings.lines[1].rfind("AbList UnLoad Error", 0), 0u) << warnings.lines[1];
    EXPECT_FALSE(main->IsOpen()) << "a failed unload before it does not keep it open";
    // This bundle was registered after the one already gone, so the list is worked through to its
    // end despite the error.
    EXPECT_FALSE(group->IsOpen());
    EXPECT_FALSE(shop) << "assets loaded from a bundle go with it";
    EXPECT_FALSE(LobbyPrefabsLoader::CheckPanelGroupPrefabisLoaded("Mail"));

    // The names are free again and the keys empty.
    Bundle* again = OpenBundle("lobbymainprefabs", {"Shop"});
    // Would throw if ClearAll had left the old main bundle under -1.
    LobbyPrefabsLoader::SetPrefab(-1, again);
    EXPECT_TRUE(LobbyPrefabsLoader::CheckPrefabIsLoaded("Shop"));
}

}  // namespace
}  // namespace cs::test
