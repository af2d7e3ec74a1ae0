/*
 * Runs the client binary without a display, feeds it scripted input from JSON files and judges the
 * run by its exit code, its output and the screenshot it leaves. The fixture writes the controls
 * package before a test body starts; a test then writes an input file, takes a shot at a given
 * frame and reads pixels back from the PNG. Runs within a test share one temporary directory, so
 * shots that are compared need names of their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/render/ControlsPackage.h"
#include "engine/ui/InputScript.h"

namespace cs::test {

using ::testing::HasSubstr;
using Rgb = std::array<int, 3>;

namespace {
// The client without a display on the controls package, 640 x 360; exit code and all output.
class ClientInputTest : public ::testing::Test {
protected:
    ClientInputTest() { WriteControlsPackage(dir.Path() / "package"); }

    std::pair<int, std::string> Run(const std::string& args) {
        // Error output is merged in by 2>&1, since the tests search one string for messages.
        return RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(CARDSALON_CLIENT_BIN) +
                          " --data-dir " + (dir.Path() / "data").string() + " --package-dir " +
                          (dir.Path() / "package").string() + " --size 640x360 " + args + " 2>&1");
    }
    std::string Input(const std::string& name, const std::string& json) {
        const auto path = dir.Path() / name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the client opens it.
        std::ofstream(path) << json;
        return path.string();
    }
    // Frame `frames` of a run with `input` (none when empty) as PNG bytes.
    std::string Shot(const std::string& name, int frames, const std::string& input = {}) {
        const auto shot = dir.Path() / name;
        auto [code, out] = Run("--frames " + std::to_string(frames) + " --screenshot " + shot.string() +
                               (input.empty() ? "" : " --input " + input));
        // ASSERT macros need a function returning void, so a failed run is reported here and the
        // caller goes on.
        EXPECT_EQ(code, 0) << out;
        return FileBytes(shot);
    }
    std::shared_ptr<Picture> Decoded(const std::string& name) { return DecodePng(dir.Path() / name); }

    TempDir dir;
};
}  // namespace

TEST_F(ClientInputTest, AClickByObjectPathPressesTheButtonAsTheMouseWould) {
    Shot("still.png", 3);
    Shot("down.png", 3, Input("down.json", R"([{"frame": 2, "type": "down", "path": "Canvas/Ok"}])"));
    Shot("click.png", 3, Input("click.json", R"([{"frame": 2, "type": "click", "path": "Canvas/Ok"}])"));
    // The button spans x 40..240 and y 40..120, so this point is five pixels inside its lower-left
    // corner. Counted from the bottom, y = 115 would be 245 from the top and miss it.
    Shot("point.png", 3, Input("point.json", R"([{"frame": 2, "type": "down", "x": 45, "y": 115}])"));
    Shot("beside.png", 3, Input("beside.json", R"([{"frame": 2, "type": "down", "x": 35, "y": 115}])"));
    struct Case {
        const char* shot;
        Rgb centre;
        const char* why;
    } cases[] = {
        {"still.png", {0, 0, 255}, "the button's own colour"},
        {"down.png", {255, 0, 0}, "held down: its pressed colour"},
        {"click.png", {0, 0, 255}, "pressed and released: no longer pressed"},
        {"point.png", {255, 0, 0}, "a screen point counts from the top-left corner"},
        {"beside.png", {0, 0, 255}, "a point just beside the button"},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<Picture> frame = Decoded(c.shot);
        ASSERT_NE(frame, nullptr) << c.shot;
        EXPECT_EQ(PixelAt(*frame, 140, 80), c.centre) << c.shot << ": " << c.why;
        EXPECT_EQ(PixelAt(*frame, 20, 20), (Rgb{51, 51, 51})) << c.shot << ": the background";
    }
}

TEST_F(ClientInputTest, ReplayingAnInputFileTwiceGivesByteIdenticalFrames) {
    const std::string input = Input("typing.json", R"([
        {"frame": 2, "type": "click", "path": "Canvas/Name"},
        {"frame": 3, "type": "text", "text": "\u4f60\u597d guest"},
        {"frame": 4, "type": "key", "key": "backspace"},
        {"frame": 5, "type": "move", "x": 100, "y": 200},
        {"frame": 6, "type": "down", "path": "Canvas/Ok"}])");
    const std::string first = Shot("first.png", 8, input);
    const std::string second = Shot("second.png", 8, input);
    // Two shots that were never written would both read as empty and compare equal.
    ASSERT_FALSE(first.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole PNGs.
    EXPECT_TRUE(first == second) << "the same input, the same frame";
    EXPECT_FALSE(first == Shot("none.png", 8)) << "the input changed the frame";
    const std::shared_ptr<Picture> frame = Decoded("first.png");
    ASSERT_NE(frame, nullptr);
    EXPECT_GT(BrightIn(*frame, 300, 40, 600, 100), 100) << "the typed text in the field";
    EXPECT_EQ(BrightIn(*Decoded("none.png"), 300, 40, 600, 100), 0);
    EXPECT_EQ(PixelAt(*frame, 140, 80), (Rgb{255, 0, 0})) << "the button held down";
}

TEST_F(ClientInputTest, AMalformedInputFileFailsBeforeAnythingRuns) {
    // The file of blanks is one byte over the limit and no valid JSON either, so its message shows
    // that the size is checked first.
    struct Case {
        std::string file;
        const char* says;
    } cases[] = {
        {(dir.Path() / "absent.json").string(), "cannot open"},
        {Input("broken.json", "[{\"frame\": 1,"), "not valid JSON"},
        {Input("object.json", "{}"), "expected a JSON list"},
        {Input("badkey.json", R"([{"frame": 1, "type": "key", "key": "home"}])"), "event 0: \"key\" must be"},
        {Input("big.json", std::string(InputScript::kMaxFileBytes + 1, ' ')), "larger than"},
    };
    // The runs below share this path, so the one that does write it has to come last.
    const auto shot = dir.Path() / "never.png";
    for (const Case& c : cases) {
        auto [code, out] = Run("--frames 3 --screenshot " + shot.string() + " --input " + c.file);
        EXPECT_EQ(code, 2) << c.file << "\n" << out;
        EXPECT_THAT(out, HasSubstr("--input " + c.file + ": " + c.says));
        EXPECT_FALSE(std::filesystem::exists(shot)) << "nothing ran for " << c.file;
    }
    // A sound file whose object is missing runs, and the run says so.
    auto [code, out] =
        Run("--frames 3 --screenshot " + shot.string() + " --input " +
            Input("missing.json", R"([{"frame": 2, "type": "click", "path": "Canvas/Gone"}])"));
    // Exit code 1 marks a run that went through with an event unplaced, against 2 for a refused
    // file.
    EXPECT_EQ(code, 1) << out;
    EXPECT_THAT(out, HasSubstr("no active object Canvas/Gone"));
    EXPECT_THAT(out, HasSubstr("1 of its events found no object"));
    EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace cs::test
