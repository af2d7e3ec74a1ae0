/*
 * Boots a scene against a real HTTP server on loopback and checks which addresses end up in
 * DataCenter, when the next scene appears and what is logged. The fixture writes a scene package
 * to a temporary folder and runs the server on its own thread; a test then calls Boot to write and
 * load the scene, and steps frames until HotfixLoading is found. Server handlers and test thread
 * share the answer, the hit counts and the stop flag under one mutex. DataCenter,
 * LocalizationService, GameSocket and the Application paths outlive an engine, so tests that loop
 * over cases must reset what matters to them besides calling Restart.
 */
#include "hotfix/LogoInvoke.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Application.h"
#include "engine/BundleCache.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/l10n/LocalizationService.h"
#include "engine/ui/Text.h"
#include "net/GameSocket.h"
#include "schedule/LogCapture.h"
#include "session/DataCenter.h"
#include "support/EngineFixture.h"
#include "support/Ports.h"

namespace cs::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kFallbackAndroid = "http://fallback.test/android/";
constexpr const char* kFallbackIos = "http://fallback.test/ios/";
constexpr const char* kFallbackPc = "http://fallback.test/pc/";

int RefusedPort() {
    return UnusedLoopbackPort();
}

// The plain lines the boot logs, without the scene manager's "scene loaded: " lines.
std::vector<std::string> BootLines(const LogCapture& log) {
    std::vector<std::string> lines = log.Of(LogType::Log);
    // Removing by prefix keeps the order of the other lines, which lets tests read lines[0] as the
    // requested address.
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("scene loaded: "); });
    return lines;
}

// What the address service answers next.
struct Answer {
    int status = 200;
    std::string body;
    // Upper bound of a wait on a condition variable, not a plain sleep, so the fixture's
    // destructor can cut it short.
    std::chrono::milliseconds delay{0};
};

// The logo scene's boot object against a loopback address service and
// language-table server, with its own package (a stand-in "HotfixLoading")
// and data folder.
class LogoInvokeTest : public EngineTest {
protected:
    LogoInvokeTest() {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        _dir = fs::temp_directory_path() / ("cs-logo-invoke-" + std::to_string(getpid()));
        fs::create_directories(_dir / "package/scenes");
        std::ofstream(_dir / "package/scenes/HotfixLoading.json")
            << R"({"format": "cardsalon-tree", "version": 1, "objects": [{"name": "HotfixRoot"}]})";
        _previousPackage = Application::PackagePath();
        _previousData = Application::PersistentDataPath();
        Application::SetPackagePath((_dir / "package").string());
        Application::SetPersistentDataPath((_dir / "data").string());

        DataCenter& dc = *DataCenter::GetIns();
        // Marker values that no test configures, so an address left alone can be told from one
        // that was written.
        dc.Androidwww = "android-before";
        dc.Ioswww = "ios-before";
        dc.Pcwww = "pc-before";
        dc.UseHotfixFromIDE = false;
        dc.NeedClearCache = false;

        LocalizationService::Clear();
        // Listeners added from here on are expected to get this id or a higher one; the destructor
        // removes that whole range.
        _firstListener = NextListenerId();
        // Records the text at the moment the next scene loads: "BOOT_KEY", the key itself, while
        // no table is imported, or "downloaded" once /lang.csv is. The handler captures this, so
        // it has to be removed before the fixture goes.
        _sceneLoaded = SceneManager::AddSceneLoaded([this](Scene& scene, LoadSceneMode) {
            if (scene.GetName() == "HotfixLoading") textAtHandOver = LocalizationService::GetText("BOOT_KEY");
        });

        // The shared socket records its diagnostic lines, so its shutdown can be seen.
        GameSocket::Ins()->SocketShutdownMethod();
        // The callback holds its own shared pointer to the lines instead of this, so they stay
        // valid for as long as the socket keeps the callback.
        GameSocket::Ins()->Initialize(
            "127.0.0.1", 1, nullptr, nullptr,
            [lines = socketLines](const Value& line) {
                std::lock_guard lock(lines->mutex);
                lines->text.push_back(line.ToString());
            },
            false);

        // One request per connection, so no idle kept-alive connection holds up the server's stop.
        _server.set_keep_alive_max_count(1);
        _server.Get("/client/getHotfix", [this](const httplib::Request&, httplib::Response& res) {
            // The wait below releases this lock, so Hits and SetAnswer are not blocked while an
            // answer is being delayed.
            std::unique_lock lock(_mutex);
            ++_hits["/client/getHotfix"];
            const Answer answer = _answer;
            // Returns when the delay is over or the fixture is stopping; a zero delay returns at
            // once. The result is ignored because the answer is sent either way.
            _released.wait_for(lock, answer.delay, [this] { return _stopping; });
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        });
        _server.Get("/lang.csv", [this](const httplib::Request&, httplib::Response& res) {
            {
                // The lock ends before the sleep, so the test thread can read the counts
                // meanwhile.
                std::lock_guard lock(_mutex);
                ++_hits["/lang.csv"];
            }
            // Late enough that a hand-over which did not wait for it would come first.
            std::this_thread::sleep_for(200ms);
            res.set_content("key,en\nBOOT_KEY,downloaded\n", "text/csv");
        });
        // Binding before the thread starts makes the port known to Url at once, and a port chosen
        // by the system avoids clashes between parallel runs.
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // A stop() that comes before the listening starts would not end it.
        while (!_server.is_running()) std::this_thread::sleep_for(1ms);
    }

