#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Picture.h"
#include "engine/Transform.h"
#include "engine/render/ControlsPackage.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "support/BundleFiles.h"
#include "ui/PopupArt.h"
#include "ui/PopupLayer.h"

namespace cs::test {
namespace {

using Rgb = std::array<int, 3>;

// The package's popups over a blue scene, drawn offscreen at the default screen size and written
// as PNGs, read back as screenshots. With CARDSALON_POPUP_SHOTS set to a folder, the PNGs are
// written there (to look at the art).
class PopupScreenshotTest : public PopupLayerTest {
protected:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;
    static constexpr Rgb kBlue{0, 0, 255};

    void SetUp() override {
        PopupLayerTest::SetUp();
        SceneObject& scene = engine->CreateObject("Canvas");
        scene.AddComponent<Canvas>();
        SceneObject& background = engine->CreateObject("Background", &scene);
        Transform& rect = background.GetTransform();
        rect.SetAnchorMin({0, 0});
        rect.SetAnchorMax({1, 1});
        rect.SetSizeDelta({0, 0});
        background.AddComponent<Image>().SetColor({0, 0, 1, 1});
        engine->Tick(kFrame);
    }

    std::shared_ptr<Picture> Screenshot(const std::string& name) {
        std::string error;
        const std::unique_ptr<RenderTarget> target = RenderTarget::CreateOffscreen(kWidth, kHeight, &error);
        EXPECT_NE(target, nullptr) << error;
        if (!target) return nullptr;
        Renderer renderer(*target);
        renderer.DrawFrame();
        const char* keep = std::getenv("CARDSALON_POPUP_SHOTS");
        const std::filesystem::path path = (keep && *keep ? std::filesystem::path(keep) : dir.Path()) / (name + ".png");
        EXPECT_TRUE(target->SavePng(path.string(), &error)) << error;
        std::shared_ptr<Picture> frame = DecodePng(path);
        EXPECT_NE(frame, nullptr) << path;
        if (frame) {
            EXPECT_EQ(frame->Width(), kWidth);
            EXPECT_EQ(frame->Height(), kHeight);
        }
        return frame;
    }
    // Pixels within [x0, x1) x [y0, y1) (from the top-left) for which `is` holds.
    static int Count(const Picture& frame, int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& is) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += is(PixelAt(frame, x, y)) ? 1 : 0;
        return n;
    }
    static bool White(Rgb p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
    static bool Gold(Rgb p) { return p[0] > 220 && p[1] > 170 && p[2] < 140; }

    // The art of the popup layer's object at `path`: pixel (px, py) of its picture where the
    // picture's top-left corner is drawn unscaled.
    struct Art {
        const char* path;
        int px, py;
        bool overBlue = false;  // a translucent pixel, seen over the scene
    };
    static void ExpectArt(const Picture& frame, const std::string& popup, const Art& art) {
        SCOPED_TRACE(popup + ": " + art.path);
        const std::optional<ArtPixel> pixel =
            CornerArt(Layer(art.path), art.px, art.py, kHeight, art.overBlue ? std::optional(kBlue) : std::nullopt);
        if (!pixel) return;
        const Rgb drawn = PixelAt(frame, pixel->x, pixel->y);
        EXPECT_TRUE(NearRgb(drawn, pixel->rgb))
            << popup << ": " << art.path << " at (" << pixel->x << ", " << pixel->y << ") is " << drawn[0] << ","
            << drawn[1] << "," << drawn[2] << ", its picture gives " << pixel->rgb[0] << "," << pixel->rgb[1] << ","
            << pixel->rgb[2];
    }

    TempDir dir;
};

TEST_F(PopupScreenshotTest, AQuestionDialogDrawsItsFrameButtonsAndTextsOverTheDimmedScene) {
    const std::shared_ptr<Picture> before = Screenshot("scene");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(PixelAt(*before, 100, 100), kBlue) << "no popup is drawn while none is open";
    EXPECT_EQ(PixelAt(*before, 640, 360), kBlue);

    Send(GameEvents::PopWin_Asked, List({"是否确认购买该商品？", Value()}));
    Run(0.5);
    const std::shared_ptr<Picture> frame = Screenshot("question");
    ASSERT_NE(frame, nullptr);
    // The scene shows through the dim (black at 0.55): blue at 45 %.
    EXPECT_TRUE(NearRgb(PixelAt(*frame, 100, 100), Rgb{0, 0, 115})) << PixelAt(*frame, 100, 100)[2];
    // The frame's rim and title band (nine slices: the corner unscaled, the band kept at its
    // height), the gold, red and close buttons.
    for (const Art& art : {Art{"AskedPopWin/Panel", 5, 40}, Art{"AskedPopWin/Panel", 120, 60},
                           Art{"AskedPopWin/Panel/YesBtn", 20, 36}, Art{"AskedPopWin/Panel/NoBtn", 20, 36},
                           Art{"AskedPopWin/Panel/CloseBtn", 30, 48}})
        ExpectArt(*frame, "question", art);
    // The gold title on the band, the white message on the face, the labels on the buttons.
    EXPECT_GT(Count(*frame, 590, 190, 690, 240, Gold), 150) << "the title";
    EXPECT_GT(Count(*frame, 330, 280, 950, 400, White), 300) << "the message";
    EXPECT_GT(Count(*frame, 700, 450, 820, 500, White), 50) << "the cancel label";
    EXPECT_EQ(Count(*frame, 0, 0, 300, 720, White), 0) << "nothing bright outside the dialog";
}

// Every other popup draws its own pictures where its objects lie.
TEST_F(PopupScreenshotTest, EachPopupDrawsItsPictures) {
    struct Case {
        const char* name;
        std::function<void()> open;
        double seconds;
        std::vector<Art> art;
    };
    const Case cases[] = {
        {"tip",
         [] { Send(GameEvents::PopWin_Tip, List({"金币不足", Value()})); },
         0.5,
         {{"TipPopWin/Panel", 5, 40}, {"TipPopWin/Panel", 120, 60}, {"TipPopWin/Panel/OkBtn", 20, 36}}},
        {"single-tips", [] { Send(GameEvents::PopWin_SingleTips_Show, Value("正在连接服务器")); }, 0.5,
         {{"SingleTipsPanel/Panel", 2, 30}}},
        {"loading", [] { Send(GameEvents::PopWin_Loading_Show); }, 0.5,
         {{"LoadingPanel/Plate", 2, 30}, {"LoadingPanel/LoadingMask", 36, 8}}},
        {"silence", [] { Send(GameEvents::PopWin_Silence, Value("已复制到剪贴板")); }, 0.5,
         {{"SilencePopWin", 10, 28, true}}},
        {"top-tip",
         [] { Send(GameEvents::PopWin_TopTips_Show, List({"好友 小明 邀请你加入房间", 1, Value()})); },
         0.5,
         {{"TopTipsPanel/TopTipsItem", 12, 20}, {"TopTipsPanel/TopTipsItem/Icon", 20, 20}}},
        {"run-light", [] { Send(GameEvents::PopWin_Run_Light_Tips, List({"系统公告：今晚 23:00 维护", 1})); }, 1,
         {{"RunLightBG", 70, 2, true}}},
    };
    for (const Case& c : cases) {
        c.open();
        Run(c.seconds);
        const std::shared_ptr<Picture> frame = Screenshot(c.name);
        ASSERT_NE(frame, nullptr) << c.name;
        for (const Art& art : c.art) ExpectArt(*frame, c.name, art);
        // Each case's popup goes again before the next: the panels close, the cards and tips
        // run out.
        for (const std::string& close : {GameEvents::PopWin_Tip_Close, GameEvents::PopWin_SingleTips_Close,
                                         GameEvents::PopWin_Loading_Close})
            Send(close);
        Run(11);
    }
}

}  // namespace
}  // namespace cs::test
