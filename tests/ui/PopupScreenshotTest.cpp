#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/Picture.h"
#include "engine/Transform.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "support/BundleFiles.h"
#include "ui/PopupLayer.h"

namespace cs::test {
namespace {

using Rgb = std::array<int, 3>;

// A question dialog of the package's popup layer over a blue scene, drawn offscreen at the
// default screen size and written as a PNG, read back as a screenshot.
class PopupScreenshotTest : public PopupLayerTest {
protected:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    std::shared_ptr<Picture> Screenshot() {
        std::string error;
        const std::unique_ptr<RenderTarget> target = RenderTarget::CreateOffscreen(kWidth, kHeight, &error);
        EXPECT_NE(target, nullptr) << error;
        if (!target) return nullptr;
        Renderer renderer(*target);
        renderer.DrawFrame();
        const std::string path = (dir.Path() / "dialog.png").string();
        EXPECT_TRUE(target->SavePng(path, &error)) << error;
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
        return Picture::Decode(png, nullptr);
    }
    // A pixel in UI coordinates (lower-left origin, y up).
    static Rgb At(const Picture& frame, int x, int y) {
        const size_t i = (static_cast<size_t>(frame.Height() - 1 - y) * static_cast<size_t>(frame.Width()) +
                          static_cast<size_t>(x)) *
                         4;
        return {frame.Pixels()[i], frame.Pixels()[i + 1], frame.Pixels()[i + 2]};
    }
    static bool Near(const Rgb& a, const Rgb& b) {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(a[i] - b[i]) > 6) return false;
        return true;
    }
    static int Bright(const Picture& frame, int x0, int y0, int x1, int y1) {
        int bright = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgb p = At(frame, x, y);
                if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++bright;
            }
        return bright;
    }

    TempDir dir;
};

TEST_F(PopupScreenshotTest, AQuestionDialogDrawsOverTheSceneAndDimsIt) {
    SceneObject& scene = engine->CreateObject("Canvas");
    scene.AddComponent<Canvas>();
    SceneObject& background = engine->CreateObject("Background", &scene);
    Transform& rect = background.GetTransform();
    rect.SetAnchorMin({0, 0});
    rect.SetAnchorMax({1, 1});
    rect.SetSizeDelta({0, 0});
    background.AddComponent<Image>().SetColor({0, 0, 1, 1});
    engine->Tick(kFrame);

    const std::shared_ptr<Picture> before = Screenshot();
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(At(*before, 100, 100), (Rgb{0, 0, 255})) << "no popup is drawn while none is open";
    EXPECT_EQ(At(*before, 640, 360), (Rgb{0, 0, 255}));

    Send(GameEvents::PopWin_Asked, List({"是否确认购买该商品？", Value()}));
    Run(0.5);
    const std::shared_ptr<Picture> frame = Screenshot();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Width(), kWidth);
    ASSERT_EQ(frame->Height(), kHeight);
    // The scene shows through the dim (black at 0.55): blue at 45 %.
    EXPECT_TRUE(Near(At(*frame, 100, 100), Rgb{0, 0, 115})) << At(*frame, 100, 100)[2];
    // The dialog's frame (640 x 360, centred), its yes and no buttons, and its text.
    EXPECT_TRUE(Near(At(*frame, 340, 200), Rgb{33, 41, 58})) << At(*frame, 340, 200)[0];
    EXPECT_TRUE(Near(At(*frame, 420, 215), Rgb{51, 153, 87})) << "yes";
    EXPECT_TRUE(Near(At(*frame, 860, 215), Rgb{102, 107, 117})) << "no";
    EXPECT_GT(Bright(*frame, 330, 300, 950, 470), 300) << "the message";
    EXPECT_GT(Bright(*frame, 420, 220, 600, 260), 50) << "the yes label";
    EXPECT_EQ(Bright(*frame, 0, 0, 300, 720), 0) << "nothing bright outside the dialog";
}

}  // namespace
}  // namespace cs::test