    ~LogoInvokeTest() override {
        {
            // Setting the flag under the mutex means a handler that has just checked it cannot
            // miss the notification. Without the wake-up, a handler in an 8-second delay would
            // hold up the join.
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _released.notify_all();
        _server.stop();
        _thread.join();
        // The handlers, which use this fixture's members, have ended by now. The engine goes next,
        // while the socket callback, listeners and folders its objects may still use are in place.
        engine.reset();
        GameSocket::Ins()->SocketShutdownMethod();
        SceneManager::RemoveSceneLoaded(_sceneLoaded);
        // The boot object's language handlers outlive it by design; they must not reach other tests.
        const int end = NextListenerId();
        for (int id = _firstListener; id < end; ++id) LocalizationService::RemoveLanguageListener(id);
        LocalizationService::Clear();
        Application::SetPackagePath(_previousPackage);
        Application::SetPersistentDataPath(_previousData);
        fs::remove_all(_dir);
    }

    // Finds the next id by adding a listener and removing it again: if the probe gets 5, the
    // result is 6. This relies on ids being handed out in rising order without gaps.
    static int NextListenerId() {
        const int id = LocalizationService::AddLanguageListener([](const std::string&) {});
        LocalizationService::RemoveLanguageListener(id);
        return id + 1;
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

    void SetAnswer(Answer answer) {
        std::lock_guard lock(_mutex);
        _answer = std::move(answer);
    }
    // A path that was never requested gets a new entry of 0, which is why this method is not
    // const.
    int Hits(const std::string& path) {
        std::lock_guard lock(_mutex);
        return _hits[path];
    }

    // Loads a logo scene whose boot object has `fields` over the test's defaults, beside the
    // tips text, the console button and a kept-alive localised text.
    void Boot(const json& fields = {}) {
        // There is deliberately no iOS test address here; tests expect it to arrive as an empty
        // string.
        json settings = {{"_hotfixUrl", Url("/client/getHotfix")},
                         {"_hotfixUrlErrorUseUrl_Android", kFallbackAndroid},
                         {"_hotfixUrlErrorUseUrl_IOS", kFallbackIos},
                         {"_hotfixUrlErrorUseUrl_PC", kFallbackPc},
                         {"_testHotfixAndroidUrlValue", "http://test.test/android/"},
                         {"_testHotfixPCUrlValue", "http://test.test/pc/"},
                         {"_languageTableUrl", Url("/lang.csv")}};
        // The default argument is a JSON null, which update() would reject. Given fields replace
        // defaults of the same name and leave the others.
        if (fields.is_object()) settings.update(fields);
        // Persistent stands before LogoInvoke so that its text listens for language changes first;
        // the language test depends on that order.
        const json scene = {
            {"format", "cardsalon-tree"},
            {"version", 1},
            {"objects",
             {{{"name", "Persistent"},
               {"components",
                {{{"type", "KeepAlive"}},
                 {{"type", "Text"}},
                 {{"type", "LocalizedText"}, {"fields", {{"_key", "CONTEXT_TEXT_TEST"}}}}}}},
              {{"name", "BMCanvas"}, {"children", {{{"name", "TipsTxt"}}}}},
              {{"name", "ConsoleCanvas"}, {"children", {{{"name", "OpenConsoleBtn"}}}}},
              {{"name", "LogoInvoke"}, {"components", {{{"type", "LogoInvoke"}, {"fields", settings}}}}}}}};
        std::ofstream(_dir / "package/scenes/Boot.json") << scene.dump();
        // ASSERT leaves only the function it stands in, so the lookups below are skipped if the
        // load fails, but the calling test goes on.
        ASSERT_NE(SceneManager::LoadScene("Boot"), nullptr);
        _tips = Handle<SceneObject>(engine->Find("BMCanvas")->Find("TipsTxt"));
        _consoleButton = Handle<SceneObject>(engine->Find("ConsoleCanvas")->Find("OpenConsoleBtn"));
    }

    // Frames of 20 ms, with the HTTP work running in real time between them.
    bool StepUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s) {
        // The limit is real time, while each pass advances the engine by 20 ms and sleeps for
        // about 1 ms. Waits counted in engine time can therefore pass much faster than the HTTP
        // work.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Step(1, 0.02);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool HandedOver() const { return engine->FindScene("HotfixLoading") != nullptr; }
    // A fresh engine for the next case of a table.
    void Restart() {
        // Resetting first destroys the old engine before the new one is built; a plain assignment
        // would have both alive for a moment.
        engine.reset();
        engine = std::make_unique<Engine>();
    }

    std::vector<std::string> Addresses() const {
        const DataCenter& dc = *DataCenter::GetIns();
        return {dc.Androidwww, dc.Ioswww, dc.Pcwww};
    }

    struct Lines {
        std::mutex mutex;
        std::vector<std::string> text;
    };
    std::shared_ptr<Lines> socketLines = std::make_shared<Lines>();
    std::string textAtHandOver;
    Handle<SceneObject> _tips;
    Handle<SceneObject> _consoleButton;

private:
    fs::path _dir;
    std::string _previousPackage;
    std::string _previousData;
    int _firstListener = 0;
    int _sceneLoaded = 0;
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    // Guards _stopping, _answer and _hits, which the server's handlers and the test thread both
    // use.
    std::mutex _mutex;
    std::condition_variable _released;
    bool _stopping = false;
    Answer _answer;
    std::map<std::string, int> _hits;
};

TEST_F(LogoInvokeTest, HotUpdateOffCopiesTheTestAddressesAndHandsOverAfterTheLanguageStep) {
    struct Case {
        const char* name;
        bool download;
        const char* tablePath;
        const char* textAtHandOver;
        bool warns;
    } cases[] = {
        {"no download at start: at once", false, "/lang.csv", "BOOT_KEY", false},
        {"after the downloaded table is imported", true, "/lang.csv", "downloaded", false},
        {"a table that cannot be had: anyway", true, "/missing.csv", "BOOT_KEY", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Boot({{"_useHotfix", false},
              {"_downloadLanguageAtStart", c.download},
              {"_languageTableUrl", Url(c.tablePath)}});
        EXPECT_FALSE(DataCenter::GetIns()->UseHotfixFromIDE);
        ASSERT_TRUE(StepUntil([this] { return HandedOver(); }));

        EXPECT_EQ(textAtHandOver, c.textAtHandOver);
        EXPECT_EQ(Hits("/client/getHotfix"), 0);
        // The absent iOS test address is copied too.
        EXPECT_THAT(Addresses(), ElementsAre("http://test.test/android/", "", "http://test.test/pc/"));
        bool warned = false;
        for (const std::string& w : log.Of(LogType::Warning)) warned |= w.starts_with("language table ");
        EXPECT_EQ(warned, c.warns);

        Restart();
        // Otherwise the table imported in the second case would still give "downloaded" in the
        // third, which expects the bare key.
        LocalizationService::Clear();
        textAtHandOver.clear();
    }
    // Counts over all three cases: the first downloads nothing, the second fetches the table once,
    // and the third asks for /missing.csv, which has no handler.
    EXPECT_EQ(Hits("/lang.csv"), 1);
}

TEST_F(LogoInvokeTest, TestAddressesSkipTheServiceAndHandOverAtOnce) {
    Boot({{"_testHotfixUrl", true}, {"_downloadLanguageAtStart", true}, {"_runtimeCloseLogger", true}});
    EXPECT_TRUE(DataCenter::GetIns()->UseHotfixFromIDE);
    Step(1, 0.02);
    // Checked after a single frame, while the boot scene is still there; two more frames complete
    // the hand-over and unload it.
    EXPECT_FALSE(_tips->IsActiveSelf());
    EXPECT_FALSE(_consoleButton->IsActiveSelf());
    Step(2, 0.02);

    EXPECT_TRUE(HandedOver());
    EXPECT_EQ(Hits("/client/getHotfix"), 0);
    EXPECT_EQ(Hits("/lang.csv"), 0) << "with the hot update on, the table comes with the content";
    EXPECT_THAT(Addresses(), ElementsAre("http://test.test/android/", "", "http://test.test/pc/"));
    EXPECT_EQ(engine->FindScene("Boot"), nullptr);
    std::lock_guard lock(socketLines->mutex);
    // The fixture's own shutdown call came before this callback was installed, so only the boot
    // object's call is recorded.
    EXPECT_THAT(socketLines->text, ElementsAre("GameSocket is null, Stop SocketShutdownMethod"))
        << "the boot object's destruction shuts the shared socket down";
}

TEST_F(LogoInvokeTest, AddressServiceAnswers) {
    struct Case {
        const char* name;
        Answer answer;
        std::vector<std::string> addresses;
        std::vector<std::string> lines;  // logged after the address
        // Part of the expected warning, or null if no warning about fallback addresses may appear.
        // An HTTP error uses the fallbacks too, but is logged as plain lines instead.
        const char* warning;
    } cases[] = {
        {"a base address sets only Android's",
         {200, R"({"Data": "http://cdn.test/content/"})"},
         {"http://cdn.test/content/", "ios-before", "pc-before"},
         {},
         nullptr},
        {"an HTTP error",
         {500, "oops"},
         {kFallbackAndroid, kFallbackIos, kFallbackPc},
         {"HTTP/1.1 500 Internal Server Error", "True", "False"},
         nullptr},
        {"not JSON",
         {200, "<html>"},
         {kFallbackAndroid, kFallbackIos, kFallbackPc},
         {},
         "is not a JSON object"},
        {"a JSON list",
         {200, R"(["http://cdn.test/"])"},
         {kFallbackAndroid, kFallbackIos, kFallbackPc},
         {},
         "is not a JSON object"},
        {"no Data string",
         {200, R"({"Data": 7})"},
         {kFallbackAndroid, kFallbackIos, kFallbackPc},
         {},
         "has no \"Data\" string"},
        {"an empty Data string",
         {200, R"({"Data": ""})"},
         {kFallbackAndroid, kFallbackIos, kFallbackPc},
         {},
         "has no \"Data\" string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetAnswer(c.answer);
        // Android's address needs no reset because every case writes it; the first case checks
        // that the other two stay untouched.
        DataCenter::GetIns()->Ioswww = "ios-before";
        DataCenter::GetIns()->Pcwww = "pc-before";
        LogCapture log;
        Boot();
        ASSERT_TRUE(StepUntil([this] { return HandedOver(); }));

        EXPECT_EQ(Addresses(), c.addresses);
        std::vector<std::string> lines = BootLines(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], Url("/client/getHotfix"));
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines);
        const std::vector<std::string> warnings = log.Of(LogType::Warning);
        bool warned = false;
        for (const std::string& w : warnings) warned |= w.find("fallback addresses") != std::string::npos;
        EXPECT_EQ(warned, c.warning != nullptr);
        if (c.warning) {
            EXPECT_THAT(warnings, testing::Contains(HasSubstr(c.warning)));
        }
        Restart();
    }
}

TEST_F(LogoInvokeTest, AnUnreachableServiceLeadsToTheFallbacks) {
    const std::string url = "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/client/getHotfix";
    LogCapture log;
    Boot({{"_hotfixUrl", url}});
    ASSERT_TRUE(StepUntil([this] { return HandedOver(); }));

    EXPECT_THAT(Addresses(), ElementsAre(kFallbackAndroid, kFallbackIos, kFallbackPc));
    const std::vector<std::string> lines = BootLines(log);
    // Guards the indexing below. The two flags come out the other way round from an HTTP error,
    // which logs "True" and then "False".
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], url);
    EXPECT_FALSE(lines[1].empty()) << "the transport error text";
    EXPECT_EQ(lines[2], "False");
    EXPECT_EQ(lines[3], "True");
}

TEST_F(LogoInvokeTest, AnAnswerLaterThanFiveSecondsLeadsToTheFallbacks) {
    SetAnswer({200, R"({"Data": "http://late.test/"})", 8000ms});
    Boot();
    const auto start = std::chrono::steady_clock::now();
    // The 7-second limit lies between the 5-second timeout and the 8-second answer, so a hand-over
    // that waited for the answer would fail here.
    ASSERT_TRUE(StepUntil([this] { return HandedOver(); }, 7s));

    // The 100 ms of slack allows for a request that was already under way when the start time was
    // taken.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
    EXPECT_THAT(Addresses(), ElementsAre(kFallbackAndroid, kFallbackIos, kFallbackPc));
}

TEST_F(LogoInvokeTest, CleanCachingWipesSettingsAndBundleCacheWhenItWakes) {
    const fs::path cache = BundleCache(Application::PersistentDataPath()).GetFolder();
    // The keeping case runs first because NeedClearCache survives Restart and would still be set
    // after the cleaning one.
    for (bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "clean" : "keep");
        fs::create_directories(cache);
        std::ofstream(cache / "copy.zip") << "bundle";
        Application::GetSettings().SetString("TestInvokeIP", "10.0.0.7");

        Boot({{"_cleanCaching", clean}, {"_testHotfixUrl", true}});
        // No frame has run yet, so the wipe must have happened while the scene was loading.
        EXPECT_EQ(Application::GetSettings().HasKey("TestInvokeIP"), !clean);
        EXPECT_EQ(fs::exists(cache / "copy.zip"), !clean);
        EXPECT_EQ(DataCenter::GetIns()->NeedClearCache, clean);
        Step(3, 0.02);
        EXPECT_EQ(DataCenter::GetIns()->NeedClearCache, clean) << "stays for the rest of the run";
        Restart();
    }
}

TEST_F(LogoInvokeTest, LanguageChangesImportTheBuiltInTableAndReapplyLocalisedTexts) {
    Boot({{"_testHotfixUrl", true},
          {"LanguagePlugins", "key,zh-CN,en\nCONTEXT_TEXT_TEST,测试文本,Test text\n"}});
    ASSERT_TRUE(StepUntil([this] { return HandedOver(); }));
    Text* text = engine->Find("Persistent")->GetComponent<Text>();
    EXPECT_EQ(text->GetText(), "CONTEXT_TEXT_TEST") << "nothing imported before a language change";

    // The kept-alive text listened before the boot object did: only the boot
    // object's re-apply, after its import, can show the new text.
    LocalizationService::SetLanguage("en");
    // No frame runs between the change and this check, so the import and the re-apply must both
    // finish inside SetLanguage.
    EXPECT_EQ(text->GetText(), "Test text");
    LocalizationService::SetLanguage("zh-CN");
    EXPECT_EQ(text->GetText(), "测试文本");
}

}  // namespace
}  // namespace cs::test
