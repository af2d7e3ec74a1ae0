/*
 * Loads the real "Logo" scene and checks that the logger it carries is wired to its console. The
 * first test looks at the logger's references to the console parts; the second drives the panel by
 * message, key and button press and watches the panel or the logger change. Logger::Ins() is read
 * only after the scene is loaded and one frame has run. Opening by message or key is also followed
 * by a Step before it is checked, while button presses are checked at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/GodGame.h"
#include "core/MM.h"
#include "diagnostics/DoubleClickShow.h"
#include "diagnostics/HttpLogPanel.h"
#include "diagnostics/Logger.h"
#include "engine/LogViewer.h"
#include "engine/SceneManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/ControlCall.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerInput.h"
#include "schedule/LogCapture.h"
#include "support/EngineFixture.h"

namespace cs::test {

// GodGame and MM keep state outside the engine, so they are reset before and after each test to
// stop one test from affecting the next.
class LoggerSceneTest : public EngineTest {
protected:
    LoggerSceneTest() {
        GodGame::ResetForTests();
        MM::ResetForTests();
    }
    ~LoggerSceneTest() override {
        // The engine is destroyed first, so the scene's objects are gone before the game state is
        // cleared.
        engine.reset();
        GodGame::ResetForTests();
        MM::ResetForTests();
    }
};

// The logo scene's persistent root carries the logger with every console part it updates.
TEST_F(LoggerSceneTest, TheLogoSceneCarriesTheLoggerAndItsConsoleParts) {
    LogCapture capture;
    ASSERT_NE(SceneManager::LoadScene("Logo"), nullptr);
    Step();
    // Warnings that start with "scene " count as problems in the scene file; other warnings are
    // let through.
    EXPECT_THAT(capture.Of(LogType::Warning),
                ::testing::Not(::testing::Contains(::testing::StartsWith("scene "))))
        << "the scene file reads cleanly";
    Logger* logger = Logger::Ins();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->GetSceneObject().GetPath(), "GodGame/Console");
    // The console sits in the keep-alive scene and not in the scene just loaded.
    EXPECT_EQ(logger->GetSceneObject().GetScene(), &engine->KeepAliveScene());
    for (bool found : {logger->_debugText.Get() != nullptr, logger->_content.Get() != nullptr,
                       logger->_errorMsgArea.Get() != nullptr, logger->_solveTxt.Get() != nullptr,
                       logger->_delModeBtnTxt.Get() != nullptr, logger->_httpPageTxt.Get() != nullptr})
        EXPECT_TRUE(found);
    ASSERT_NE(logger->_tagDD.Get(), nullptr);
    EXPECT_EQ(logger->_tagDD->GetOptions().size(), 5u);
    ASSERT_NE(logger->_pageText.Get(), nullptr);
    EXPECT_EQ(logger->_pageText->GetText(), "1/1");
    Log::Info("hello");
    // Only the end of the line is compared, because the text before the message is not fixed here.
    EXPECT_THAT(logger->_debugText->GetText(), ::testing::EndsWith(":  hello</color>\r\n"));
}

// The console opens on "PopWinOpenConsole" and, on a desktop, opens and closes on the back-quote
// key; its controls reach the logger's operations by name.
TEST_F(LoggerSceneTest, TheConsoleOpensByMessageAndKeyAndItsControlsReachTheLogger) {
    ASSERT_NE(SceneManager::LoadScene("Logo"), nullptr);
    Step();
    Logger* logger = Logger::Ins();
    ASSERT_NE(logger, nullptr);
    SceneObject* panel = logger->GetSceneObject().Find("ConsolePanel");
    ASSERT_NE(panel, nullptr);
    // The console starts closed, so the message below has something to open.
    EXPECT_FALSE(panel->IsActiveSelf());
    GodGame::SendMessage("PopWin", "PopWinOpenConsole", Value(), 0, "", 10);
    Step();
    EXPECT_TRUE(panel->IsActiveSelf());
    // The key toggles: the panel is open from the message, so the first press closes it and the
    // second opens it again.
    PointerInput::Instance().PressShortcut(ShortcutKey::BackQuote);
    Step();
    EXPECT_FALSE(panel->IsActiveSelf());
    PointerInput::Instance().PressShortcut(ShortcutKey::BackQuote);
    Step();
    EXPECT_TRUE(panel->IsActiveSelf());

    auto part = [&](const std::string& path) { return panel->Find(path); };
    part("TopBar/FilesBtn")->GetComponent<Button>()->Press();
    EXPECT_TRUE(part("FilesViewPanel")->IsActiveSelf());
    part("TopBar/LogBtn")->GetComponent<Button>()->Press();
    EXPECT_FALSE(part("FilesViewPanel")->IsActiveSelf());
    // Setting the text is enough for the query to reach the logger; no button or frame is needed.
    part("FilterBar/SearchIF")->GetComponent<InputField>()->SetText("hello");
    EXPECT_EQ(logger->SearchQuery(), "hello");
    const ControlCall* reports = part("TopBar/ReportsBtn")->GetComponent<ControlCall>();
    // The control stores a target object and a method name, so renaming the method without
    // changing the scene would break this button.
    EXPECT_EQ(reports->_target.Get(), logger);
    EXPECT_EQ(reports->_method, "OpenHttpBugLogPanel") << "the browse page opens by name";
    // The browse page of the error log takes the file list's place, and the log view hides it.
    part("TopBar/FilesBtn")->GetComponent<Button>()->Press();
    part("TopBar/ReportsBtn")->GetComponent<Button>()->Press();
    ASSERT_NE(part("HttpLogPanel")->GetComponent<HttpLogPanel>(), nullptr);
    EXPECT_TRUE(part("HttpLogPanel")->IsActiveSelf());
    EXPECT_FALSE(part("FilesViewPanel")->IsActiveSelf());
    part("TopBar/LogBtn")->GetComponent<Button>()->Press();
    EXPECT_FALSE(part("HttpLogPanel")->IsActiveSelf());

    Dropdown* tags = part("TopBar/TagDD")->GetComponent<Dropdown>();
    tags->Show();
    Step();
    // Looked up after Show() and a frame, when the list has its items.
    SceneObject* list = part("TopBar/TagDD/List");
    ASSERT_EQ(list->GetChildCount(), 6u) << "the item template and one item per option";
    // Child 0 is the item template, so child 3 is the option at index 2, the value _curTag must
    // take. Choosing it also closes the list.
    list->GetChild(3)->GetComponent<Button>()->Press();
    EXPECT_EQ(logger->_curTag, 2);
    EXPECT_FALSE(list->IsActiveSelf());

    SceneObject* debug = engine->Find("ConsoleCanvas/DebugBtn");
    ASSERT_NE(debug, nullptr);
    const LogViewer* viewer = engine->FindObjectOfType<LogViewer>(true);
    ASSERT_NE(viewer, nullptr);
    // Two presses with no frame between them bring up the raw view.
    debug->GetComponent<Button>()->Press();
    debug->GetComponent<Button>()->Press();
    EXPECT_TRUE(viewer->IsShown()) << "the raw view of a desktop build";
    // The panel was last seen open after the second key press. This button must leave it open and
    // not toggle it as the key does.
    engine->Find("ConsoleCanvas/OpenConsoleBtn")->GetComponent<Button>()->Press();
    EXPECT_TRUE(panel->IsActiveSelf());
}

}  // namespace cs::test
