// The sample content's screens as the client draws them headless at 1280 x 720: a scene of a
// content bundle is laid out as an application package (its scene file under scenes/, its
// pictures under resources/, where the scene's "$asset"s find them) and run for a few frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/render/ControlsPackage.h"
#include "tools/pack/PackFixture.h"

namespace cs::test {
namespace {

using Rgb = std::array<int, 3>;

// A rectangle of the screen in pixels from the top-left corner.
struct Box {
    int x0, y0, x1, y1;
    bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

class SampleScreensTest : public ::testing::Test {
protected:
    // The package of `scene` from the bundle folder content/lobby/panels/<bundle>.
    fs::path Package(const std::string& bundle, const std::string& scene) {
        const fs::path source = SampleContent() / "lobby/panels" / bundle;
        const fs::path package = dir.Path() / bundle;
        if (fs::exists(package)) return package;
        fs::create_directories(package / "scenes");
        fs::create_directories(package / "resources");
        fs::copy_file(source / "scenes" / (scene + ".json"), package / "scenes" / (scene + ".json"));
        for (const auto& entry : fs::directory_iterator(source / "assets"))
            if (entry.path().extension() == ".png")
                fs::copy_file(entry.path(), package / "resources" / entry.path().filename());
        std::ofstream(package / "package.json") << R"({"name": "Sample", "scenes": [")" << scene << R"("]})";
        return package;
    }
    // Frame 3 of the scene, with the extra client arguments.
    std::shared_ptr<Picture> Shot(const fs::path& package, const std::string& scene, const std::string& args) {
        const fs::path shot = dir.Path() / ("shot" + std::to_string(++shots) + ".png");
        auto [code, out] = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(CARDSALON_CLIENT_BIN) +
                                      " --data-dir '" + (dir.Path() / "data").string() + "' --package-dir '" +
                                      package.string() + "' --scene " + scene +
                                      " --size 1280x720 --frames 3 --screenshot '" + shot.string() + "' " + args +
                                      " 2>&1");
        EXPECT_EQ(code, 0) << out;
        EXPECT_THAT(out, ::testing::Not(::testing::HasSubstr("unresolved asset"))) << out;
        std::shared_ptr<Picture> frame = DecodePng(shot);
        EXPECT_NE(frame, nullptr) << out;
        return frame;
    }
    std::string Input(const std::string& json) {
        const fs::path path = dir.Path() / ("input" + std::to_string(++shots) + ".json");
        std::ofstream(path) << json;
        return path.string();
    }

