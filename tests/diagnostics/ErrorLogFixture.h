/*
 * Builds the setting for the error log tests: a scratch folder, the dev server's log service, and
 * a client scene wired by hand with logger, browse page, details and row template. The usual order
 * is StartServer, MakeClient, some reports, StepUntilQuiet, then Refresh and a look at Rows or
 * ServiceRows. Rows shows what the page displays, newest first, while ServiceRows reads the stored
 * entries from the database, oldest first. The data path and the DataCenter are shared by the
 * whole process, so the constructor resets them, and the destructor puts back the path and the
 * version.
 */
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver/DevHttpServer.h"
#include "diagnostics/DetailsPanel.h"
#include "diagnostics/HttpErrBugItem.h"
#include "diagnostics/HttpLogPanel.h"
#include "diagnostics/HttpLogSystem.h"
#include "diagnostics/Logger.h"
#include "engine/Application.h"
#include "engine/HttpClient.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "session/DataCenter.h"
#include "support/EngineFixture.h"
#include "ui/VarekScrollView.h"

namespace cs::test {

// A client with the console's browse page (a logger on "Console" with
// "ConsolePanel/HttpLogPanel" below it) and an HttpLogSystem, in a fresh data
// folder, and the dev server's log service on loopback with its SQLite file
// in that folder's scratch space.
class ErrorLogTest : public EngineTest {
protected:
    // One stored entry as read from the reports table, not a row of the page.
    struct Row {
        std::string errorLog;
        int64_t counter = 0;
        int solved = 0;
    };

