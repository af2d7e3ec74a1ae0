/*
 * Exercises asset bundles end to end: zip archives with a bundle.json index and data under
 * assets/, opened directly, through a versioned cache or by an asynchronous request. The fixture
 * writes one sample archive into a temporary folder, and the tests open it, load assets by name
 * and unload it. A second bundle of a name that is open is refused, so a test that opens the
 * archive again unloads the first bundle before it does. Downloads advance as the test steps
 * frames, served by an HTTP server on a background thread of the same process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "engine/Assets.h"
#include "engine/Bundle.h"
#include "engine/BundleCache.h"
#include "engine/BundleRequest.h"
#include "engine/Component.h"
#include "engine/Picture.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "support/BundleFiles.h"
#include "support/DataFolder.h"
#include "support/EngineFixture.h"
#include "support/ListenThread.h"

namespace cs::test {
namespace {

namespace fs = std::filesystem;

// A template's component: counts its wakes and holds an asset of its bundle.
class BundledPart : public Component {
    CS_OBJECT(BundledPart)
    Handle<PictureAsset> pic;
    // Not registered with t.Field below, so it is plain test state: it stays 0 on the loaded
    // template and reads 1 on an instantiated copy.
    int awakes = 0;
    void Awake() override { ++awakes; }
};
CS_REFLECT(BundledPart, "Test.BundledPart") {
    t.Base<Component>();
    t.Field("pic", &BundledPart::pic);
}

// Sample archive as entry name to bytes. Each odd index entry has one fault: broken.png has data
// that does not decode, ../evil has data but a name that is not plain, and ghost has a plain name
// but no data. The tip template refers to logo.png, so loading it also has to resolve another
// asset of the same bundle.
std::map<std::string, std::string> CardsEntries() {
    return {{"bundle.json", R"({"name": "cards", "scenes": [],
                               "assets": {"logo.png": "picture", "tip": "template", "readme.txt": "text",
                                          "broken.png": "picture", "../evil": "text", "ghost": "text"}})"},
            {"assets/logo.png", TinyPng()},
            {"assets/broken.png", "not a picture"},
            {"assets/readme.txt", "read me"},
            {"assets/../evil", "outside"},
            {"assets/tip", TreeDocument(R"([{"name": "Tip", "components": [
                {"type": "Test.BundledPart", "fields": {"pic": {"$asset": "logo.png"}}}]}])")}};
}

// A 10 x 8 PNG with a text chunk (keyword, text) right after its header.
std::vector<uint8_t> PngWithText(const std::string& keyword, const std::string& text) {
    std::vector<uint8_t> png = Picture::Create(10, 8, std::vector<uint8_t>(10 * 8 * 4, 200))->EncodePng();
    // Appending '\0' as a char keeps the NUL that separates keyword from text; inside a string
    // literal it would end the literal's conversion to a string.
    std::string chunk = "tEXt" + keyword + '\0' + text;
    uint32_t crc = 0xffffffffu;  // CRC-32 of type and data, as PNG has it
    for (const char c : chunk) {
        crc ^= static_cast<uint8_t>(c);
        // Bitwise, low bit first: 0u - (crc & 1u) is all ones when the bit shifted out is 1 and
        // zero otherwise, so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    // PNG stores its integers most significant byte first, so the shifts spell the order out and
    // do not depend on the machine's byte order.
    const auto be32 = [](uint32_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    };
    // The length field counts the data alone, so the four type bytes are subtracted. Keyword
    // "cardsalon-border" with text "left=3" gives 16 + 1 + 6 = 23, while the CRC covers type and
    // data together.
    chunk = be32(static_cast<uint32_t>(chunk.size() - 4)) + chunk + be32(crc);
    const size_t afterHeader = 8 + 8 + 13 + 4;  // signature, IHDR length and type, its data, CRC
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), chunk.begin(), chunk.end());
    return png;
}

// Gives each test a fresh folder holding cards.zip and an empty cache. Members are built in
// declaration order, so dir has to stay first: data, cache and original all take their paths from
// it, and it is destroyed after them.
class BundleTest : public EngineTest {
protected:
    BundleTest() : cache(dir.Path() / "data"), original(dir.Path() / "cards.zip") {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(WriteZip(original, CardsEntries()));
    }

    // Frames until the request is done (each polls HTTP); false after about 10 s.
    bool StepUntilDone(const AsyncOperation& op) {
        // The sleep gives the server thread time to answer between polls. The loop ends right
        // after the Step that finishes the request, so nothing that needs one more frame has run
        // when this returns.
        for (int i = 0; i < 10000 && !op.IsDone(); ++i) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return op.IsDone();
    }

    TempDir dir;
    DataFolder data{dir.Path().string()};  // the bundle's file:/// address is a local read there
    BundleCache cache;
    fs::path original;
};

TEST_F(BundleTest, CachedCopyOpensAfterTheOriginalIsGone) {
    std::string error;
    Bundle* bundle = cache.Open(original.string(), 3, &error);
    ASSERT_NE(bundle, nullptr) << error;
    EXPECT_EQ(bundle->GetVersion(), 3u);
    EXPECT_TRUE(cache.IsCached(original.string(), 3));
    EXPECT_TRUE(cache.IsCached("file://" + original.string(), 3))
        << "a path and its file:/// address are one bundle";
    EXPECT_FALSE(cache.IsCached(original.string(), 4));
    const fs::path copy = cache.CopyPath(original.string(), 3);
    // The copy sits two levels below bundle-cache, in a folder of its own, which is why the next
    // check can list that folder and expect exactly one file.
    EXPECT_EQ(copy.parent_path().parent_path(), dir.Path() / "data" / "bundle-cache");
    EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(copy.parent_path()), {}),
                ::testing::ElementsAre(copy))
        << "no temporary file is left behind";
    // Unloading frees the name "cards", and the Step lets the bundle object itself go. Without
    // this the Open below would be refused because a bundle of that name is open.
    bundle->Unload(true);
    Step();

    // From here on a successful Open can only come from the cached copy.
    fs::remove(original);
    bundle = cache.Open(original.string(), 3, &error);
    ASSERT_NE(bundle, nullptr) << error;
    ASSERT_NE(bundle->LoadAsset("readme.txt"), nullptr);
    EXPECT_EQ(static_cast<TextAsset*>(bundle->LoadAsset("readme.txt"))->text, "read me");
    bundle->Unload(true);
    // The version is part of the key: the copy of version 3 does not serve version 4, so the cache
    // turns to the original, which is gone.
    EXPECT_EQ(cache.Open(original.string(), 4, &error), nullptr) << "version 4 was never cached";
    EXPECT_THAT(error, ::testing::HasSubstr("cannot open bundle"));

    EXPECT_TRUE(cache.Clear());
    EXPECT_FALSE(cache.IsCached(original.string(), 3));
    EXPECT_EQ(cache.Open(original.string(), 3), nullptr);
}

// A file the cache adopts becomes its copy without its bytes written again: moved (the file is
// gone from its place) or linked (the same file under a second name, so it stays where it was).
// Either way the copy opens once the original is gone; a file that is no bundle is not kept
// (and a linked original is left alone).
TEST_F(BundleTest, AdoptedFileBecomesTheCopyByMoveOrLink) {
    struct Case {
        const char* name;
        BundleCache::Take how;
        bool sourceStays;
    };
    for (const Case& c :
         {Case{"move", BundleCache::Take::Move, false}, Case{"link", BundleCache::Take::Link, true}}) {
        SCOPED_TRACE(c.name);
        const fs::path source = dir.Path() / (std::string(c.name) + ".zip");
        fs::copy_file(original, source);
        // Taken before Adopt, since a moved source has no name left to ask. The inode number
        // identifies the file itself, so an equal number on the copy shows a rename or hard link;
        // both need source and cache on one file system, as they are under dir.
        struct stat before {};
        ASSERT_EQ(::stat(source.c_str(), &before), 0);
        // No file exists at this address: the source is move.zip while the address ends in plain
        // "move". What opens later under it must therefore be the adopted copy.
        const std::string address = "file://" + (dir.Path() / c.name).string();
        std::string error;
        Bundle* bundle = cache.Adopt(address, 2, source, c.how, &error);
        ASSERT_NE(bundle, nullptr) << error;
        const fs::path copy = cache.CopyPath(address, 2);
        struct stat after {};
        ASSERT_EQ(::stat(copy.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not a third write of its bytes";
        EXPECT_EQ(fs::exists(source), c.sourceStays);
        EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(copy.parent_path()), {}),
                    ::testing::ElementsAre(copy))
            << "no temporary file is left behind";
        bundle->Unload(true);
        Step();

        // Under Move the source is already gone and remove merely returns false. Under Link this
        // drops one of two names, and the data lives on under the cache's name.
        fs::remove(source);
        bundle = cache.Open(address, 2, &error);
        ASSERT_NE(bundle, nullptr) << error;
        EXPECT_EQ(static_cast<TextAsset*>(bundle->LoadAsset("readme.txt"))->text, "read me");
        bundle->Unload(true);
        Step();

        // An older copy is replaced; a file that is no bundle is dropped from the cache.
        const fs::path junk = dir.Path() / (std::string(c.name) + ".junk");
        WriteTextFile(junk, "no zip");
        // The junk file is adopted under the same address and version as the good copy, so a
        // failed adoption leaves neither of them cached. An adoption that fails because its source
        // is missing also ends with nothing cached.
        EXPECT_EQ(cache.Adopt(address, 2, junk, c.how, &error), nullptr);
        EXPECT_FALSE(cache.IsCached(address, 2));
        EXPECT_EQ(fs::exists(junk), c.sourceStays);
        EXPECT_EQ(cache.Adopt(address, 2, dir.Path() / "missing.zip", c.how, &error), nullptr);
        EXPECT_FALSE(cache.IsCached(address, 2));
    }
}

TEST_F(BundleTest, AssetsLoadOnceAndTemplatesCopyWithInstantiate) {
    Bundle* bundle = Bundle::Open(original.string(), 1);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetName(), "cards");
    EXPECT_FALSE(bundle->IsSceneBundle());
    EXPECT_THAT(bundle->GetAllAssetNames(),
                ::testing::ElementsAre("broken.png", "logo.png", "readme.txt", "tip"))
        << "entries with unplain names or no data are left out";
    EXPECT_EQ(Bundle::FindByName("cards"), bundle);
    // The refusal goes by the name in the index, not by the path, and the bundle opened first
    // stays usable, as the loads below show.
    EXPECT_EQ(Bundle::Open(original.string(), 1), nullptr) << "a bundle of that name is open already";

    auto* logo = dynamic_cast<PictureAsset*>(bundle->LoadAsset("logo.png"));
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->Width(), 2);
    EXPECT_EQ(bundle->LoadAsset("logo.png"), logo) << "cached";
    auto* broken = dynamic_cast<PictureAsset*>(bundle->LoadAsset("broken.png"));
    ASSERT_NE(broken, nullptr) << "an undecodable picture is an asset that images show as a placeholder";
    EXPECT_EQ(broken->picture, nullptr);
    EXPECT_EQ(broken->Width(), 0);
    EXPECT_EQ(bundle->LoadAsset("broken.png"), broken) << "cached, so it is decoded and warned about once";

    auto* tip = dynamic_cast<SceneObject*>(bundle->LoadAsset("tip"));
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(engine->IsAsset(tip));
    // The tree document calls the object "Tip", so the lower-case name shows that loading
    // overwrites it with the asset's name.
    EXPECT_EQ(tip->GetName(), "tip") << "a template is named by its asset";
    ASSERT_NE(tip->GetComponent<BundledPart>(), nullptr);
    EXPECT_EQ(tip->GetComponent<BundledPart>()->awakes, 0);
    SceneObject& copy = engine->Instantiate(*tip);
    EXPECT_EQ(copy.GetComponent<BundledPart>()->awakes, 1);
    // The same object that LoadAsset returned above: the template's $asset reference was resolved
    // through the bundle's cache, and the copy shares the picture with it.
    EXPECT_EQ(copy.GetComponent<BundledPart>()->pic.Get(), logo);

    // Calls the method by its name through the reflected type, with the argument and result passed
    // as Value.
    Value args[] = {Value("readme.txt")};
    const Outcome loaded = Bundle::StaticType().Invoke(bundle, "LoadAsset", args);
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    EXPECT_EQ(loaded.value.AsObject(), bundle->LoadAsset("readme.txt")) << "scripts reach the same asset";
}

// A picture that stretches carries its nine-slice border in its PNG; a border that does not
// parse or leaves no middle is left out with a warning, and the picture still shows.
TEST_F(BundleTest, APicturesBorderComesFromItsPngTextChunk) {
    // Borders are judged against the 10 x 8 picture. "left=3 right=4" takes 7 of 10 columns and
    // leaves a middle, while "left=5 right=5" takes all 10 and "bottom=8" all 8 rows. One bad part
    // voids the whole border: "left=3 left=2" yields zeros, not 3 or 2. An empty text, or a
    // keyword that does not match exactly, means no border and no warning.
    struct Case {
        std::string keyword, text;
        std::array<int, 4> border;  // left, bottom, right, top
        bool warned;
    } cases[] = {
        {"cardsalon-border", "left=3 bottom=2 right=4 top=1", {3, 2, 4, 1}, false},
        {"cardsalon-border", "  top=3   left=2 ", {2, 0, 0, 3}, false},
        {"cardsalon-border", "", {0, 0, 0, 0}, false},
        {"Comment", "left=3", {0, 0, 0, 0}, false},
        {"cardsalon-borders", "left=3", {0, 0, 0, 0}, false},
        {"cardsalon-border", "left=3 left=2", {0, 0, 0, 0}, true},
        {"cardsalon-border", "middle=3", {0, 0, 0, 0}, true},
        {"cardsalon-border", "left=-3", {0, 0, 0, 0}, true},
        {"cardsalon-border", "left=3px", {0, 0, 0, 0}, true},
        {"cardsalon-border", "left=", {0, 0, 0, 0}, true},
        {"cardsalon-border", "left=999999", {0, 0, 0, 0}, true},
        {"cardsalon-border", "left=5 right=5", {0, 0, 0, 0}, true},
        {"cardsalon-border", "bottom=8", {0, 0, 0, 0}, true},
        {"cardsalon-border", "left=4,right=4", {0, 0, 0, 0}, true},
        {"cardsalon-border", "left=1 " + std::string(300, ' '), {0, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> png = PngWithText(c.keyword, c.text);
        // Created inside the loop so that it holds the warnings of this case alone.
        LogRecorder warnings(LogType::Warning);
        auto* asset = dynamic_cast<PictureAsset*>(
            Bundle::DecodeAsset(Bundle::AssetKind::Picture, "p.png", png, nullptr, "test"));
        ASSERT_NE(asset, nullptr) << c.text;
        ASSERT_NE(asset->picture, nullptr) << c.text << ": the picture shows either way";
        // The extra parentheses keep the commas of the braced array from being read as separate
        // macro arguments.
        EXPECT_EQ((std::array<int, 4>{asset->borderLeft, asset->borderBottom, asset->borderRight, asset->borderTop}),
                  c.border)
            << c.keyword << " " << c.text;
        EXPECT_EQ(!warnings.lines.empty(), c.warned) << c.text << ": " << ::testing::PrintToString(warnings.lines);
    }
    // A chunk list cut short or holding a chunk longer than the bytes is read no further.
    std::vector<uint8_t> png = PngWithText("cardsalon-border", "left=3");
    EXPECT_EQ(Picture::PngText(png, "cardsalon-border"), "left=3");
    // The text chunk starts at byte 33, after the 8-byte signature and the 25-byte header chunk.
    // Fifty bytes leave 17 of it: length, type and only 9 of its 23 data bytes.
    EXPECT_EQ(Picture::PngText(std::span(png).first(8 + 25 + 12 + 5), "cardsalon-border"), std::nullopt);
    // This is the top byte of a big-endian length, so 23 becomes 0x7f000017, over two billion.
    png[8 + 25] = 0x7f;  // the text chunk's length: far past the end
    EXPECT_EQ(Picture::PngText(png, "cardsalon-border"), std::nullopt);
    EXPECT_EQ(Picture::PngText(std::vector<uint8_t>{1, 2, 3}, "cardsalon-border"), std::nullopt);
}

TEST_F(BundleTest, UnloadDestroysTheLoadedAssetsOnlyWhenAsked) {
    for (bool unloadAll : {true, false}) {
        Bundle* bundle = Bundle::Open(original.string(), 1);
        ASSERT_NE(bundle, nullptr);
        // Handles turn false once their object is destroyed, so the test can ask about objects
        // whose raw pointers may no longer be used.
        const Handle<Bundle> bundleHandle(bundle);
        const Handle<Object> logo(bundle->LoadAsset("logo.png"));
        const Handle<Object> tip(bundle->LoadAsset("tip"));
        const Handle<Object> text(bundle->LoadAsset("readme.txt"));
        ASSERT_TRUE(logo && tip && text);

        bundle->Unload(unloadAll);
        // The raw pointer is still valid here because the unloaded bundle object lives until the
        // Step below; after that only bundleHandle may be asked.
        EXPECT_EQ(bundle->LoadAsset("logo.png"), nullptr) << "an unloaded bundle loads nothing";
        EXPECT_EQ(static_cast<bool>(logo), !unloadAll);
        EXPECT_EQ(static_cast<bool>(tip), !unloadAll);
        EXPECT_EQ(static_cast<bool>(text), !unloadAll);
        EXPECT_EQ(Bundle::FindByName("cards"), nullptr);
        Step();
        EXPECT_FALSE(bundleHandle) << "the bundle object goes at the end of the frame";
        // Checked again after the frame: assets kept by Unload(false) also survive the destruction
        // of the bundle object they came from.
        EXPECT_EQ(static_cast<bool>(logo), !unloadAll);
    }
}

TEST_F(BundleTest, NamesThatAreNotPlainAreRefused) {
    Bundle* bundle = Bundle::Open(original.string(), 1);
    ASSERT_NE(bundle, nullptr);
    LogRecorder warnings(LogType::Warning);
    // The explicit length 10 keeps the NUL and the "x" after it; without it the string would stop
    // at "logo.png", which is a plain name.
    for (const std::string& name : {std::string("../evil"), std::string("/etc/passwd"), std::string("a/b"),
                                    std::string("a\\b"), std::string("logo.png\0x", 10), std::string(".."),
                                    std::string("."), std::string(""), std::string("C:x")}) {
        EXPECT_FALSE(Bundle::IsPlainName(name)) << name;
        EXPECT_EQ(bundle->LoadAsset(name), nullptr) << name;
    }
    // One warning for each of the nine names, from LoadAsset; IsPlainName answers without logging
    // this, or the count would be higher.
    EXPECT_EQ(warnings.Count("refused asset name"), 9);
    EXPECT_TRUE(Bundle::IsPlainName("logo.png"));
    EXPECT_TRUE(Bundle::IsPlainName("a.b.c"));
}

TEST_F(BundleTest, FilesThatAreNoBundlesDoNotOpen) {
    const fs::path notZip = dir.Path() / "not.zip";
    WriteTextFile(notZip, "plain text");
    const fs::path noIndex = dir.Path() / "noindex.zip";
    ASSERT_TRUE(WriteZip(noIndex, {{"assets/a", "a"}}));
    // A readable index that has neither a name nor assets.
    const fs::path badIndex = dir.Path() / "badindex.zip";
    ASSERT_TRUE(WriteZip(badIndex, {{"bundle.json", R"({"scenes": []})"}}));
    for (const fs::path& path : {notZip, noIndex, badIndex, dir.Path() / "missing.zip"}) {
        std::string error;
        // Starts false for each path, so a true below was set by Open.
        bool unreadable = false;
        EXPECT_EQ(Bundle::Open(path.string(), 1, &error, &unreadable), nullptr) << path;
        EXPECT_TRUE(unreadable) << path;
        EXPECT_THAT(error, ::testing::HasSubstr(path.string()));
        EXPECT_EQ(cache.Open(path.string(), 1), nullptr) << path;
        EXPECT_FALSE(cache.IsCached(path.string(), 1)) << "what does not open is not kept: " << path;
    }
    // Open does not download; HTTP addresses go through the cache's OpenAsync.
    EXPECT_EQ(Bundle::Open("http://example.com/a.zip", 1), nullptr);
}

// Index entries that are lists or maps are skipped and named by their kind: dumping them into
// the warning recursed as deep as the file nests (100000 levels overflowed the stack).
TEST_F(BundleTest, DeeplyNestedIndexEntriesAreSkippedWithoutRecursingThroughThem) {
    const int depth = 100000;
    const std::string deepList = std::string(depth, '[') + std::string(depth, ']');
    const fs::path path = dir.Path() / "deep.zip";
    const std::string index = R"({"name": "deep", "scenes": [)" + deepList +
                              R"(], "assets": {"readme.txt": "text", "odd": )" + deepList + "}}";
    // The odd asset has data in the archive, so its kind is the only reason left for skipping it.
    ASSERT_TRUE(
        WriteZip(path, {{"bundle.json", index}, {"assets/readme.txt", "read me"}, {"assets/odd", "odd"}}));
    LogRecorder warnings(LogType::Warning);
    std::string error;
    Bundle* bundle = Bundle::Open(path.string(), 1, &error);
    ASSERT_NE(bundle, nullptr) << error;
    EXPECT_EQ(bundle->GetAllAssetNames(), std::vector<std::string>{"readme.txt"});
    EXPECT_FALSE(bundle->IsSceneBundle());
    EXPECT_EQ(warnings.Count("bundle deep: scene \"(array)\", which is not a plain name, is skipped"), 1);
    EXPECT_EQ(warnings.Count("bundle deep: asset \"odd\" of unknown kind (array) is skipped"), 1);
    // Each nested list is 200000 characters long, so a warning that quoted one would far exceed
    // this bound.
    for (const std::string& line : warnings.lines) EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
    bundle->Unload(true);
}

// Serves the bundle at /cards.zip, bytes that are no bundle at /junk.zip, 404 elsewhere.
class BundleServer {
public:
    // Binds before the thread starts, so _port is known and Url works as soon as the constructor
    // returns; port 0 would otherwise be visible to callers. The handler captures the bundle bytes
    // by value because it outlives the constructor's parameter.
    explicit BundleServer(std::string bundle) {
        _server.set_keep_alive_max_count(1);
        _server.Get("/cards.zip", [bundle](const httplib::Request&, httplib::Response& r) {
            r.set_content(bundle, "application/zip");
        });
        _server.Get("/junk.zip", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html>oops</html>", "text/html");
        });
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = ListenInBackground(_server);
    }
    // Stop has to come first, as it makes the listening thread return; join would otherwise wait
    // forever. Joining here also ends the thread's use of _server before the members are
    // destroyed.
    ~BundleServer() {
        _server.stop();
        _thread.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    httplib::Server _server;
    int _port = 0;
    std::thread _thread;
};

TEST_F(BundleTest, AsyncOpenDownloadsOverHttpAndFileAddresses) {
    std::ifstream in(original, std::ios::binary);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    BundleServer server(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));

    std::shared_ptr<BundleRequest> request = cache.OpenAsync(server.Url("/cards.zip"), 2);
    EXPECT_FALSE(request->IsDone());
    EXPECT_LT(request->Progress(), 1.0f);
    bool resumed = false;
    // A coroutine without captures: op is copied into its frame and keeps the request alive, while
    // flag refers to the test's local, which has to outlive the routine.
    auto waiter = [](std::shared_ptr<BundleRequest> op, bool& flag) -> Routine {
        co_await WaitFor(op);
        flag = true;
    };
    engine->Routines().Start(nullptr, waiter(request, resumed));
    ASSERT_TRUE(StepUntilDone(*request));
    ASSERT_NE(request->GetBundle(), nullptr) << request->Error();
    // StepUntilDone takes no further frame once the request is done, so the waiter was resumed
    // within the same Step that finished it.
    EXPECT_TRUE(resumed);
    EXPECT_EQ(request->Progress(), 1.0f);
    EXPECT_TRUE(cache.IsCached(server.Url("/cards.zip"), 2));
    EXPECT_NE(request->GetBundle()->LoadAsset("logo.png"), nullptr);
    request->GetBundle()->Unload(true);

    // Two ways to fail: a successful response whose bytes are no bundle, and a 404. Both finish
    // the request with an error and leave nothing cached.
    for (const char* path : {"/junk.zip", "/missing.zip"}) {
        std::shared_ptr<BundleRequest> failed = cache.OpenAsync(server.Url(path), 1);
        ASSERT_TRUE(StepUntilDone(*failed)) << path;
        EXPECT_EQ(failed->GetBundle(), nullptr) << path;
        EXPECT_FALSE(failed->Error().empty()) << path;
        EXPECT_FALSE(cache.IsCached(server.Url(path), 1)) << path;
    }

    std::shared_ptr<BundleRequest> local = cache.OpenAsync("file://" + original.string(), 5);
    ASSERT_TRUE(StepUntilDone(*local));
    ASSERT_NE(local->GetBundle(), nullptr) << local->Error();
    EXPECT_TRUE(cache.IsCached(original.string(), 5));
    local->GetBundle()->Unload(false);
    Step();

    std::shared_ptr<BundleRequest> again = cache.OpenAsync(original.string(), 5);
    EXPECT_TRUE(again->IsDone()) << "a cached bundle opens at once";
    EXPECT_NE(again->GetBundle(), nullptr) << again->Error();
}

}  // namespace
}  // namespace cs::test