    TempDir dir;
    int shots = 0;
};

// The guest button (360 x 72 at x 460, y 330) draws its picture nine-sliced: its 36 px side
// borders unscaled, at the picture's own height. Held down, the button's pressed tint (0.78
// grey) darkens the same pixels.
TEST_F(SampleScreensTest, TheGuestButtonShowsItsPictureAndDarkensWhilePressed) {
    const fs::path package = Package("login", "Login");
    const std::shared_ptr<Picture> still = Shot(package, "Login", "");
    const std::shared_ptr<Picture> down = Shot(
        package, "Login",
        "--input " + Input(R"([{"frame": 2, "type": "down", "path": "Canvas/LoginPanel/GuestButton"}])"));
    const std::shared_ptr<Picture> picture = DecodePng(package / "resources/btn-gold.png");
    ASSERT_TRUE(still && down && picture);
    ASSERT_EQ(picture->Height(), 72) << "drawn at its own height, so rows map one to one";

    const Box button{460, 330, 820, 402};
    constexpr int kBorder = 36;
    int compared = 0;
    for (int y = 0; y < picture->Height(); ++y)
        for (int px = 0; px < picture->Width(); ++px) {
            if (px >= kBorder && px < picture->Width() - kBorder) continue;  // the stretched middle
            if (picture->Pixels()[(static_cast<size_t>(y) * picture->Width() + px) * 4 + 3] != 255) continue;
            const int x = px < kBorder ? button.x0 + px : button.x1 - (picture->Width() - px);
            const Rgb expected = PixelAt(*picture, px, y);
            const Rgb normal = PixelAt(*still, x, button.y0 + y);
            const Rgb pressed = PixelAt(*down, x, button.y0 + y);
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(normal[c], expected[c], 1) << "picture pixel " << px << "," << y;
                ASSERT_NEAR(pressed[c], expected[c] * 199 / 255, 2) << "picture pixel " << px << "," << y;
            }
            ++compared;
        }
    EXPECT_GT(compared, 3000) << "the opaque pixels of both side borders";
}

// A Chinese text inks its own rectangle and nothing around it: the frame with the text and the
// frame with the text emptied differ inside the rectangle only.
TEST_F(SampleScreensTest, AChineseTextInksItsRectangleAndNothingOutside) {
    struct Case {
        std::string bundle, scene, text;
        std::string content;  // set on the text; empty: the scene's own
        Box box;
    } cases[] = {
        {"login", "Login", "Canvas/LoginPanel/GuestButton/Label", "", {460, 330, 820, 402}},
        {"login", "Login", "Canvas/LoginPanel/AgreementLabel", "", {494, 610, 666, 650}},
        {"gamemain", "GameMain", "Canvas/Profile/NameText", "玩家一号", {114, 12, 554, 52}},
        {"gamemain", "GameMain", "Canvas/Profile/CoinsText", "金币: 100000", {738, 24, 908, 68}},
        {"gamemain", "GameMain", "Canvas/GameList/Game101/Name", "", {646, 232, 826, 288}},
    };
    for (const Case& c : cases) {
        const fs::path package = Package(c.bundle, c.scene);
        const std::string target = c.text + "/Text._text=";
        const std::shared_ptr<Picture> with =
            Shot(package, c.scene, c.content.empty() ? "" : "--set '" + target + c.content + "'");
        const std::shared_ptr<Picture> without = Shot(package, c.scene, "--set '" + target + "\"\"'");
        ASSERT_TRUE(with && without) << c.text;
        int inside = 0, outside = 0;
        for (int y = 0; y < with->Height(); ++y)
            for (int x = 0; x < with->Width(); ++x)
                if (PixelAt(*with, x, y) != PixelAt(*without, x, y)) ++(c.box.Holds(x, y) ? inside : outside);
        EXPECT_GT(inside, 200) << c.text << ": its ink";
        EXPECT_EQ(outside, 0) << c.text << ": ink outside its rectangle";
    }
}

// Every picture a sample scene or template names is a file of its own bundle (or, for the
// package's scenes, of package/resources) that decodes: nothing shows the placeholder, also where
// no test draws it (the sub-game, the panels).
TEST_F(SampleScreensTest, EveryPictureTheSampleNamesIsInItsBundleAndDecodes) {
    const fs::path package = fs::path(CARDSALON_TEST_DIR).parent_path() / "package";
    std::vector<std::pair<fs::path, fs::path>> documents;  // document, its pictures' folder
    for (const auto& scene : fs::directory_iterator(package / "scenes"))
        documents.emplace_back(scene.path(), package / "resources");
    for (const auto& entry : fs::recursive_directory_iterator(SampleContent())) {
        if (entry.path().filename() != "bundle.json") continue;
        const fs::path bundle = entry.path().parent_path();
        for (const char* folder : {"scenes", "assets"})
            if (fs::exists(bundle / folder))
                for (const auto& file : fs::directory_iterator(bundle / folder))
                    if (ReadText(file.path()).starts_with("{")) documents.emplace_back(file.path(), bundle / "assets");
    }
    const std::regex asset(R"re("\$asset"\s*:\s*"([^"]+\.png)")re");
    int pictures = 0;
    for (const auto& [document, folder] : documents) {
        const std::string text = ReadText(document);
        for (std::sregex_iterator it(text.begin(), text.end(), asset), end; it != end; ++it) {
            const fs::path file = folder / (*it)[1].str();
            EXPECT_NE(DecodePng(file), nullptr) << document << " names " << file;
            ++pictures;
        }
    }
    EXPECT_GT(pictures, 100);
}

}  // namespace
}  // namespace cs::test