    ErrorLogTest() {
        _previousDataDir = Application::PersistentDataPath();
        std::string pattern = (std::filesystem::temp_directory_path() / "cs-errorlog-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the string holds the real folder name only after
        // this call.
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        dataDir = scratch + "/data";
        std::filesystem::create_directories(dataDir);
        Application::SetPersistentDataPath(dataDir);
        options.logDatabase = scratch + "/logs.db";
        options.logPageSize = 20;
        // With no id, name or version left from an earlier test, reports start out as those of a
        // player who is not logged in.
        DataCenter::PlayerData()->PlayerID = 0;
        DataCenter::PlayerData()->NikeName.clear();
        _previousVersion = DataCenter::GetIns()->Version;
        DataCenter::GetIns()->Version.clear();
    }
    ~ErrorLogTest() override {
        DataCenter::GetIns()->Version = _previousVersion;
        // The engine goes first, while the service and data path it may use still exist; the
        // folder is removed last, after the server that keeps its database there.
        engine.reset();
        server.reset();
        Application::SetPersistentDataPath(_previousDataDir);
        std::filesystem::remove_all(scratch);
    }

    // Starts the log service, on `port` when given (0: any free port).
    void StartServer(int port = 0) {
        // With 0 the system picks the port, so the URL is built from server->Port() and not from
        // the argument. A failed ASSERT leaves only this function; the calling test goes on.
        options.port = port;
        std::string error;
        server = devserver::DevHttpServer::Create(options, &error);
        ASSERT_TRUE(server) << error;
        ASSERT_TRUE(server->Start(&error)) << error;
        serviceUrl = "http://127.0.0.1:" + std::to_string(server->Port());
    }
    // The database file and serviceUrl stay, so a later StartServer finds the earlier entries;
    // pass the old port to keep the client's URL valid.
    void StopServer() { server.reset(); }

    // The client's objects, as a scene would set them up.
    void MakeClient(bool withLogSystem = true) {
        // The root stays inactive until its components are wired and the logger has its URL, then
        // is activated once at the end. Call this after serviceUrl is set, since later changes to
        // it don't reach the components.
        SceneObject& root = engine->CreateObject("Console");
        root.SetActive(false);
        SceneObject& consolePanel = engine->CreateObject("ConsolePanel", &root);
        SceneObject& pageObject = engine->CreateObject("HttpLogPanel", &consolePanel);
        solveHeader = &Label("Solve", Child(pageObject, "FeildGroup"));
        SceneObject& bottom = Child(pageObject, "BottomFunc");
        pageTxt = &Label("PageTxt", bottom);
        delModeTxt = &Label("Text", Child(bottom, "DelModeBtn"));
        delModeTxt->SetText("Del Mode");

        SceneObject& lsv = Child(pageObject, "HttpLogPanelLSV");
        lsv.GetTransform().SetSizeDelta({1200, 600});
        ScrollRect& sr = lsv.AddComponent<ScrollRect>();
        SceneObject& content = Child(lsv, "Content");
        sr.SetContent(&content.GetTransform());
        list = &lsv.AddComponent<VarekScrollView>();
        list->_sr = Handle<ScrollRect>(&sr);
        list->_content = Handle<Transform>(&content.GetTransform());
        list->SetVerticalOnOff(true);
        list->_placeNewItems = true;

        // This object is the template that the list copies for its rows, so a reference missing
        // here would be missing in the rows too. Its height of 40 enters the content height.
        SceneObject& rowObject = Child(content, "Row");
        rowObject.GetTransform().SetSizeDelta({1200, 40});
        auto& row = rowObject.AddComponent<HttpErrBugItem>();
        auto label = [&](const char* name) { return Handle<Text>(&Label(name, rowObject)); };
        row._id = label("Id");
        row._playerID = label("PlayerId");
        row._playerName = label("PlayerName");
        row._gameName = label("GameName");
        row._gameVer = label("GameVer");
        row._sysVer = label("SysVer");
        row._errLog = label("ErrLog");
        row._dateTime = label("DateTime");
        row._counterTxt = label("Counter");
        row._solveTxt = label("Header");
        row._solveToggle = Handle<Toggle>(&Child(rowObject, "Solve").AddComponent<Toggle>());
        SceneObject& del = Child(rowObject, "Del");
        del.AddComponent<Image>();
        row._delBtnGO = Handle<SceneObject>(&del);
        list->_itemTemplete = Handle<Transform>(&rowObject.GetTransform());

        SceneObject& detailsObject = Child(pageObject, "Details");
        details = &detailsObject.AddComponent<DetailsPanel>();
        SceneObject& detailsContent = Child(detailsObject, "Content");
        details->_svContent = Handle<Transform>(&detailsContent.GetTransform());
        details->_logTxt = Handle<Text>(&Label("LogTxt", detailsContent));
        detailsObject.SetActive(false);

        page = &pageObject.AddComponent<HttpLogPanel>();
        page->_detailsPanel = Handle<DetailsPanel>(details);
        pageObject.SetActive(false);

        logger = &root.AddComponent<Logger>();
        logger->_httpLogURL = serviceUrl;
        root.SetActive(true);

        // Left out where a test needs a single poster; otherwise exceptions would be stored twice.
        if (withLogSystem) {
            logSystem = &engine->CreateObject("HttpLog").AddComponent<HttpLogSystem>();
            logSystem->_httpLogURL = serviceUrl;
            logSystem->_gameID = "108";
        }
        Step();
    }

    // The client quits and starts again: a new engine, the same data folder.
    void RestartClient() {
        // The old engine is destroyed before the new one is made. The pointers below dangle until
        // MakeClient sets them again, so keep no row or page across this call.
        engine.reset();
        engine = std::make_unique<Engine>();
        MakeClient();
    }

    // Frames of 0.1 s with a short real pause between them, until `done` holds.
    bool StepUntil(const std::function<bool()>& done, int frames = 600) {
        // The condition is tested before each frame, so nothing is stepped if it already holds.
        // Engine time is simulated but transfers need real time, hence the sleep; 600 frames are
        // 60 s for the engine and at least 1.2 s of waiting.
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    void StepUntilQuiet() {
        // The count covers the whole HttpClient instance, not one component's requests. The extra
        // frame afterwards lets the client act on the last answer.
        EXPECT_TRUE(StepUntil([] { return HttpClient::Instance().ActiveCount() == 0; })) << "requests still running";
        Step();
    }

    // The rows shown, in order.
    std::vector<HttpErrBugItem*> Rows() const {
        std::vector<HttpErrBugItem*> rows;
        // Null items are skipped, so an index into the result counts the rows present, not the
        // list's positions.
        for (Transform* item : list->GetAllItem())
            if (item) rows.push_back(item->GetSceneObject().GetComponent<HttpErrBugItem>());
        return rows;
    }
    std::vector<std::string> RowLogs() const {
        std::vector<std::string> logs;
        for (HttpErrBugItem* row : Rows()) logs.push_back(row->LogValue());
        return logs;
    }
    // Opens the page (or reloads it) and waits for its rows.
    void Refresh() {
        // Opening loads a hidden page; a visible one needs an explicit reload.
        if (!page->GetSceneObject().IsActiveSelf()) {
            logger->OpenHttpBugLogPanel();
        } else {
            logger->HttpBugReload();
        }
        StepUntilQuiet();
        // Twelve frames are enough for the few rows of these tests; a fuller page would need more.
        Step(12);  // rows are made one a frame
    }

    // The service's rows, oldest first, straight from its SQLite file.
    std::vector<Row> ServiceRows() const {
        std::vector<Row> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(options.logDatabase.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite wants the handle closed even when opening failed. The caller then gets an
            // empty list, the same as for an empty table.
            sqlite3_close(db);
            return rows;
        }
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT error_log, counter, is_solve FROM reports ORDER BY id", -1, &st, nullptr);
        // If the statement can't be prepared, st stays null and the loop is skipped. The text is
        // copied into the Row at once, because SQLite's pointer is valid only until the next step.
        while (st && sqlite3_step(st) == SQLITE_ROW)
            rows.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int64(st, 1),
                            sqlite3_column_int(st, 2)});
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    std::string scratch;
    std::string dataDir;
    devserver::DevHttpOptions options;
    std::unique_ptr<devserver::DevHttpServer> server;
    std::string serviceUrl = "http://127.0.0.1:9";
    // These objects belong to the engine; the pointers are null until MakeClient, and logSystem
    // stays null when it is called with false.
    Logger* logger = nullptr;
    HttpLogSystem* logSystem = nullptr;
    HttpLogPanel* page = nullptr;
    VarekScrollView* list = nullptr;
    DetailsPanel* details = nullptr;
    Text* solveHeader = nullptr;
    Text* pageTxt = nullptr;
    Text* delModeTxt = nullptr;

private:
    SceneObject& Child(SceneObject& parent, const char* name) {
        // Reuses a child of that name if there is one, so several labels can share a parent;
        // Label, by contrast, creates a new object each time.
        if (SceneObject* found = parent.Find(name)) return *found;
        return engine->CreateObject(name, &parent);
    }
    Text& Label(const char* name, SceneObject& parent) {
        SceneObject& o = engine->CreateObject(name, &parent);
        o.GetTransform().SetSizeDelta({600, 30});
        return o.AddComponent<Text>();
    }

    std::string _previousDataDir;
    std::string _previousVersion;
};

}  // namespace cs::test
