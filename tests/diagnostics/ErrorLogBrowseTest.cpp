/*
 * Drives the console's error log page end to end: reports go out through the logger or the log
 * system, the page is loaded over HTTP, and its rows and texts are compared with what was sent or
 * stored. Some tests run against the dev server's log service and its database; those about
 * unusual answers and the details view use a small loopback service whose reply they set. The
 * service must be up and its address in serviceUrl before MakeClient, which hands it to the
 * components. Answers and rows arrive over several frames, so the checks follow StepUntilQuiet,
 * often with a few more steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "diagnostics/ErrorLogFixture.h"
#include "core/GodGame.h"
#include "engine/Log.h"
#include "engine/ui/Button.h"
#include "schedule/LogCapture.h"
#include "support/Ports.h"

namespace cs::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

class ErrorLogBrowseTest : public ErrorLogTest {};

// The two posters send independently, so their reports can reach the service in either order; the
// rows are therefore compared without regard to order.
TEST_F(ErrorLogBrowseTest, ReportsOfBothPostersAppearInTheBrowsePage) {
    StartServer();
    MakeClient();
    Log::Write(LogType::Error, "texture missing", "at Lobby.Show()");
    Log::Exception("NullReference", "at Shop.Open()");
    Log::Exception("second exception", "at Shop.Close()");
    // The reports must be stored before the page asks for them, or the first load could miss some.
    StepUntilQuiet();

    Refresh();
    // Newest first: the Logger posts both exceptions, HttpLogSystem the error and the first exception only.
    EXPECT_THAT(RowLogs(),
                UnorderedElementsAre("second exception\r\nat Shop.Close()", "NullReference\r\nat Shop.Open()",
                                     "NullReference\r\nat Shop.Open()", "texture missing\r\nat Lobby.Show()"));
    std::vector<std::string> players;
    for (HttpErrBugItem* row : Rows()) {
        // The shown name carries a bracketed suffix, as in "p [m]"; cutting at " [" leaves "p".
        // Without a suffix, find gives npos and the whole text is kept.
        const std::string shown = row->_playerName->GetText();
        players.push_back(shown.substr(0, shown.find(" [")));
    }
    EXPECT_THAT(players, UnorderedElementsAre("未登录", "未登录", "unlogin", "unlogin"));
    HttpErrBugItem* fromLogSystem = nullptr;
    // The texture error was posted by HttpLogSystem alone, so its text singles out a row of that
    // poster; the "108" checked below is the _gameID that MakeClient set.
    for (HttpErrBugItem* row : Rows())
        if (row->LogValue().starts_with("texture")) fromLogSystem = row;
    ASSERT_NE(fromLogSystem, nullptr);
    EXPECT_EQ(fromLogSystem->_gameVer->GetText(), "Editor");
    EXPECT_EQ(fromLogSystem->_id->GetText(), "108");
    EXPECT_EQ(pageTxt->GetText(), "1");
    EXPECT_EQ(list->GetRowCount(), 4);
    // Four rows of the template's height 40 give 160, and the extra 100 makes 260.
    EXPECT_EQ(list->_content->GetSizeDelta().y, 40 * 4 + 100) << "100 units of extra content height";
}

TEST_F(ErrorLogBrowseTest, SolveAndDeleteChangeTheServiceAndThePage) {
    StartServer();
    MakeClient(false);
    // Waiting after each send fixes the order of the entries, on which the indexes below rest.
    // With the fifth entry added, ServiceRows() runs kept, solved later, short press, long press,
    // long press, and Rows() is the reverse: index 3 is "solved later" and index 2 "short press".
    for (const char* text : {"kept", "solved later", "short press", "long press"}) {
        logger->AppSendHttpErrLog(text);
        StepUntilQuiet();
    }
    // A second entry with that text, of another version.
    logSystem = &engine->CreateObject("HttpLog").AddComponent<HttpLogSystem>();
    // The direct call below still stores its entry with this switch off, as the count of five
    // shows.
    logSystem->_useHttpLog = false;
    logSystem->_httpLogURL = serviceUrl;
    logSystem->_gameID = "108";
    logSystem->SendHttpErrLog("long press", "2.0", 0, "unlogin", 0, 0, 108);
    StepUntilQuiet();
    ASSERT_EQ(ServiceRows().size(), 5u);
    Refresh();
    ASSERT_EQ(Rows().size(), 5u);

    LogCapture capture;
    // Solving posts the entry's id; the service's row and nothing else changes.
    HttpErrBugItem* solved = Rows()[3];
    ASSERT_EQ(solved->LogValue(), "solved later");
    solved->_solveToggle->SetIsOn(true);
    StepUntilQuiet();
    EXPECT_EQ(ServiceRows()[1].solved, 1);
    EXPECT_EQ(ServiceRows()[0].solved, 0);
    EXPECT_THAT(capture.Of(LogType::Warning), Contains(HasSubstr("SetHttpLogSolve: " + serviceUrl)));

    // A new fill shows the flag and posts nothing.
    capture.lines.clear();
    // The captured lines were just cleared, so a SetHttpLogSolve warning here could come from
    // nothing but the refill setting the toggle.
    Refresh();
    EXPECT_TRUE(Rows()[3]->_solveToggle->IsOn());
    EXPECT_THAT(capture.Of(LogType::Warning), Not(Contains(HasSubstr("SetHttpLogSolve"))));

    logger->HttpBugDelMode();
    // The button names the mode it leads to, not the current one: in delete mode it reads "View
    // Mode".
    EXPECT_EQ(delModeTxt->GetText(), "View Mode");
    EXPECT_EQ(solveHeader->GetText(), "Delete");
    EXPECT_TRUE(Rows()[0]->_delBtnGO->IsActiveSelf());
    EXPECT_FALSE(Rows()[0]->_solveToggle->GetSceneObject().IsActiveSelf());

    // A short press deletes the one entry (mode "0"), and the row goes at once.
    Rows()[2]->OnDelDown();
    // Five frames of 0.1 s make 0.5 s, well short of the 3 s that turn a press into a hold.
    Step(5);
    Rows()[2]->OnDelUp();
    // Counted before any wait for the service, so this checks that the row doesn't depend on the
    // answer.
    EXPECT_EQ(Rows().size(), 4u);
    StepUntilQuiet();
    std::vector<std::string> left;
    for (const Row& row : ServiceRows()) left.push_back(row.errorLog);
    EXPECT_THAT(left, ElementsAre("kept", "solved later", "long press", "long press"));
    EXPECT_THAT(capture.Of(LogType::Warning), Contains(HasSubstr(" - mode: 0 id: ")));

    // A 3 s hold deletes with the text (mode "1": every entry with it); the later release does nothing more.
    HttpErrBugItem* held = Rows()[0];
    ASSERT_EQ(held->LogValue(), "long press");
    held->OnDelDown();
    // 29 frames are 2.9 s; the two that follow bring the hold to 3.1 s, clear of the threshold
    // itself.
    Step(29);
    EXPECT_EQ(Rows().size(), 4u) << "not yet 3 s";
    Step(2);
    // The page drops just the held row, from four to three, while the service deletes both "long
    // press" entries. The other one therefore stays on the page until a reload, and the count is
    // still three after the answer.
    EXPECT_EQ(Rows().size(), 3u);
    EXPECT_THAT(capture.Of(LogType::Warning), Contains("……………………………………………… OnHttpDelForLog Excute..."));
    StepUntilQuiet();
    EXPECT_EQ(Rows().size(), 3u);
    left.clear();
    for (const Row& row : ServiceRows()) left.push_back(row.errorLog);
    EXPECT_THAT(left, ElementsAre("kept", "solved later"));
    EXPECT_THAT(capture.Of(LogType::Warning), Contains(HasSubstr(" - mode: 1 id: ")));
    EXPECT_THAT(capture.Of(LogType::Log), Contains(HasSubstr("\"deleted\":2")));

    logger->HttpBugDelMode();
    EXPECT_EQ(delModeTxt->GetText(), "Del Mode");
    EXPECT_EQ(solveHeader->GetText(), "Solve");
    EXPECT_FALSE(Rows()[0]->_delBtnGO->IsActiveSelf());

    // The release after a long press does nothing more (a row outside the list stays to be released).
    SceneObject& loose = engine->Instantiate(list->GetItemTemplete()->GetSceneObject(), &page->GetSceneObject());
    loose.SetActive(true);
    auto entry = std::make_shared<Map>();
    (*entry)["id"] = Value(std::to_string(424242));
    (*entry)["error_log"] = Value("loose");
    HttpErrBugItem& looseRow = *loose.GetComponent<HttpErrBugItem>();
    looseRow.Init(Value(entry));
    capture.lines.clear();
    looseRow.OnDelDown();
    // 31 frames are 3.1 s, so the hold has already deleted by the time of the two releases.
    Step(31);
    looseRow.OnDelUp();
    looseRow.OnDelUp();
    StepUntilQuiet();
    std::vector<std::string> deletions;
    // Cutting each line at " - " drops the part before it and keeps mode, id and text. The exact
    // match on one element proves that neither release posted a second deletion.
    for (const std::string& line : capture.Of(LogType::Warning))
        if (line.starts_with("DelHttpBugLog: ")) deletions.push_back(line.substr(line.find(" - ")));
    EXPECT_THAT(deletions, ElementsAre(" - mode: 1 id: 424242 log: loose"));
}

TEST_F(ErrorLogBrowseTest, PagingStopsAfterAnEmptyPage) {
    // Must come before StartServer, which creates the server from these options. With three
    // entries the pages are "c", "b", then "a", then an empty one.
    options.logPageSize = 2;
    StartServer();
    MakeClient(false);
    for (const char* text : {"a", "b", "c"}) {
        logger->AppSendHttpErrLog(text);
        StepUntilQuiet();
    }
    Refresh();
    EXPECT_THAT(RowLogs(), ElementsAre("c", "b"));
    logger->HttpBugPageUpClick();  // at the first page: nothing
    EXPECT_EQ(page->_httpPageIndex, 0);

    logger->HttpBugPageDownClick();
    StepUntilQuiet();
    // The answer alone doesn't put the row in the list; it is made in a later frame.
    Step(2);
    EXPECT_THAT(RowLogs(), ElementsAre("a"));
    logger->HttpBugPageDownClick();
    StepUntilQuiet();
    EXPECT_THAT(RowLogs(), IsEmpty());
    // The text counts from 1 and _httpPageIndex from 0, so the empty third page is "3" here and
    // index 2 below.
    EXPECT_EQ(pageTxt->GetText(), "3");
    logger->HttpBugPageDownClick();  // blocked after an empty page
    EXPECT_EQ(page->_httpPageIndex, 2);
    logger->HttpBugPageUpClick();
    StepUntilQuiet();
    Step(2);
    EXPECT_EQ(pageTxt->GetText(), "2");
    EXPECT_THAT(RowLogs(), ElementsAre("a"));
}

// The dev view and the other view: a page of only "dev" entries shows an
// empty list in the other view, and paging down is then blocked.
TEST_F(ErrorLogBrowseTest, TheViewModeChoosesDevOrOtherEntries) {
    StartServer();
    MakeClient();
    logSystem->SendHttpErrLog("dev only", "dev", 7, "tester", 0, 0, 108);
    StepUntilQuiet();
    Refresh();
    EXPECT_THAT(RowLogs(), IsEmpty());
    // The other view has just come back empty, so the index must not move from 0 even though the
    // service does hold an entry.
    logger->HttpBugPageDownClick();
    EXPECT_EQ(page->_httpPageIndex, 0);
    // Switches to the dev view and loads it again, which brings up the entry that was hidden
    // before.
    logger->HttpViewDataReload();
    StepUntilQuiet();
    Step(2);
    ASSERT_THAT(RowLogs(), ElementsAre("dev only"));
    HttpErrBugItem* row = Rows()[0];
    EXPECT_EQ(row->_playerName->GetText(), "tester") << "no device for a dev row";
    EXPECT_EQ(row->_solveTxt->GetText(), "Total");
    EXPECT_TRUE(row->_counterTxt->GetSceneObject().IsActiveSelf());
    EXPECT_FALSE(row->_solveToggle->GetSceneObject().IsActiveSelf());
}

// A loopback service whose answers the test chooses.
class FakeLogService {
public:
    // Binding before the thread starts means the port is known once the constructor returns, and a
    // test can build its URL at once.
    FakeLogService() {
        _server.Post("/log/get-content", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(_mutex);
            res.set_content(_answer, "application/json");
        });
        // One request per connection: the server closes it after the answer, so no idle connection
        // lingers when the service is stopped.
        _server.set_keep_alive_max_count(1);
        port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // Waits up to 2000 sleeps of 1 ms for the listener, so that the destructor's stop() meets
        // a running server and join() can return.
        for (int i = 0; i < 2000 && !_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeLogService() {
        // The thread must end before the members go: the handler uses _mutex and _answer, which
        // are destroyed before _server.
        _server.stop();
        _thread.join();
    }
    // May be called between requests at any time; the lock is needed because the handler reads the
    // answer on the server's threads.
    void Answer(std::string body) {
        std::lock_guard lock(_mutex);
        _answer = std::move(body);
    }
    int port = 0;

private:
    httplib::Server _server;
    std::thread _thread;
    std::mutex _mutex;
    std::string _answer;
};

TEST_F(ErrorLogBrowseTest, AnAnswerWithoutDataShowsThePreviousPageAgain) {
    FakeLogService service;
    serviceUrl = "http://127.0.0.1:" + std::to_string(service.port);
    MakeClient(false);
    // The player name and game model come out joined as "p [m]"; the bare 42 tests an element of
    // the wrong type within a valid list.
    service.Answer(R"({"data": [{"id": "7", "error_log": "first", "game_version": "1.0", "counter": "2",
                                 "is_solve": "1", "player_name": "p", "game_model": "m"}, 42]})");
    Refresh();
    ASSERT_THAT(RowLogs(), ElementsAre("first")) << "an entry that is not an object is left out";
    EXPECT_EQ(Rows()[0]->_playerName->GetText(), "p [m]");
    // Three ways to have no usable list: the key is missing, the body doesn't parse, or "data" is
    // not an array.
    for (const char* answer : {R"({"status": 0})", "not json", R"({"data": "nope"})"}) {
        service.Answer(answer);
        Refresh();
        EXPECT_THAT(RowLogs(), ElementsAre("first")) << answer;
    }
    EXPECT_EQ(page->HttpLogCache().AsList().size(), 1u);
    // An empty array is a valid answer, unlike the three above, and does clear the rows.
    service.Answer(R"({"data": []})");
    Refresh();
    EXPECT_THAT(RowLogs(), IsEmpty());

    // A transfer error leaves everything as it was.
    service.Answer(R"({"data": [{"id": "8", "error_log": "second"}]})");
    Refresh();
    LogCapture capture;
    // Nothing listens on this port, so the request fails in transfer instead of bringing an
    // answer; the page is already open, so Refresh reloads it.
    logger->_httpLogURL = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    Refresh();
    EXPECT_THAT(RowLogs(), ElementsAre("second"));
    EXPECT_THAT(capture.Of(LogType::Log), Contains(HasSubstr("error is :")));
}

// Pressing the error text shows the details; a release hides them, but a
// second release within 0.3 s of the first leaves them open.
TEST_F(ErrorLogBrowseTest, TheDetailsStayOpenOnlyAfterADoubleRelease) {
    FakeLogService service;
    serviceUrl = "http://127.0.0.1:" + std::to_string(service.port);
    MakeClient(false);
    service.Answer(R"({"data": [{"id": "1", "error_log": "boom", "player_name": "ann", "counter": "3"}]})");
    Refresh();
    HttpErrBugItem* row = Rows().at(0);
    row->OnErrLogDown();
    EXPECT_TRUE(details->GetSceneObject().IsActiveSelf());
    EXPECT_EQ(details->_logTxt->GetText(), "boom\r\n\r\nFlag: ann\r\nTotal: 3");
    // The content takes on the text's preferred height in a frame, not in the press itself.
    Step();
    EXPECT_EQ(details->_svContent->GetSizeDelta().y, details->_logTxt->GetPreferredHeight());

    struct Case {
        int framesBetween;  // of 0.1 s
        bool open;
    };
    // Two frames put the second release 0.2 s after the first, within the 0.3 s window, so the
    // details stay open; four make 0.4 s and they close.
    for (const Case c : {Case{2, true}, Case{4, false}}) {
        // 0.5 s exceeds the window, so the first release of this case can't pair with the last one
        // of the case before.
        Step(5);  // any earlier release is forgotten
        row->OnErrLogDown();
        row->OnErrLogUp();
        EXPECT_FALSE(details->GetSceneObject().IsActiveSelf());
        Step(c.framesBetween);
        row->OnErrLogDown();
        row->OnErrLogUp();
        EXPECT_EQ(details->GetSceneObject().IsActiveSelf(), c.open) << c.framesBetween;
    }
    details->Hide();
}

// The package's browse page, in a console whose panel has none: the logger
// makes it from the template, and its buttons reach their operations.
TEST_F(ErrorLogBrowseTest, ThePackagesBrowsePageWorksInAConsole) {
    // MakeClient is not called, so the fixture's page, list and logger stay null; Refresh, Rows
    // and RowLogs can't be used here, and the test finds its objects by path.
    StartServer();
    SceneObject& root = engine->CreateObject("Console");
    SceneObject& consolePanel = engine->CreateObject("ConsolePanel", &root);
    Logger& console = root.AddComponent<Logger>();
    console._httpLogURL = serviceUrl;
    console.AppSendHttpErrLog("from the package's page");
    StepUntilQuiet();

    // The logger made the page from the package's template under its console panel, hidden.
    ASSERT_NE(console.HttpLogPage(), nullptr);
    SceneObject* made = &console.HttpLogPage()->GetSceneObject();
    EXPECT_EQ(made->GetParent(), &consolePanel);
    EXPECT_FALSE(made->IsActiveSelf());
    console.OpenHttpBugLogPanel();
    EXPECT_TRUE(made->IsActiveSelf());
    StepUntilQuiet();
    Step(5);
    VarekScrollView* rows = made->Find("HttpLogPanelLSV")->GetComponent<VarekScrollView>();
    ASSERT_EQ(rows->GetAllItem().size(), 1u);
    EXPECT_EQ(rows->GetItem(0)->GetSceneObject().GetComponent<HttpErrBugItem>()->LogValue(), "from the package's page");

    made->Find("BottomFunc/DelModeBtn")->GetComponent<Button>()->Press();
    EXPECT_EQ(made->Find("BottomFunc/DelModeBtn/Text")->GetComponent<Text>()->GetText(), "View Mode");
    EXPECT_TRUE(rows->GetItem(0)->GetSceneObject().Find("Del")->IsActiveSelf());
    made->Find("BottomFunc/Close")->GetComponent<Button>()->Press();
    EXPECT_FALSE(made->IsActiveSelf());
}

}  // namespace
}  // namespace cs::test
