/*
 * Drives the logger's console as its buttons and fields would: page jumps, tag mode, stack traces,
 * the file list, search, level filters, the memory cap and cleaning. MakeConsole() adds the
 * remaining controls to the fixture's logger and wires them in before a step, so tests that touch
 * those controls call it first. Drawing may take several steps, so tests step between a click and
 * a look at the labels, while counts and indexes are read at once. The log viewer, case folding
 * and calls by name are covered too.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "diagnostics/DoubleClickShow.h"
#include "diagnostics/FileItem.h"
#include "diagnostics/LL.h"
#include "diagnostics/LogSearch.h"
#include "diagnostics/Logger.h"
#include "diagnostics/LoggerFixture.h"
#include "engine/Log.h"
#include "engine/LogViewer.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/ControlCall.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"
#include "schedule/LogCapture.h"

namespace cs::test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The logger of LoggerTest with the rest of the console: the panel, the page field, the
// status line, the search counter, the tag slide parts and the file list with its template.
class ConsoleTest : public LoggerTest {
protected:
    // Builds the controls under the logger's own object, stores them in its fields, then steps
    // once so the console is complete when a test starts. The engine holds the objects; the
    // fixture keeps plain pointers to them.
    Logger& MakeConsole() {
        Logger& logger = MakeLogger();
        SceneObject& root = logger.GetSceneObject();
        panel = &engine->CreateObject("ConsolePanel", &root);
        pageIF = &engine->CreateObject("PageIF", &root).AddComponent<InputField>();
        pageIF->GetSceneObject().SetActive(false);
        status = &engine->CreateObject("Status", &root).AddComponent<Text>();
        searchCount = &engine->CreateObject("SearchCount", &root).AddComponent<Text>();
        tagGroup = &tagDD->GetSceneObject().AddComponent<CanvasGroup>();
        slideText = &engine->CreateObject("TagDDBtnText", &root).AddComponent<Text>();
        files = &engine->CreateObject("FilesViewPanel", &root);
        files->SetActive(false);
        fileContent = &engine->CreateObject("Content", files).GetTransform();
        SceneObject& item = engine->CreateObject("FileItem", &fileContent->GetSceneObject());
        item.GetTransform().SetSizeDelta({175, 100});
        item.AddComponent<Button>();
        FileItem& fileItem = item.AddComponent<FileItem>();
        fileItem._txt = Handle<Text>(&engine->CreateObject("Name", &item).AddComponent<Text>());
        SceneObject& fileText = engine->CreateObject("ErrorMsgView", files);
        fileView->GetSceneObject().SetParent(&fileText, false);

        logger._panelRoot = Handle<SceneObject>(panel);
        logger._pageIF = Handle<InputField>(pageIF);
        logger._statusText = Handle<Text>(status);
        logger._searchCountText = Handle<Text>(searchCount);
        logger._tagDDCG = Handle<CanvasGroup>(tagGroup);
        logger._tagDDBtnText = Handle<Text>(slideText);
        logger._filesViewPanel = Handle<SceneObject>(files);
        logger._filesViewContent = Handle<Transform>(fileContent);
        logger._filesViewItemPrefab = Handle<SceneObject>(&item);
        Step();
        return logger;
    }

    // Messages that fill pages of 14 (100 characters each, stack traces hidden).
    static void FillPages(int pages) {
        // Three digits and 97 letters keep a message at 100 characters, so message n stands on
        // page n / 14, counted from 0.
        for (int i = 0; i < pages * 14; ++i) Log::Info(fmt::format("{:03}", i) + std::string(97, 'a'));
    }
    void Jump(Logger& logger, const std::string& typed) {
        pageIF->SetText(typed);
        logger.PageGoJump();
        Step(3);
    }

    // These stay null in a test that calls MakeLogger() alone, as the memory cap test does.
    SceneObject* panel = nullptr;
    InputField* pageIF = nullptr;
    Text* status = nullptr;
    Text* searchCount = nullptr;
    CanvasGroup* tagGroup = nullptr;
    Text* slideText = nullptr;
    SceneObject* files = nullptr;
    Transform* fileContent = nullptr;
};

TEST_F(ConsoleTest, PageJumpsStayWithinThePagesAndANonNumberChangesNothing) {
    Logger& logger = MakeConsole();
    FillPages(3);
    ASSERT_EQ(logger.MsgListRoot().size(), 3u);
    struct Case {
        const char* typed;
        const char* counter;
    };
    // Numbers outside the pages go to the nearest one, even 99999999999999999999, which no 64-bit
    // integer holds. Spaces and a sign are accepted, and the status line stays empty because none
    // of these is an error.
    for (const Case& c : {Case{"7", "3/3"}, Case{"0", "1/3"}, Case{" 2 ", "2/3"}, Case{"-4", "1/3"},
                          Case{"99999999999999999999", "3/3"}, Case{"+1", "1/3"}}) {
        Jump(logger, c.typed);
        EXPECT_EQ(pageText->GetText(), c.counter) << c.typed;
        EXPECT_EQ(status->GetText(), "") << c.typed;
    }
    Jump(logger, "2");
    const std::string shown = debugText->GetText();
    EXPECT_THAT(shown, HasSubstr("014aaa")) << "page 2 begins with message 14";
    // The whole text has to be a number: reading just the leading digits would take "3x" to page 3
    // and "2.5" to page 2 without a word.
    for (const char* typed : {"abc", "2.5", "", "1e2", "3x"}) {
        Jump(logger, typed);
        EXPECT_EQ(pageText->GetText(), "2/3") << typed;
        EXPECT_EQ(logger._curPageIndex, 1) << typed;
        EXPECT_EQ(debugText->GetText(), shown) << typed;
        EXPECT_EQ(status->GetText(), fmt::format("Not a page number: \"{}\"", typed));
    }
    logger.PageUp();
    logger.PageUp();
    logger.PageUp();  // at the first page: nothing
    Step(3);
    EXPECT_EQ(pageText->GetText(), "1/3");
    EXPECT_THAT(debugText->GetText(), HasSubstr("000aaa"));

    logger.OpenPageIF();
    EXPECT_TRUE(pageIF->GetSceneObject().IsActiveSelf());
    EXPECT_EQ(pageIF->GetText(), "1");
    logger.OpenPageIF();
    EXPECT_FALSE(pageIF->GetSceneObject().IsActiveSelf());
}

TEST_F(ConsoleTest, TagModeCollectsTagPagesOf35AndEndsWithTheFilterOnAll) {
    Logger& logger = MakeConsole();
    LogCapture capture;
    // Position 1 is the plain log type, for which the search by tag is refused with a message and
    // no change of mode.
    logger.TagDDChange(1);
    const size_t pagesBefore = logger.MsgListRoot().size();
    logger.FindTagAllLogClick();
    EXPECT_FALSE(logger.TagMode());
    EXPECT_THAT(capture.Of(LogType::Log), ElementsAre("只能查找自定义,警告及以上级别的日志..."));

    // 80 warnings give tag pages of 35, 35 and 10; the lines between them have to be left out.
    for (int i = 0; i < 80; ++i) {
        Log::Warning(fmt::format("w{}", i));
        Log::Info("between");
    }
    logger.TagDDChange(2);
    logger.FindTagAllLogClick();
    ASSERT_TRUE(logger.TagMode());
    std::vector<size_t> sizes;
    for (const auto& page : logger.TagModeTextList()) sizes.push_back(page.size());
    EXPECT_THAT(sizes, ElementsAre(35u, 35u, 10u));
    Step(3);
    EXPECT_EQ(pageText->GetText(), "3/3");
    EXPECT_THAT(debugText->GetText(), HasSubstr(":  w79</color>"));
    EXPECT_THAT(debugText->GetText(), Not(HasSubstr("between")));
    logger.PageDown();  // the last tag page: nothing
    logger.PageUp();
    Step(3);
    EXPECT_EQ(pageText->GetText(), "2/3");
    EXPECT_THAT(debugText->GetText(), HasSubstr(":  w35</color>"));

    Log::Warning("after");  // a new message page leaves the tag page shown
    // In tag mode the index counts tag pages; once the filter is back on All it counts message
    // pages again and goes to the last.
    EXPECT_EQ(logger._curPageIndex, 1);
    logger.TagDDChange(0);
    EXPECT_FALSE(logger.TagMode());
    EXPECT_EQ(logger._curPageIndex, static_cast<int>(logger.MsgListRoot().size()) - 1);
    EXPECT_GT(logger.MsgListRoot().size(), pagesBefore);
}

TEST_F(ConsoleTest, StackTracesRenderInLabelsOfFiveMessages) {
    Logger& logger = MakeConsole();
    for (int i = 0; i < 12; ++i)
        Log::Write(LogType::Warning, fmt::format("m{}", i), fmt::format("at F{}()", i));
    logger.ShowStackTrace(true);
    // Twelve messages make labels of 5, 5 and 2, built over several frames, so ten steps pass
    // before the checks.
    Step(10);
    EXPECT_FALSE(logger.IsRendering());
    ASSERT_EQ(logger.TempAddTextList().size(), 3u);
    std::vector<std::string> chunks;
    float sum = 0;
    for (const auto& label : logger.TempAddTextList()) {
        chunks.push_back(label->GetText());
        EXPECT_GT(label->GetTransform().GetSizeDelta().y, 0);
        // The first label stands at 0 and the next ones at minus the summed heights above them, so
        // heights of 40 and 60 would put the third at -100. The content must be as high as the
        // sum.
        EXPECT_FLOAT_EQ(label->GetTransform().GetAnchoredPosition().y, -sum)
            << "stacked below the one before";
        sum += label->GetTransform().GetSizeDelta().y;
    }
    EXPECT_THAT(chunks[0], HasSubstr("m4\r\nat F4()</color>"));
    EXPECT_THAT(chunks[0], Not(HasSubstr("m5")));
    EXPECT_THAT(chunks[2], HasSubstr("m11\r\nat F11()"));
    EXPECT_FLOAT_EQ(content->GetSizeDelta().y, sum);

    logger.ShowStackTrace(false);
    Step(3);
    // The extra labels are switched off but remain in the list, so index 1 still exists.
    EXPECT_FALSE(logger.TempAddTextList()[1]->GetSceneObject().IsActiveSelf()) << "one label again";
    EXPECT_THAT(debugText->GetText(), Not(HasSubstr("at F4()")));
}

TEST_F(ConsoleTest, TwentyThreeLogFilesMakeThreeRowsAndAContentHeightOf365) {
    Logger& logger = MakeConsole();
    for (int i = 0; i < 23; ++i)
        std::ofstream(dataDir + fmt::format("/f{:02}.log", i)) << "line one\nline two\n";
    std::ofstream(dataDir + "/other.txt") << "not listed";
    logger.ShowErrorLog();
    logger.ShowErrorLog();  // again: the entries of the first listing go
    Step();
    ASSERT_EQ(logger.AllFileViewItemList().size(), 23u);
    EXPECT_TRUE(files->IsActiveSelf());
    EXPECT_EQ(fileContent->GetSizeDelta().y, 365);
    EXPECT_EQ(fileContent->GetSceneObject().GetChildCount(), 24u) << "the template and 23 entries";
    const FileItem& last = *logger.AllFileViewItemList()[22].Get();
    EXPECT_EQ(last.GetFileName(), "f22.log");
    EXPECT_EQ(last._txt->GetText(), "f22.log");
    const Vector2 at = last.GetTransform().GetAnchoredPosition();
    // Entry 22 lies in the third column of the third row, so a row holds ten: 22 = 2 * 10 + 2.
    // Columns are 185 apart and rows 120; 87.5 and 50 are half the template's 175 by 100.
    EXPECT_EQ(at.x, 2 * 185 + 87.5f);
    EXPECT_EQ(at.y, -2 * 120 - 50.0f) << "the third row";

    last.GetSceneObject().GetComponent<Button>()->Press();
    EXPECT_EQ(fileView->GetText(), "line one\r\nline two\r\n");
    // A name that leads out of the folder opens nothing, clears the text shown before and says why
    // in the status line.
    logger.ShowErrorFileLog("../f00.log");
    EXPECT_EQ(fileView->GetText(), "");
    EXPECT_THAT(status->GetText(), HasSubstr("Not a file name"));
    logger.CloseFilesViewPanel();
    EXPECT_FALSE(files->IsActiveSelf());
}

TEST_F(ConsoleTest, TwoDebugPressesWithinHalfASecondToggleTheLogViewer) {
    MakeConsole();
    SceneObject& viewerObject = engine->CreateObject("LogViewer");
    SceneObject& viewerPanel = engine->CreateObject("Panel", &viewerObject);
    viewerPanel.SetActive(false);
    LogViewer& viewer = viewerObject.AddComponent<LogViewer>();
    viewer._panel = Handle<SceneObject>(&viewerPanel);
    DoubleClickShow& debug = engine->CreateObject("DebugBtn").AddComponent<DoubleClickShow>();
    struct Case {
        double apart;
        bool shown;
    };
    // 0.3 and 0.48 seconds lie within the half second, 0.6 does not. Each round begins with
    // Close(), since a double press toggles and would hide a viewer left open.
    for (const Case& c : {Case{0.3, true}, Case{0.6, false}, Case{0.48, true}}) {
        viewer.Close();
        Step(2, 0.02);
        debug.Press();
        // Steps of 0.02 reach 0.3 in 15. The 1e-9 keeps rounding in the sum from adding one step
        // too many.
        for (double t = 0; t < c.apart - 1e-9; t += 0.02) Step(1, 0.02);
        debug.Press();
        EXPECT_EQ(viewer.IsShown(), c.shown) << c.apart;
        // 0.8 seconds let a press that found no partner expire; the late second press of the 0.6
        // case would otherwise pair with the next round's first.
        Step(40, 0.02);
        EXPECT_FALSE(debug.ButtonClicked);
    }
    Log::Info("for the viewer");
    Step();
    EXPECT_THAT(viewer.Lines().back(), HasSubstr("[Log] for the viewer"));

    LogCapture capture;
    engine->DestroyImmediate(&viewerObject);
    LogViewerSwitch::ShowOrHide();
    EXPECT_THAT(capture.Of(LogType::Error), ElementsAre("显示日志查看器失败：场景中没有日志查看器组件"));
}

TEST_F(ConsoleTest, SearchFindsWordsWhateverTheirCaseAndStepsThroughTheMatches) {
    Logger& logger = MakeConsole();
    // Messages 3, 23 and 43 are the warnings and 9, 29 and 49 the Cyrillic ones, so each query
    // that matches finds three.
    for (int i = 0; i < 60; ++i) {
        if (i % 20 == 3)
            Log::Warning(fmt::format("{} Socket CLOSED by peer", i));
        else if (i % 20 == 9)
            Log::Info(fmt::format("{} ПРИВЕТ Élan", i));
        else
            Log::Info(fmt::format("{} routine line {}", i, std::string(60, 'x')));
    }
    ASSERT_GT(logger.MsgListRoot().size(), 2u);
    struct Case {
        const char* query;
        int count;
    };
    for (const Case& c : {Case{"socket closed", 3}, Case{"SOCKET", 3}, Case{"привет élan", 3},
                          Case{"nothing", 0}, Case{"", 0}}) {
        logger.SearchLog(c.query);
        EXPECT_EQ(logger.SearchMatchCount(), c.count) << c.query;
    }
    EXPECT_EQ(searchCount->GetText(), "");

    logger._curPageIndex = 0;
    logger.SearchLog("closed");
    Step(3);
    // The first match at or after the page shown.
    EXPECT_EQ(logger.SearchMatchIndex(), 0);
    EXPECT_EQ(searchCount->GetText(), "1/3");
    // The query is lower case, yet the page keeps the message's own capitals and colours just the
    // matched word.
    EXPECT_THAT(debugText->GetText(), HasSubstr("3 Socket <color=#00e5ffff>CLOSED</color>"));
    EXPECT_THAT(debugText->GetText(), HasSubstr("▶"));
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        logger.SearchNext();
        order.push_back(logger.SearchMatchIndex());
    }
    EXPECT_THAT(order, ElementsAre(1, 2, 0, 1)) << "next wraps from the last to the first";
    // The position is 1 here, so two steps back go to 0 and then round to 2, which is message 43.
    logger.SearchPrevious();
    logger.SearchPrevious();
    EXPECT_EQ(logger.SearchMatchIndex(), 2) << "previous wraps from the first to the last";
    Step(3);
    EXPECT_THAT(debugText->GetText(), HasSubstr("43 Socket"));

    // Extends the matches without a new search and leaves the position on the third, hence 3/4.
    Log::Warning("late: socket closed again");
    Step();
    EXPECT_EQ(logger.SearchMatchCount(), 4) << "new messages are counted as they come";
    EXPECT_EQ(searchCount->GetText(), "3/4");
    // The four matches are warnings, so hiding warnings or choosing tag 1 leaves none, while the
    // query itself stays in force.
    logger.ShowWarning(false);
    EXPECT_EQ(logger.SearchMatchCount(), 0) << "matches are among the messages shown";
    logger.ShowWarning(true);
    logger.TagDDChange(1);
    EXPECT_EQ(logger.SearchMatchCount(), 0);
    logger.TagDDChange(2);
    EXPECT_EQ(logger.SearchMatchCount(), 4);
}

TEST_F(ConsoleTest, TheLevelFilterAndCollapsingShapeThePageShown) {
    Logger& logger = MakeConsole();
    for (const char* m : {"same", "same", "same", "other", "same", "same"}) Log::Info(m);
    Log::Warning("warned");
    Log::Error("failed");
    Log::Exception("thrown", "at X()");
    LL::Log("tagged", LoggerTag::Custom, "Net", "00ff00ff");
    EXPECT_EQ(logger.LevelCount(0), 7);
    EXPECT_EQ(logger.LevelCount(1), 1);
    EXPECT_EQ(logger.LevelCount(2), 1);
    EXPECT_EQ(logger.LevelCount(3), 1);

    // Equal messages merge when they are neighbours: "other" splits the five into runs of 3 and 2,
    // and a line on its own gets no count.
    logger.CollapseLog(true);
    Step(3);
    const std::string collapsed = debugText->GetText();
    EXPECT_THAT(collapsed, HasSubstr(":  same  <color=#8fd3ffff>×3</color></color>\r\n"));
    EXPECT_THAT(collapsed, HasSubstr(":  same  <color=#8fd3ffff>×2</color></color>\r\n"));
    EXPECT_THAT(collapsed, HasSubstr(":  other</color>"));

    logger.ShowInfo(false);
    Step(3);
    EXPECT_THAT(debugText->GetText(), Not(HasSubstr("same")));
    EXPECT_THAT(debugText->GetText(), Not(HasSubstr("tagged"))) << "custom tags count as info";
    EXPECT_THAT(debugText->GetText(), HasSubstr("warned"));
    Log::Info("hidden live");
    Log::Error("shown live");
    Step();
    EXPECT_THAT(debugText->GetText(), HasSubstr("shown live")) << "the live page follows the filter";
    EXPECT_THAT(debugText->GetText(), Not(HasSubstr("hidden live")));
    logger.ShowError(false);
    logger.ShowException(false);
    logger.ShowWarning(false);
    Step(3);
    EXPECT_EQ(debugText->GetText(), "");
}

TEST_F(ConsoleTest, TheMemoryCapDropsTheOldestPagesFirst) {
    Logger& logger = MakeLogger(false);
    logger._maxLogBytes = 1 << 20;
    size_t most = 0;
    // A message and its stack trace are 406 + 800 = 1206 characters, so 3000 of them come to
    // 3618000, over three times the cap of 1048576 bytes.
    for (int i = 0; i < 3000; ++i) {
        Log::Write(LogType::Warning, fmt::format("{:05} ", i) + std::string(400, 'q'), std::string(800, 's'));
        most = std::max(most, logger.LogBytes());
    }
    EXPECT_LE(most, size_t{1} << 20);
    EXPECT_GT(logger.LogBytes(), (size_t{1} << 20) * 9 / 10) << "near the cap, not far below";
    EXPECT_EQ(logger.CurMsgList().back()->message.substr(0, 5), "02999");
    // Pages go from the front, so the number of the first message left is also how many were
    // dropped: with 02200 in front, 800 would remain.
    const int firstKept = std::stoi(logger.MsgListRoot().front().front()->message.substr(0, 5));
    EXPECT_GT(firstKept, 1000);
    EXPECT_EQ(logger.LevelCount(1), 3000 - firstKept);
    EXPECT_EQ(logger._curPageIndex, static_cast<int>(logger.MsgListRoot().size()) - 1)
        << "still on the last page";
    logger.SearchLog("q");
    EXPECT_EQ(logger.SearchMatchCount(), 3000 - firstKept);

    // A console on an older page keeps showing it while the cap drops pages before it.
    logger._curPageIndex = 20;
    // The sequence number identifies the page, as its index falls when pages before it are
    // dropped.
    const uint64_t shown = logger.MsgListRoot()[20].front()->seq;
    for (int i = 0; i < 30; ++i) Log::Write(LogType::Warning, std::string(400, 'r'), std::string(800, 's'));
    ASSERT_LT(logger._curPageIndex, 20);
    EXPECT_EQ(logger.MsgListRoot()[static_cast<size_t>(logger._curPageIndex)].front()->seq, shown);
    int kept = 0;
    for (const auto& page : logger.MsgListRoot())
        for (const auto& m : page) kept += m->message.find('q') != std::string::npos;
    EXPECT_EQ(logger.SearchMatchCount(), kept) << "matches of dropped pages go with them";
    EXPECT_LE(logger.LogBytes(), size_t{1} << 20);
}

TEST_F(ConsoleTest, CleaningForgetsEveryMessageAndTheSlideButtonMovesTheTagList) {
    Logger& logger = MakeConsole();
    // Leaves pages, a search and a tag filter behind, so that the clean-up has something of each
    // to reset.
    FillPages(2);
    logger.SearchLog("aaa");
    logger.TagDDChange(2);
    logger.CleanDebugInfo();
    EXPECT_EQ(logger.MsgListRoot().size(), 1u);
    EXPECT_TRUE(logger.CurMsgList().empty());
    EXPECT_EQ(logger.LogBytes(), 0u);
    EXPECT_EQ(logger.SearchMatchCount(), 0);
    EXPECT_EQ(logger._curTag, 0);
    EXPECT_EQ(pageText->GetText(), "1/1");
    EXPECT_EQ(debugText->GetText(), "");
    EXPECT_EQ(content->GetSizeDelta().y, 1200);

    logger.TagDDBtnClick();
    EXPECT_EQ(slideText->GetText(), "<<");
    EXPECT_EQ(tagDD->GetTransform().GetAnchoredPosition().x, 135);
    EXPECT_EQ(tagGroup->GetAlpha(), 0.5f);
    // The second click swaps the label, position and alpha over again; they are read without a
    // step, so the change is immediate.
    logger.TagDDBtnClick();
    EXPECT_EQ(slideText->GetText(), ">>");
    EXPECT_EQ(tagDD->GetTransform().GetAnchoredPosition().x, -175);
    EXPECT_EQ(tagGroup->GetAlpha(), 1.0f);
}

TEST(LogSearchTest, FoldingKeepsEveryByteLengthAndLeavesOtherCharactersAlone) {
    struct Case {
        const char* text;
        const char* folded;
    };
    // × lies in the middle of the accented capitals and would turn into ÷ if the range were
    // shifted as a whole. Σ changes its lead byte and keeps two bytes. The last case is a lead
    // byte with nothing after it.
    for (const Case& c :
         {Case{"Socket CLOSED", "socket closed"}, Case{"ÀÉÞ×ß", "àéþ×ß"}, Case{"ΑΣΩ", "ασω"},
          Case{"ПРИВЕТ Я", "привет я"}, Case{"断线重连 OK", "断线重连 ok"}, Case{"\xC3", "\xC3"}}) {
        // Equal lengths mean a match found in the folded text stands at the same bytes in the
        // original.
        EXPECT_EQ(FoldCase(c.text), c.folded) << c.text;
        EXPECT_EQ(FoldCase(c.text).size(), std::string(c.text).size());
    }
    LogSearchPage page;
    for (const char* m : {"alpha beta", "gamma", "beta beta", "", "delta"}) page.Add(FoldCase(m));
    std::vector<size_t> hits;
    page.ForEachMatch("beta", [&](size_t i) { hits.push_back(i); });
    EXPECT_THAT(hits, ElementsAre(0u, 2u)) << "each message once";
    hits.clear();
    // "agam" would appear if the messages were simply joined: "alpha beta" ends in a and "gamma"
    // follows.
    page.ForEachMatch("agam", [&](size_t i) { hits.push_back(i); });
    EXPECT_TRUE(hits.empty()) << "no match across two messages";
}

TEST_F(ConsoleTest, ControlsCallTheLoggerByNameAndAWrongNameIsReported) {
    Logger& logger = MakeConsole();
    SceneObject& stack = engine->CreateObject("StackToggle");
    Toggle& toggle = stack.AddComponent<Toggle>();
    ControlCall& call = stack.AddComponent<ControlCall>();
    call._target = Handle<Component>(&logger);
    // The method is a plain string, so a misspelt name compiles and shows up as a warning when the
    // control is used.
    call._method = "ShowStackTrace";
    SceneObject& wrong = engine->CreateObject("Wrong");
    Button& button = wrong.AddComponent<Button>();
    ControlCall& misspelt = wrong.AddComponent<ControlCall>();
    misspelt._target = Handle<Component>(&logger);
    misspelt._method = "PageUpp";
    Step();
    toggle.SetIsOn(true);
    EXPECT_TRUE(logger._showStackTrace);
    LogCapture capture;
    button.Press();
    ASSERT_EQ(capture.Of(LogType::Warning).size(), 1u);
    EXPECT_THAT(capture.Of(LogType::Warning)[0], HasSubstr("ControlCall on Wrong: Logger.PageUpp"));
}

}  // namespace cs::test
