/*
 * Checks InputScript, which reads a JSON list of input events and replays them frame by frame.
 * Feed(frame) hands over the events due by that frame, and the following Step() lets the UI act on
 * them, so the replay tests feed before they step. Failures() counts events whose object path
 * finds nothing, and Unfed() those still waiting. The parse tests need no engine; the others run
 * on the UI fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/InputScript.h"
#include "engine/ui/UiFixture.h"

namespace cs::test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {
// A script that does not parse is reported as a test failure and replaced by an empty one, so the
// caller goes on without reading an empty optional.
InputScript Script(const std::string& json) {
    std::string error;
    std::optional<InputScript> script = InputScript::Parse(json, &error);
    EXPECT_TRUE(script.has_value()) << error;
    return script ? std::move(*script) : InputScript();
}
}  // namespace

TEST(InputScriptParseTest, MalformedFilesAreRefusedNamingTheEventAndField) {
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit frame number, and is refused
    // as out of range like 0 and -3. The byte 0xff cannot occur in UTF-8, so that text is not
    // valid JSON. In the last row the first event is good and the second is not, which shows that
    // the message counts events from 0 and names the one at fault.
    struct Case {
        std::string json;
        // A part of the expected message, so the wording around it is free to change.
        const char* says;
    } cases[] = {
        {"", "not valid JSON"},
        {"[{\"frame\": 1, \"type\": \"click\", \"x\": 1, \"y\": 2}", "not valid JSON"},
        {"[\"\xff\"]", "not valid JSON"},
        {"{\"frame\": 1}", "a JSON list"},
        {"[1]", "event 0: not an object"},
        {"[{\"type\": \"click\", \"x\": 1, \"y\": 2}]", "event 0: \"frame\" must be an integer"},
        {"[{\"frame\": 1.5, \"type\": \"click\", \"x\": 1, \"y\": 2}]", "\"frame\" must be an integer"},
        {"[{\"frame\": 0, \"type\": \"click\", \"x\": 1, \"y\": 2}]", "\"frame\" must be 1 to"},
        {"[{\"frame\": -3, \"type\": \"click\", \"x\": 1, \"y\": 2}]", "\"frame\" must be 1 to"},
        {"[{\"frame\": 18446744073709551615, \"type\": \"up\", \"x\": 1, \"y\": 2}]",
         "\"frame\" must be 1 to"},
        {"[{\"frame\": 1, \"type\": \"tap\", \"x\": 1, \"y\": 2}]", "unknown \"type\" \"tap\""},
        {"[{\"frame\": 1, \"type\": 4}]", "\"type\" must be a string"},
        {"[{\"frame\": 1, \"type\": \"down\"}]", "either \"x\" and \"y\" or \"path\""},
        {"[{\"frame\": 1, \"type\": \"down\", \"x\": 1, \"path\": \"A\"}]",
         "either \"x\" and \"y\" or \"path\""},
        {"[{\"frame\": 1, \"type\": \"down\", \"x\": 1}]", "\"y\" must be a number"},
        {"[{\"frame\": 1, \"type\": \"down\", \"x\": \"1\", \"y\": 2}]", "\"x\" must be a number"},
        {"[{\"frame\": 1, \"type\": \"down\", \"x\": 1e300, \"y\": 2}]", "\"x\" must be a number from"},
        {"[{\"frame\": 1, \"type\": \"down\", \"path\": \"\"}]", "\"path\" must be a non-empty string"},
        {"[{\"frame\": 1, \"type\": \"click\", \"x\": 1, \"y\": 2, \"button\": 2}]",
         "unexpected field \"button\""},
        {"[{\"frame\": 1, \"type\": \"text\", \"text\": \"\"}]", "\"text\" must be a non-empty string"},
        {"[{\"frame\": 1, \"type\": \"text\", \"text\": \"a\", \"x\": 1}]", "unexpected field \"x\""},
        {"[{\"frame\": 1, \"type\": \"key\", \"key\": \"f1\"}]", "\"key\" must be"},
        {"[{\"frame\": 1, \"type\": \"key\"}]", "\"key\" must be"},
        {"[{\"frame\": 2, \"type\": \"key\", \"key\": \"escape\"}, {\"frame\": 1}]", "event 1: \"type\""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(InputScript::Parse(c.json, &error).has_value()) << c.json;
        EXPECT_THAT(error, HasSubstr(c.says)) << c.json;
    }
    std::string many = "[";
    // The `<=` makes one event more than the limit. A comma goes before every event but the first,
    // and the closing bracket is added below, so the list is valid JSON and only its length can be
    // refused.
    for (size_t i = 0; i <= InputScript::kMaxEvents; ++i)
        many += std::string(i ? "," : "") + "{\"frame\": 1, \"type\": \"key\", \"key\": \"return\"}";
    std::string error;
    EXPECT_FALSE(InputScript::Parse(many + "]", &error).has_value());
    EXPECT_THAT(error, HasSubstr("more than"));
    EXPECT_FALSE(InputScript::Load("/nonexistent/input.json", &error).has_value());
    EXPECT_THAT(error, HasSubstr("cannot open"));
}

TEST(InputScriptParseTest, EventsAreOrderedByFrameKeepingFileOrderWithinOne) {
    // The frames in file order are 3, 1, 3, 1. Sorting by frame without disturbing equal ones
    // gives the file indices 1, 3 and then 0, 2. An order that broke ties differently could run a
    // backspace before the text it should delete.
    const InputScript script = Script(R"([
        {"frame": 3, "type": "key", "key": "return"},
        {"frame": 1, "type": "text", "text": "a"},
        {"frame": 3, "type": "key", "key": "backspace"},
        {"frame": 1, "type": "move", "x": 5, "y": 6}])");
    std::vector<size_t> order;
    for (const auto& e : script.Events()) order.push_back(e.index);
    EXPECT_THAT(order, ElementsAre(1, 3, 0, 2));
}

class InputScriptTest : public UiTest {};

TEST_F(InputScriptTest, PointsAndObjectPathsClickWhereTheyMean) {
    int clicks = 0;
    SceneObject& o = Panel("Ok", 100, 600, 200, 50);  // UI y 600..650: 70..120 from the top
    o.AddComponent<Button>().OnClick().AddListener([&clicks] { ++clicks; });
    // On a screen 720 high, y = 100 from the top is UI y 620, inside the button. y = 620 from the
    // top is UI y 100, far below it, so the second click misses.
    InputScript script = Script(R"([
        {"frame": 1, "type": "click", "x": 150, "y": 100},
        {"frame": 2, "type": "click", "x": 150, "y": 620},
        {"frame": 3, "type": "click", "path": "Canvas/Ok"},
        {"frame": 4, "type": "down", "path": "Canvas/Ok"},
        {"frame": 5, "type": "up", "path": "Canvas/Ok"},
        {"frame": 6, "type": "click", "path": "Canvas/Missing"}])");
    std::vector<int> clicksAfter;
    for (int64_t frame = 1; frame <= 6; ++frame) {
        // The events are queued before the frame runs, so each takes effect in the frame it names.
        script.Feed(frame);
        Step();
        clicksAfter.push_back(clicks);
        // Frame 4 only presses; the button shows this state until the release in frame 5 completes
        // the click.
        if (frame == 4) {
            EXPECT_EQ(o.GetComponent<Button>()->GetState(), Selectable::State::Pressed);
        }
    }
    EXPECT_THAT(clicksAfter, ElementsAre(1, 1, 2, 2, 3, 3))
        << "a point counts from the top-left corner; a path clicks its object's centre";
    EXPECT_EQ(script.Failures(), 1u) << "the missing object";
    // An event whose object is missing is used up all the same and is not kept for a later try.
    EXPECT_EQ(script.Unfed(), 0u);
    // The button starts at (100, 600) and is 200 x 50, so its centre is (200, 625). The failed
    // event of frame 6 left the pointer there.
    EXPECT_EQ(input().MousePosition(), (Vector2{200, 625})) << "the centre of the button";
}

TEST_F(InputScriptTest, TextKeysAndTheBackKeyReachTheirTargets) {
    SceneObject& o = Panel("Name", 100, 100, 300, 50);
    auto& field = o.AddComponent<InputField>();
    std::vector<std::string> ends;
    field.OnEndEdit().AddListener([&](const std::string& s) { ends.push_back(s); });
    std::vector<int64_t> backs;
    // The listeners note the engine's own frame count, which ties the script's frame numbers to
    // the frames in which the keys arrive.
    const int listener = input().AddBackListener([&] { backs.push_back(engine->GetTime().frameCount); });
    std::vector<int64_t> shortcuts;
    const int shortcut = input().AddShortcutListener(
        ShortcutKey::BackQuote, [&] { shortcuts.push_back(engine->GetTime().frameCount); });
    InputScript script = Script(R"([
        {"frame": 1, "type": "click", "path": "Canvas/Name"},
        {"frame": 2, "type": "text", "text": "ab\u4f60"},
        {"frame": 2, "type": "key", "key": "backspace"},
        {"frame": 3, "type": "key", "key": "return"},
        {"frame": 4, "type": "key", "key": "backquote"},
        {"frame": 5, "type": "key", "key": "escape"}])");
    std::vector<bool> backPressed;
    // One frame more than the script has, to see BackPressed() fall back to false.
    for (int64_t frame = 1; frame <= 6; ++frame) {
        script.Feed(frame);
        Step();
        backPressed.push_back(input().BackPressed());
    }
    // The listeners refer to local vectors, so they are removed before those go out of scope.
    input().RemoveBackListener(listener);
    input().RemoveShortcutListener(shortcut);
    EXPECT_EQ(field.GetText(), "ab");
    EXPECT_THAT(shortcuts, ElementsAre(4)) << "the back-quote is the console's shortcut, not text";
    EXPECT_THAT(ends, ElementsAre("ab")) << "return submits the field";
    EXPECT_THAT(backs, ElementsAre(5)) << "applied at the start of the fifth frame";
    EXPECT_THAT(backPressed, ElementsAre(false, false, false, false, true, false)) << "for that frame only";
    input().Back();
    Step();
    EXPECT_THAT(backs, ElementsAre(5)) << "a removed listener hears nothing";
}

TEST_F(InputScriptTest, EventsOfFramesAlreadyPassedAreFedLateAndOnce) {
    int clicks = 0;
    // The button covers the whole 1280 x 720 screen, so a fed click cannot miss and the count
    // depends on the feeding alone.
    Panel("Ok", 0, 0, 1280, 720).AddComponent<Button>().OnClick().AddListener([&clicks] { ++clicks; });
    InputScript script = Script(R"([{"frame": 2, "type": "click", "x": 10, "y": 10},
                                   {"frame": 9, "type": "click", "x": 10, "y": 10}])");
    script.Feed(1);
    EXPECT_EQ(script.Unfed(), 2u);
    // Frame 2 has been skipped, so its event is due now. The repeated call must not feed it again,
    // and the event of frame 9 keeps waiting.
    script.Feed(5);
    script.Feed(5);
    Step();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(script.Unfed(), 1u);
}

}  // namespace cs::test
