/*
 * Logs through the engine and checks what the logger makes of it: how messages are cut, tagged and
 * split into pages, and what the console's labels then show. The tests call MakeLogger() first,
 * because messages reach the lists through that logger, then compare the stored pages with the
 * text and sizes of the labels. Tests that need a new logger per round discard the old engine
 * first, since a second logger beside the first does not stay.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diagnostics/LL.h"
#include "diagnostics/Logger.h"
#include "diagnostics/LoggerFixture.h"
#include "engine/Log.h"

namespace cs::test {

using ::testing::ElementsAre;

namespace {
// Comes on top of the 2000 characters kept, not out of them, and starts on a line of its own.
constexpr const char* kNotice = "\r\n<color=#ffff66ff>...日志消息长度超过2000，日志被截断...</color>";

// Repeats whole strings, since one character here may be three bytes.
std::string Repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}
}  // namespace

TEST_F(LoggerTest, LongMessagesKeepTheirFirst2000CharactersAndTheNotice) {
    Logger& logger = MakeLogger();
    struct Case {
        std::string unit;  // one character, ASCII or three UTF-8 bytes
    };
    // A cut by bytes would keep 666 of the three-byte characters and break the next one: 2000 = 3
    // * 666 + 2.
    for (const Case& c : {Case{"x"}, Case{"字"}}) {
        Log::Info(Repeat(c.unit, 2500));
        EXPECT_EQ(logger.CurMsgList().back()->message, Repeat(c.unit, 2000) + kNotice) << c.unit;
        Log::Info(Repeat(c.unit, 2000));
        EXPECT_EQ(logger.CurMsgList().back()->message, Repeat(c.unit, 2000)) << "2000 is kept whole";
    }
}

TEST_F(LoggerTest, EngineLogTypesGetTheirTagAndColour) {
    Logger& logger = MakeLogger();
    Log::Write(LogType::Error, "e", "at E");
    Log::Assert("a");
    Log::Warning("w");
    Log::Info("l");
    Log::Exception("x", "at X");
    std::vector<std::string> got;
    for (const auto& m : logger.CurMsgList())
        got.push_back(fmt::format("{} {} {} [{}] {}", m->message, m->tag, m->colorStr, m->stackTrace,
                                  m->TimeText().size()));
    // An assert shares tag 1 with plain messages but has no colour, hence the two spaces in its
    // entry. The final 19 is the length of the time text, whose content changes from run to run.
    EXPECT_THAT(got, ElementsAre("e 3 ff6666ff [at E] 19", "a 1  [] 19", "w 2 ffff66ff [] 19",
                                 "l 1 ffffffff [] 19", "x 4 ff0000ff [at X] 19"));
    const auto& last = *logger.CurMsgList().back();
    EXPECT_THAT(logger.CurPageTxtCache(),
                ::testing::EndsWith("<color=#ff0000ff>" + last.TimeText() + ":  x</color>\r\n"));
    EXPECT_EQ(debugText->GetText(), logger.CurPageTxtCache()) << "the console on the last page shows it live";
}

// Lines of a 100-character message are 149 characters: 14 fill a page past 2000.
TEST_F(LoggerTest, WithoutStackTracesAPageEndsOnceItsTextPasses2000Characters) {
    Logger& logger = MakeLogger();
    for (int i = 0; i < 14; ++i) Log::Info(std::string(100, 'a'));
    EXPECT_EQ(logger.MsgListRoot().size(), 1u);
    // 17 for the opening colour tag, 19 for the time, 3 for ":  ", 100 for the message, 8 for the
    // closing tag and 2 for the line end make 149. Thirteen lines are 1937 characters and the
    // fourteenth takes the page to 2086.
    EXPECT_EQ(logger.CurPageTxtCache().size(), 14u * 149u);
    EXPECT_EQ(pageText->GetText(), "1/1");
    EXPECT_GT(debugText->GetTransform().GetSizeDelta().y, 100) << "the label grows to its text";

    // A full page is closed by the message after it, which is why 14 messages still showed one
    // page.
    Log::Info("next");
    ASSERT_EQ(logger.MsgListRoot().size(), 2u);
    EXPECT_EQ(logger.MsgListRoot()[0].size(), 14u);
    EXPECT_EQ(logger.CurMsgList().size(), 1u);
    EXPECT_EQ(logger._curPageIndex, 1);
    EXPECT_EQ(pageText->GetText(), "2/2");
    EXPECT_THAT(debugText->GetText(), ::testing::EndsWith(":  next</color>\r\n"));
    EXPECT_EQ(debugText->GetText(), logger.CurPageTxtCache());
    EXPECT_EQ(debugText->GetTransform().GetSizeDelta().y, 1200) << "a new page resets the label";
    EXPECT_EQ(content->GetSizeDelta().y, 1200);
    EXPECT_EQ(content->GetAnchoredPosition().y, 600) << "scrolled to the bottom: 1200 - 600";
}

TEST_F(LoggerTest, WithStackTracesAPageHolds20MessagesAndAnOlderPageStaysShown) {
    Logger& logger = MakeLogger();
    logger._showStackTrace = true;
    for (int i = 0; i < 20; ++i) Log::Write(LogType::Log, std::string(300, 'b'), "at B()");
    EXPECT_EQ(logger.MsgListRoot().size(), 1u) << "the length does not matter while stack traces show";
    EXPECT_THAT(logger.CurPageTxtCache(),
                ::testing::EndsWith(std::string(300, 'b') + "\r\nat B()</color>\r\n"));
    for (int i = 0; i < 21; ++i) Log::Info("c");
    ASSERT_EQ(logger.MsgListRoot().size(), 3u);
    EXPECT_EQ(logger.MsgListRoot()[1].size(), 20u);
    EXPECT_EQ(pageText->GetText(), "3/3");

    logger._curPageIndex = 0;
    const std::string shown = debugText->GetText();
    // Page 3 has room for 19 of these and the other 6 open page 4; neither may move the console
    // off page 1.
    for (int i = 0; i < 25; ++i) Log::Info("d");
    EXPECT_EQ(logger.MsgListRoot().size(), 4u);
    EXPECT_EQ(logger._curPageIndex, 0);
    EXPECT_EQ(debugText->GetText(), shown);
    EXPECT_EQ(pageText->GetText(), "1/4");
}

// Every 2000-character message fills a page, so message n (from 0) opens page n + 1.
TEST_F(LoggerTest, OpeningPage2001DropsTheOldestPage) {
    struct Case {
        const char* name;
        int shownBefore;  // -1: the last page
        int shownAfter;
        const char* shownMessage;  // first message of the page shown afterwards
        const char* counter;
    };
    // Dropping the first page moves the others down by one, so index 4 becomes 3 and page i then
    // starts with message i + 1. Index 0 stays 0, where the next page now stands.
    for (const Case& c :
         {Case{"last page", -1, 1999, "2000", "2000/2000"}, Case{"older page", 4, 3, "0004", "4/2000"},
          Case{"the page dropped", 0, 0, "0001", "1/2000"}}) {
        SCOPED_TRACE(c.name);
        // The old engine goes before the new one is built; a plain assignment would have both
        // alive for a moment.
        engine.reset();
        engine = std::make_unique<Engine>();
        Logger& logger = MakeLogger(false);
        // 4 digits and 1996 letters are exactly 2000 characters, the longest message that is kept
        // uncut.
        auto message = [](int i) { return fmt::format("{:04}", i) + std::string(1996, 'm'); };
        for (int i = 0; i < 2000; ++i) Log::Info(message(i));
        ASSERT_EQ(logger.MsgListRoot().size(), 2000u);
        if (c.shownBefore >= 0) logger._curPageIndex = c.shownBefore;
        Log::Info(message(2000));
        ASSERT_EQ(logger.MsgListRoot().size(), 2000u);
        EXPECT_EQ(logger.MsgListRoot().front().front()->message, message(1));
        EXPECT_EQ(logger.CurMsgList().front()->message, message(2000));
        ASSERT_EQ(logger._curPageIndex, c.shownAfter);
        EXPECT_EQ(logger.MsgListRoot()[static_cast<size_t>(c.shownAfter)].front()->message.substr(0, 4),
                  c.shownMessage);
        EXPECT_EQ(pageText->GetText(), c.counter);
    }
}

// The five built-in options take positions 0 to 4, so "Net" becomes 5 and "Db" 6. A known name
// keeps its position while each message keeps the colour it was logged with; with a built-in tag
// the name and colour passed are ignored.
TEST_F(LoggerTest, CustomTagNamesTakeTheNextDropDownPositionOnce) {
    Logger& logger = MakeLogger();
    LL::Log("first", LoggerTag::Custom, "Net", "00ff00ff");
    LL::Log("second", LoggerTag::Custom, "Net", "112233ff");
    LL::Log("third", LoggerTag::Custom, "Db", "");
    LL::Log("built in", LoggerTag::Error, "Net", "00ff00ff");
    EXPECT_THAT(tagDD->GetOptions(), ElementsAre("All", "Log", "Warning", "Error", "Exception", "Net", "Db"));
    std::vector<std::string> got;
    for (const auto& m : logger.CurMsgList())
        got.push_back(fmt::format("{} {} {} [{}]", m->message, m->tag, m->colorStr, m->stackTrace));
    EXPECT_THAT(got, ElementsAre("first 5 00ff00ff []", "second 5 112233ff []", "third 6  []",
                                 "built in 3 ff6666ff []"));
}

TEST_F(LoggerTest, ASecondLoggerGoesAndEachMessageIsCapturedOnce) {
    Logger& first = MakeLogger();
    SceneObject& other = engine->CreateObject("Other");
    other.AddComponent<Logger>();
    Step();
    EXPECT_EQ(Logger::Ins(), &first);
    EXPECT_EQ(engine->FindObjectOfType<Logger>(true), &first);
    const size_t before = first.CurMsgList().size();
    Log::Info("once");
    EXPECT_EQ(first.CurMsgList().size(), before + 1);
    EXPECT_EQ(Logger::_pathURL, dataDir + "/");

    engine->DestroyImmediate(&first.GetSceneObject());
    EXPECT_EQ(Logger::Ins(), nullptr);
    Log::Info("after the logger");  // must not reach the destroyed logger
    LL::Log("no logger", LoggerTag::Custom, "Net", "");
}

// A closed console is not laid out line by line: its label takes the text
// but is fitted only when shown, and then to the same sizes as a console that
// was open all along. Ten lines grow the first page's label; twenty open a
// second page, whose label starts at its fixed height.
TEST_F(LoggerTest, AClosedConsoleIsFittedWhenShownToTheSameSizes) {
    // Floats are compared exactly: both consoles hold the same lines, so their sizes must not
    // differ at all.
    struct Shown {
        float label, content, scroll;
        std::string text;
        bool operator==(const Shown&) const = default;
    };
    for (int lines : {10, 20}) {
        SCOPED_TRACE(lines);
        Shown open{}, closed{};
        for (bool hidden : {false, true}) {
            engine.reset();
            engine = std::make_unique<Engine>();
            MakeLogger();
            SceneObject& panel = content->GetSceneObject();
            // Hidden before the first message, so no line is fitted on arrival.
            if (hidden) panel.SetActive(false);
            for (int i = 0; i < lines; ++i) Log::Info(std::string(100, 'a'));
            Step();
            if (hidden) {
                EXPECT_EQ(debugText->GetText(), Logger::Ins()->CurPageTxtCache())
                    << "the text is kept current";
                // Ten lines leave the label at its starting height of 100; with twenty the 15th
                // opens a page, which sets 1200 without fitting.
                EXPECT_EQ(debugText->GetTransform().GetSizeDelta().y, lines > 14 ? 1200 : 100)
                    << "not fitted";
                panel.SetActive(true);
                Step();
            }
            Shown& shown = hidden ? closed : open;
            shown.label = debugText->GetTransform().GetSizeDelta().y;
            shown.content = content->GetSizeDelta().y;
            shown.scroll = content->GetAnchoredPosition().y;
            shown.text = debugText->GetText();
        }
        // In the ten-line case this rules out two labels that compare equal because neither was
        // fitted.
        EXPECT_GT(open.label, 100);
        EXPECT_TRUE(closed == open) << closed.label << " " << closed.content << " " << closed.scroll << " / "
                                    << open.label << " " << open.content << " " << open.scroll;
    }
}

}  // namespace cs::test
