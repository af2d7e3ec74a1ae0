/*
 * Checks how a CanvasScaler turns the screen size into the scale factor of its canvas, and that
 * layout, drawn bounds and clicks follow that factor. The canvas tests set a screen size on Device
 * or keep the one in force, run a frame with Step(), and only then read the canvas and its
 * Transform. The screen size is static state shared by the tests, so the fixture puts it back at
 * the end. The last test needs no canvas frame: it loads a scaler from scene text, changes it
 * through reflection and asks ScaleFor() directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/ObjectTreeReader.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/RectGeometry.h"
#include "engine/ui/UiFixture.h"

namespace cs::test {

namespace {
// A button laid out at the reference resolution: 200 x 100, 20 units in from the canvas's
// upper-right corner, anchored there.
SceneObject& CornerButton(Engine& engine, SceneObject& canvas, int& clicks) {
    SceneObject& o = engine.CreateObject("Corner", &canvas);
    Transform& t = o.GetTransform();
    t.SetAnchorMin({1, 1});
    t.SetAnchorMax({1, 1});
    t.SetPivot({1, 1});
    t.SetAnchoredPosition({-20, -20});
    t.SetSizeDelta({200, 100});
    // The image is what the pointer hits; the button on the same object then takes the click.
    o.AddComponent<Image>();
    // The listener keeps a reference to the caller's counter, which must therefore live as long as
    // the button can be clicked.
    o.AddComponent<Button>().OnClick().AddListener([&clicks] { ++clicks; });
    return o;
}
}  // namespace

class CanvasScalerTest : public UiTest {
protected:
    // Device keeps its size beyond the test, so without this the last case's screen would leak
    // into the next test.
    ~CanvasScalerTest() override { Device::SetScreenSize(1280, 720); }
};

TEST_F(CanvasScalerTest, ScreenSizeScalingFitsTheReferenceLayoutToEveryScreen) {
    auto& scaler = canvasObject->AddComponent<CanvasScaler>();
    scaler.SetReferenceResolution({1280, 720});
    int clicks = 0;
    SceneObject& button = CornerButton(*engine, *canvasObject, clicks);
    struct Case {
        int screenW, screenH;
        float match;
        float scale, canvasW, canvasH;
    };
    // The expected scale is (screenW / 1280)^(1 - match) * (screenH / 720)^match, and the canvas
    // is the screen divided by it. For 2560 x 720 at match 0.5 the ratios are 2 and 1, so the
    // scale is sqrt(2) = 1.4142 and the canvas 2560 / 1.4142 = 1810.19 wide.
    const Case cases[] = {
        {1280, 720, 0, 1, 1280, 720},
        {1920, 1080, 0.5f, 1.5f, 1280, 720},
        {2560, 720, 0, 2, 1280, 360},
        {2560, 720, 1, 1, 2560, 720},
        {2560, 720, 0.5f, 1.41421356f, 1810.19336f, 509.116882f},  // the geometric mean of 2 and 1
        {640, 720, 0, 0.5f, 1280, 1440},
        {1000, 1000, 0.5f, 1.04166667f, 960, 960},  // sqrt(1000/1280 * 1000/720)
        {720, 1280, 1, 1.77777778f, 405, 720},      // a portrait screen following its height
        {2560, 720, 3, 1, 2560, 720},               // the match is taken within 0..1
    };
    // One scaler and one button serve all the rows, so each row also checks that a changed screen
    // or match takes effect by the next frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenW) + "x" + std::to_string(c.screenH) + " match " +
                     std::to_string(c.match));
        Device::SetScreenSize(c.screenW, c.screenH);
        scaler.SetMatchWidthOrHeight(c.match);
        Step();
        const Transform& t = canvasObject->GetTransform();
        EXPECT_NEAR(canvas->GetScaleFactor(), c.scale, 1e-4);
        EXPECT_NEAR(t.GetLossyScale().x, c.scale, 1e-4);
        EXPECT_NEAR(t.GetRect().width, c.canvasW, 0.05);
        EXPECT_NEAR(t.GetRect().height, c.canvasH, 0.05);
        // GetRect() above is in canvas units; these bounds are in screen pixels, so they must
        // start at the origin and be as large as the screen.
        const Rect screen = RectGeometry::BoundsIn(t, nullptr);
        EXPECT_NEAR(screen.x, 0, 1e-3);
        EXPECT_NEAR(screen.y, 0, 1e-3);
        EXPECT_NEAR(screen.width, c.screenW, 0.05) << "the canvas covers the screen";
        EXPECT_NEAR(screen.height, c.screenH, 0.05);

        // The button's centre lies (20 + 100, 20 + 50) units in from the corner, in pixels
        // that many times the scale; a point just left of its scaled rectangle misses it.
        const Rect drawn = RectGeometry::BoundsIn(button.GetTransform(), nullptr);
        EXPECT_NEAR(drawn.width, 200 * c.scale, 0.05);
        EXPECT_NEAR(drawn.height, 100 * c.scale, 0.05);
        // At 1920 x 1080 with scale 1.5 the centre is at x = 1920 - 180 = 1740 and y = 1080 - 105
        // = 975.
        const float x = static_cast<float>(c.screenW) - 120 * c.scale;
        const float y = static_cast<float>(c.screenH) - 70 * c.scale;
        // The counter runs on across the rows, so each row compares with its value just before the
        // click.
        const int before = clicks;
        Click(x, y);
        EXPECT_EQ(clicks, before + 1) << "a click at the scaled position";
        // The left edge is 20 + 200 = 220 units from the right side of the screen, so 221 is one
        // unit outside. At scale 1.5 that is x = 1588.5 against an edge at 1590.
        Click(static_cast<float>(c.screenW) - 221 * c.scale, y);
        EXPECT_EQ(clicks, before + 1) << "a click beside the scaled rectangle";
    }
}

TEST_F(CanvasScalerTest, WithoutAUsableScalerAUnitIsAPixel) {
    struct Case {
        const char* what;
        bool present, enabled;
        CanvasScaler::ScaleMode mode;
        float scaleFactor;
        Vector2 reference;
        int screenW, screenH;
        float scale;
    };
    using M = CanvasScaler::ScaleMode;
    // A 640 x 360 reference on this screen would give 1280 / 640 = 720 / 360 = 2, so an expected
    // scale of 1 shows that the reference played no part. In the row that expects 2, the factor
    // comes from the constant scale setting.
    const Case cases[] = {
        {"no scaler", false, true, M::ScaleWithScreenSize, 1, {640, 360}, 1280, 720, 1},
        {"a disabled scaler", true, false, M::ScaleWithScreenSize, 1, {640, 360}, 1280, 720, 1},
        {"constant pixel size", true, true, M::ConstantPixelSize, 1, {640, 360}, 1280, 720, 1},
        {"constant pixel size at 2", true, true, M::ConstantPixelSize, 2, {640, 360}, 1280, 720, 2},
        {"a scale factor of 0", true, true, M::ConstantPixelSize, 0, {640, 360}, 1280, 720, 1},
        {"a reference of no width", true, true, M::ScaleWithScreenSize, 1, {0, 360}, 1280, 720, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device::SetScreenSize(c.screenW, c.screenH);
        if (c.present) {
            auto& scaler = canvasObject->AddComponent<CanvasScaler>();
            scaler.SetEnabled(c.enabled);
            scaler.SetUiScaleMode(c.mode);
            scaler.SetScaleFactor(c.scaleFactor);
            scaler.SetReferenceResolution(c.reference);
        }
        Step();
        EXPECT_FLOAT_EQ(canvas->GetScaleFactor(), c.scale);
        EXPECT_FLOAT_EQ(canvasObject->GetTransform().GetLocalScale().x, c.scale);
        EXPECT_FLOAT_EQ(canvasObject->GetTransform().GetRect().width,
                        static_cast<float>(c.screenW) / c.scale);
        // The rows share one canvas object, so the scaler is removed at once and the next row
        // starts without one. The first row adds none, hence the null check.
        if (auto* scaler = canvasObject->GetComponent<CanvasScaler>()) engine->DestroyImmediate(scaler);
    }
}

TEST_F(CanvasScalerTest, NestedCanvasesFollowTheRootsScale) {
    // Neither mode nor screen size is set here: the test relies on scaling with the screen being
    // the default and on a 1280 x 720 screen, which gives 1280 / 640 = 2.
    canvasObject->AddComponent<CanvasScaler>().SetReferenceResolution({640, 360});
    SceneObject& nested = Box("Popup", 0, 0, 100, 100);
    auto& inner = nested.AddComponent<Canvas>();
    // If this scaler counted, the inner canvas would get 1280 / 320 = 4.
    nested.AddComponent<CanvasScaler>().SetReferenceResolution({320, 180});  // not a root: no effect
    Step();
    EXPECT_FLOAT_EQ(canvas->GetScaleFactor(), 2);
    EXPECT_FLOAT_EQ(inner.GetScaleFactor(), 2);
    // The nested canvas keeps a local scale of 1 and inherits the root's 2 through its parent. Its
    // 100 units are then drawn 200 pixels wide, where applying the scale twice would give 400.
    EXPECT_EQ(nested.GetTransform().GetLocalScale().x, 1);
    EXPECT_FLOAT_EQ(RectGeometry::BoundsIn(nested.GetTransform(), nullptr).width, 200);
}

TEST_F(CanvasScalerTest, SettingsComeFromSceneFilesAndScripts) {
    ObjectTreeReader::Options options;
    options.source = "scaler";
    ObjectTreeReader::Result read = ObjectTreeReader::Read(
        R"({"format": "cardsalon-tree", "version": 1, "objects": [
            {"name": "Lobby", "components": [{"type": "Canvas"}, {"type": "CanvasScaler", "fields": {
              "_uiScaleMode": 1, "_referenceResolution": {"x": 1280, "y": 720}, "_matchWidthOrHeight": 1}}]}]})",
        options);
    ASSERT_TRUE(read.Ok()) << read.error;
    // A reader warning fails the test, so a complaint about one of the fields cannot go unnoticed.
    for (const auto& w : read.warnings) ADD_FAILURE() << w;
    ASSERT_EQ(read.roots.size(), 1u);
    auto* scaler = read.roots[0]->GetComponent<CanvasScaler>();
    ASSERT_NE(scaler, nullptr);
    EXPECT_EQ(scaler->GetUiScaleMode(), CanvasScaler::ScaleMode::ScaleWithScreenSize);
    EXPECT_EQ(scaler->GetReferenceResolution(), (Vector2{1280, 720}));
    EXPECT_EQ(scaler->GetMatchWidthOrHeight(), 1);
    // The height gives 1440 / 720 = 2, while the width would give 1920 / 1280 = 1.5, so the result
    // tells which side was followed.
    EXPECT_FLOAT_EQ(scaler->ScaleFor({1920, 1440}), 2) << "follows the height";

    const TypeInfo& type = scaler->GetType();
    // Scripts use the names without the leading underscore that the scene file has.
    EXPECT_TRUE(type.Set(scaler, "matchWidthOrHeight", Value(0.0)).Ok());
    EXPECT_TRUE(
        type.Set(scaler, "referenceResolution", Value::MakeMap({{"x", Value(960)}, {"y", Value(540)}})).Ok());
    // Now 1920 / 960 = 2, where the height would give 1440 / 540 = 2.67.
    EXPECT_FLOAT_EQ(scaler->ScaleFor({1920, 1440}), 2) << "follows the width of a 960 x 540 reference";
    EXPECT_EQ(scaler->ScaleFor({0, 0}), 1) << "a screen of no size";
    // The mode is read from the type itself, so no instance is passed.
    const Outcome mode = type.Get(nullptr, "ScaleWithScreenSize");
    ASSERT_TRUE(mode.Ok()) << mode.error;
    EXPECT_EQ(mode.value.AsInt(), 1) << "scripts see the modes as numbers";
}

}  // namespace cs::test
