/*
 * Builds small UI scenes, renders them offscreen and checks the result pixel by pixel. Step runs
 * the engine, which settles input, fades and layout, and Draw then renders and keeps the frame
 * that At and InkIn read, so a pixel check after a change needs a new Draw first. Coordinates have
 * their origin at the lower left with y up, and ranges leave out their upper end. The target is
 * cleared to black, so a count of non-black pixels measures what was drawn, and a test that loops
 * over cases destroys its objects before the next one. Later tests also read the renderer's text
 * and texture counters to check what is cached and freed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Assets.h"
#include "engine/Bundle.h"
#include "engine/Camera.h"
#include "engine/FontLibrary.h"
#include "engine/render/RenderFixture.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Text.h"
#include "support/BundleFiles.h"

namespace cs::test {

namespace {
// Rounds to the nearest byte, so 0.2 gives 51 and 0.6 gives 153. Alpha is dropped: where a colour
// is blended, the caller multiplies it in beforehand.
Rgb Bytes(Color c) {
    auto b = [](float v) { return static_cast<int>(std::lround(v * 255)); };
    return {b(c.r), b(c.g), b(c.b)};
}

// Compares channel by channel, with the tolerance taking up rounding in tinting and blending. The
// whole colour is printed on a failure, as one channel alone says little.
void ExpectNear(Rgb actual, Rgb expected, int tolerance, const std::string& what) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance)
            << what << " channel " << i << ": " << actual[0] << "," << actual[1] << "," << actual[2];
}

// rgba holds four bytes for each pixel, so w * h * 4 in total. The asset belongs to the engine and
// the reference lets a test set its borders later.
PictureAsset& MakePicture(Engine& engine, int w, int h, const std::vector<uint8_t>& rgba) {
    auto& asset = engine.CreateAsset<PictureAsset>();
    asset.picture = Picture::Create(w, h, rgba);
    return asset;
}
}  // namespace

TEST_F(RenderTest, ButtonHoldsItsColourAndTakesTheStateColours) {
    const Color blue{0.2f, 0.6f, 1, 1};
    SceneObject& o = Panel("Button", 100, 50, 80, 40);
    o.GetComponent<Image>()->SetColor(blue);
    auto& button = o.AddComponent<Button>();
    Step();
    Draw();
    ExpectNear(At(140, 70), Bytes(blue), 1, "normal");
    ExpectNear(At(101, 51), Bytes(blue), 1, "just inside the lower-left corner");
    EXPECT_EQ(At(99, 70), (Rgb{0, 0, 0})) << "left of the rectangle";
    EXPECT_EQ(At(140, 90), (Rgb{0, 0, 0})) << "above the rectangle";
    // An exact count rather than a minimum: the edges fall on whole pixels, so one soft or stray
    // pixel would break it.
    EXPECT_EQ(InkTotal(), 80 * 40);

    input().Press(140, 70);
    Step();
    Draw();
    // The state colour multiplies the image's own colour instead of replacing it: 0.2 * 0.78 * 255
    // is about 40 for red, and blue comes to about 199.
    ExpectNear(At(140, 70), Bytes({0.2f * 0.78f, 0.6f * 0.78f, 0.78f, 1}), 1, "pressed");
    input().Release(140, 70);
    Step();
    Draw();
    // The pointer still rests on the button after the release, so it goes to the hover tint and
    // not back to the normal colour.
    ExpectNear(At(140, 70), Bytes({0.2f * 0.96f, 0.6f * 0.96f, 0.96f, 1}), 1, "hovered after the release");

    button.SetInteractable(false);
    Step();
    Draw();
    // The disabled colour is 0.78 grey at alpha 0.5, over black.
    ExpectNear(At(140, 70), Bytes({0.2f * 0.78f * 0.5f, 0.6f * 0.78f * 0.5f, 0.78f * 0.5f, 1}), 2,
               "disabled");
}

TEST_F(RenderTest, ChineseTextLeavesInkInsideItsRectangleOnly) {
    struct Case {
        TextAnchor alignment;
        float boxWidth, boxHeight;
    };
    // A box of 0 by 0 means that the rectangle is made exactly as large as the text. The other two
    // leave room around it, so that alignment has an effect.
    for (const Case& c : {Case{TextAnchor::UpperLeft, 0, 0}, Case{TextAnchor::MiddleCenter, 200, 80},
                          Case{TextAnchor::LowerRight, 200, 80}}) {
        SceneObject& o = Box("Title", 40, 60, 0, 0);
        auto& text = o.AddComponent<Text>();
        text.SetText("欢迎来到牌桌");
        text.SetFontSize(24);
        text.SetAlignment(c.alignment);
        // The size has to be measured after text, font size and alignment are set, since the
        // rectangle is derived from it.
        const TextSize size = text.GetPreferredSize();
        ASSERT_GT(size.width, 0) << "the CJK font is missing";
        const float w = c.boxWidth > 0 ? c.boxWidth : size.width,
                    h = c.boxHeight > 0 ? c.boxHeight : size.height;
        o.GetTransform().SetSizeDelta({w, h});
        Step();
        Draw();
        const int x1 = 40 + static_cast<int>(w), y1 = 60 + static_cast<int>(h);
        const int inside = InkIn(40, 60, x1, y1);
        EXPECT_GT(inside, 200) << "alignment " << static_cast<int>(c.alignment);
        EXPECT_EQ(InkTotal(), inside)
            << "ink outside the rectangle, alignment " << static_cast<int>(c.alignment);
        // Where in the rectangle: the ink's half of the box follows the alignment.
        if (c.alignment == TextAnchor::LowerRight) {
            // With a text 144 wide in the box of 200, columns 40 to 94 have to be empty. The pixel
            // taken off allows for rounding at the glyph's edge.
            EXPECT_EQ(InkIn(40, 60, 40 + static_cast<int>(w - size.width) - 1, y1), 0)
                << "left of right-aligned text";
            EXPECT_EQ(InkIn(40, 60 + static_cast<int>(size.height) + 1, x1, y1), 0)
                << "above bottom-aligned text";
        }
        // InkTotal counts the whole screen, so a label left over would spoil the next case.
        engine->DestroyImmediate(&o);
    }
}

TEST_F(RenderTest, RichTextColourTagsColourTheirRun) {
    SceneObject& o = Box("Label", 10, 100, 300, 60);
    auto& text = o.AddComponent<Text>();
    text.SetFontSize(40);
    text.SetText("<color=#ff0000>红红</color>绿绿");
    // Green is the text's own colour and holds where no tag applies; the tag overrides it for the
    // first two characters.
    text.SetColor({0, 1, 0, 1});
    Step();
    Draw();
    int red = 0, green = 0;
    for (int y = 100; y < 160; ++y)
        for (int x = 10; x < 310; ++x) {
            const Rgb p = At(x, y);
            // The thresholds skip the soft edge pixels, which are darker than the full colour.
            if (p[0] > 200 && p[1] < 30) ++red;
            if (p[1] > 200 && p[0] < 30) ++green;
        }
    EXPECT_GT(red, 50);
    EXPECT_GT(green, 50);
}

TEST_F(RenderTest, InactiveTransparentAndMaskedOutObjectsLeaveNoInk) {
    Panel("Inactive", 10, 10, 50, 50).SetActive(false);
    Panel("Transparent", 70, 10, 50, 50).GetComponent<Image>()->SetAlpha(0);
    SceneObject& viewport = Box("Viewport", 150, 20, 100, 100);
    viewport.AddComponent<RectMask>();
    // Child positions count from the viewport's corner at (150, 20), so this panel covers x
    // 260..300, past the viewport's right edge at 250.
    Panel("Outside", 110, 0, 40, 40, &viewport);     // wholly right of the viewport
    // Covers x 230..270 and y 100..140 on screen. The viewport ends at 250 and 120, which leaves
    // 20 by 20 pixels visible.
    Panel("Straddling", 80, 80, 40, 40, &viewport);  // its lower-left quarter is inside
    Step();
    Draw();
    EXPECT_EQ(InkIn(0, 0, 140, 200), 0) << "inactive and transparent panels";
    EXPECT_EQ(InkIn(250, 0, kWidth, kHeight), 0) << "the masked-out child";
    EXPECT_EQ(InkIn(230, 100, 250, 120), 20 * 20) << "the straddling child inside the viewport";
    EXPECT_EQ(InkTotal(), 20 * 20) << "the straddling child outside the viewport";
}

TEST_F(RenderTest, GroupFadeAndColourAlphaScaleTheDrawnAlpha) {
    struct Case {
        const char* what;
        float group, fadeTo, colour;
        int expected;  // white over black
    };
    // Group alpha, cross-fade and colour alpha multiply. Over black, 0.5 gives 127.5, rounded to
    // 128, and 0.5 * 0.5 gives 63.75, rounded to 64.
    for (const Case& c :
         {Case{"group alpha 0.5", 0.5f, 1, 1, 128}, Case{"cross-fade to 0 half way", 1, 0, 1, 128},
          Case{"colour alpha 0.5", 1, 1, 0.5f, 128}, Case{"group 0.5 and colour 0.5", 0.5f, 1, 0.5f, 64},
          Case{"group alpha 0", 0, 1, 1, 0}}) {
        SceneObject& group = Box("Group", 0, 0, kWidth, kHeight);
        group.AddComponent<CanvasGroup>().SetAlpha(c.group);
        SceneObject& o = Panel("White", 100, 50, 60, 60, &group);
        auto& image = *o.GetComponent<Image>();
        image.SetAlpha(c.colour);
        // A fade to 1 starts at 1 and changes nothing, so the other rows can run the same steps.
        image.CrossFadeAlpha(c.fadeTo, 1.0f, false);
        Step(5);  // 0.5 s of a 1 s fade
        Draw();
        ExpectNear(At(130, 80), {c.expected, c.expected, c.expected}, 1, c.what);
        // Destroying the group takes its child along, which clears the place the next case draws
        // in.
        engine->DestroyImmediate(&group);
    }
}

TEST_F(RenderTest, HigherSortingOrderDrawsOverLower) {
    SceneObject& second = engine->CreateObject("Second Canvas");
    auto& secondCanvas = second.AddComponent<Canvas>();
    Panel("Red", 100, 50, 60, 60).GetComponent<Image>()->SetColor({1, 0, 0, 1});
    Panel("Green", 100, 50, 60, 60, &second).GetComponent<Image>()->SetColor({0, 1, 0, 1});
    Step();
    Draw();
    EXPECT_EQ(At(130, 80), (Rgb{0, 255, 0})) << "same order: the later canvas draws over";
    // No Step comes between this and the Draw, so the sorting order has to be read when the frame
    // is drawn.
    canvas->SetSortingOrder(5);
    Draw();
    EXPECT_EQ(At(130, 80), (Rgb{255, 0, 0})) << "order 5 over order 0";
    secondCanvas.SetSortingOrder(6);
    Draw();
    EXPECT_EQ(At(130, 80), (Rgb{0, 255, 0}));
}

TEST_F(RenderTest, CameraClearsToItsBackgroundColour) {
    engine->CreateObject("Main Camera").AddComponent<Camera>().SetBackgroundColor({0, 0, 1, 1});
    Step();
    Draw();
    // Two opposite corners are read, since nothing else in the scene would cover them.
    EXPECT_EQ(At(0, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(At(kWidth - 1, kHeight - 1), (Rgb{0, 0, 255}));
}

TEST_F(RenderTest, PicturesAreTintedAndNineSlicedByTheirBorder) {
    // 4 x 4: a red ring one pixel wide around a blue middle; the corners green.
    std::vector<uint8_t> rgba;
    // The picture looks the same when flipped or turned by a quarter, so the checks below do not
    // depend on the order of its rows.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool edgeX = x == 0 || x == 3, edgeY = y == 0 || y == 3;
            const Rgb c = edgeX && edgeY ? Rgb{0, 255, 0} : edgeX || edgeY ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
            rgba.insert(rgba.end(), {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), 255});
        }
    PictureAsset& picture = MakePicture(*engine, 4, 4, rgba);
    auto& plain = *Panel("Stretched", 10, 10, 80, 80).GetComponent<Image>();
    plain.SetPicture(&picture);
    plain.SetColor({1, 1, 1, 1});
    Step();
    Draw();
    // Each source pixel covers 20 by 20 on screen, so the corner pixel fills 10..30 and (15, 15)
    // lies within it.
    EXPECT_EQ(At(15, 15), (Rgb{0, 255, 0})) << "a quarter of the stretched picture's corner pixel";
    // x = 35 is a quarter into the second column. Blending between neighbours would mix in some
    // green here, so pure red shows that the picture is enlarged without smoothing.
    EXPECT_EQ(At(35, 15), (Rgb{255, 0, 0}));

    // The borders are in source pixels. The corners now stay one pixel large while the middle
    // grows from 2 to 78 pixels each way, and the change must show without setting the picture
    // again.
    picture.borderLeft = picture.borderRight = picture.borderTop = picture.borderBottom = 1;
    plain.SetColor({1, 1, 1, 0.5f});
    Draw();
    EXPECT_EQ(At(10, 10), (Rgb{0, 128, 0})) << "the corner keeps its one pixel, tinted to half alpha";
    EXPECT_EQ(At(11, 11), (Rgb{0, 0, 128})) << "the middle starts one pixel in";
    EXPECT_EQ(At(50, 10), (Rgb{128, 0, 0})) << "the bottom edge is stretched along";
    EXPECT_EQ(At(89, 50), (Rgb{128, 0, 0})) << "the right edge";
    EXPECT_EQ(At(50, 50), (Rgb{0, 0, 128}));
}

TEST_F(RenderTest, FocusedInputFieldShowsACaretAfterItsText) {
    SceneObject& o = Panel("Field", 20, 80, 200, 40);
    // A black field leaves no ink of its own, so what is counted is the text and the caret.
    o.GetComponent<Image>()->SetColor({0, 0, 0, 1});
    SceneObject& label = Box("Text", 0, 0, 200, 40, &o);
    auto& text = label.AddComponent<Text>();
    text.SetFontSize(20);
    text.SetAlignment(TextAnchor::MiddleLeft);
    auto& field = o.AddComponent<InputField>();
    field.SetTextComponent(&text);
    field.SetText("ab");
    Step();
    Draw();
    const int textWidth = static_cast<int>(text.GetPreferredWidth());
    // The field starts at x = 20, so this is one pixel past the measured end of the text.
    const int beyond = 20 + textWidth + 1;
    EXPECT_EQ(InkIn(beyond, 80, 220, 120), 0) << "no caret while not focused";
    field.ActivateInputField();
    Step();
    Draw();
    EXPECT_GT(InkIn(beyond - 1, 80, beyond + 3, 120), 20) << "the caret stands after the text";
    EXPECT_EQ(InkIn(beyond + 3, 80, 220, 120), 0);
}

TEST_F(RenderTest, TextIsRasterisedAgainOnlyWhenWhatItShowsChanges) {
    auto& text = Box("Label", 10, 10, 200, 50).AddComponent<Text>();
    text.SetText("金币 1000");
    Step();
    Draw();
    // Rasterisations is a running total and Count, further down, is the number of rasters held, so
    // a replaced raster raises the first and not the second.
    const size_t first = renderer->Texts().Rasterisations();
    EXPECT_EQ(first, 1u);
    struct Change {
        const char* what;
        std::function<void()> apply;
        size_t more;
    };
    // The rows build on each other and their order matters: the text has to be wrapping before a
    // resize can cost a raster. The six rows with 1 take the total from 1 to 7.
    const Change changes[] = {
        {"nothing", [] {}, 0},
        {"alpha", [&] { text.SetAlpha(0.5f); }, 0},
        {"moved",
         [&] {
             text.GetTransform().SetAnchoredPosition({30, 30});
         },
         0},
        {"content", [&] { text.SetText("金币 2000"); }, 1},
        {"colour",
         [&] {
             // The colour is part of the raster, while alpha alone, as in the row further up, is
             // applied when drawing.
             text.SetColor({1, 0, 0, 0.5f});
         },
         1},
        {"size", [&] { text.SetFontSize(20); }, 1},
        {"font", [&] { text.SetFont("wqy-microhei.ttc"); }, 1},
        {"resized, not wrapping",
         [&] {
             // Without wrapping the width does not change the lines, so the raster is reused.
             text.GetTransform().SetSizeDelta({150, 50});
         },
         0},
        {"wrapping", [&] { text.SetHorizontalOverflow(HorizontalWrapMode::Wrap); }, 1},
        {"resized while wrapping",
         [&] {
             // A width of 40 can break the lines differently, so the text has to be rasterised
             // again.
             text.GetTransform().SetSizeDelta({40, 50});
         },
         1},
        {"alpha while wrapping", [&] { text.SetAlpha(0.25f); }, 0},
        {"truncated", [&] { text.SetVerticalOverflow(VerticalWrapMode::Truncate); }, 0},
    };
    size_t expected = first;
    for (const Change& c : changes) {
        c.apply();
        Step();
        Draw();
        expected += c.more;
        EXPECT_EQ(renderer->Texts().Rasterisations(), expected) << c.what;
    }
    EXPECT_EQ(renderer->Texts().Count(), 1u) << "one raster per text";
    // text refers to a destroyed component from here on and must not be used again. Its raster is
    // checked after the next Draw.
    engine->DestroyImmediate(&text.GetSceneObject());
    Draw();
    EXPECT_EQ(renderer->Texts().Count(), 0u) << "the raster goes with its text";
}

TEST_F(RenderTest, ACanvasScalerScalesWhatIsDrawn) {
    // The screen is 320 by 200, half of the reference both ways, so the card at 100..180 by 50..90
    // lands on 50..90 by 25..45.
    canvasObject->AddComponent<CanvasScaler>().SetReferenceResolution({640, 400});  // scale 0.5
    Panel("Card", 100, 50, 80, 40).GetComponent<Image>()->SetColor({1, 0, 0, 1});
    Step();
    Draw();
    EXPECT_EQ(At(70, 35), (Rgb{255, 0, 0}));
    EXPECT_EQ(InkIn(50, 25, 90, 45), 40 * 20) << "at half the position and size";
    EXPECT_EQ(InkTotal(), 40 * 20);
}

// The rows of line i (from the top) of a text whose block starts at screen row `top`.
struct LineBand {
    int top, skip;
    int Bottom(int i) const { return top - (i + 1) * skip; }
    int Top(int i) const { return top - i * skip; }
};

TEST_F(RenderTest, WrappedTextStaysWithinItsWidthAndTruncationLeavesOutTheLinesBelow) {
    struct Case {
        const char* what;
        std::string text;
        size_t lines;  // 0: as many as the words take, at least three
    };
    const Case cases[] = {
        {"a long CJK line", "欢迎来到牌桌欢迎来到牌桌", 3},  // 5 + 5 + 2 characters of 24 pixels
        {"Latin words", "the quick brown fox jumps over the lazy dog", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneObject& o = Box("Label", 40, 20, 120, 170);
        auto& text = o.AddComponent<Text>();
        text.SetFontSize(24);
        text.SetText(c.text);
        text.SetHorizontalOverflow(HorizontalWrapMode::Wrap);
        // The broken lines are available before a frame is drawn, so the line count can be checked
        // on its own.
        const size_t lines = text.GetLines().lines.size();
        if (c.lines) {
            ASSERT_EQ(lines, c.lines);
        } else {
            ASSERT_GE(lines, 3u);
        }
        ASSERT_GT(text.GetPreferredWidth(), 120) << "wider than its rectangle unwrapped";
        // The box starts at y = 20 and is 170 high, which puts its upper edge and the first line's
        // top at 190.
        const LineBand band{190, text.GetLines().lineSkip};
        Step();
        Draw();
        EXPECT_EQ(InkIn(0, 0, 40, kHeight) + InkIn(160, 0, kWidth, kHeight), 0) << "ink beside the rectangle";
        for (int i = 0; i < static_cast<int>(lines); ++i)
            EXPECT_GT(InkIn(40, band.Bottom(i), 160, band.Top(i)), 30) << "line " << i;
        EXPECT_EQ(InkIn(0, 0, kWidth, band.Bottom(static_cast<int>(lines) - 1)), 0) << "below the last line";

        // Two lines' height and a bit: the third line and those after it are left out.
        text.SetVerticalOverflow(VerticalWrapMode::Truncate);
        // Height and position change together to keep the upper edge at 190, so band stays valid.
        // With a skip of 30 the box is 65 high and starts at 125; the spare 5 pixels cannot hold a
        // third line.
        o.GetTransform().SetSizeDelta({120, static_cast<float>(2 * band.skip + 5)});
        o.GetTransform().SetAnchoredPosition({40, static_cast<float>(190 - 2 * band.skip - 5)});
        Step();
        Draw();
        EXPECT_GT(InkIn(40, band.Bottom(1), 160, band.Top(1)), 30) << "the second line shows";
        EXPECT_EQ(InkIn(0, 0, kWidth, band.Bottom(1)), 0) << "nothing past the second line";
        engine->DestroyImmediate(&o);
    }
}

TEST_F(RenderTest, RichTextColoursCarryOverWrappedLines) {
    auto& text = Box("Label", 10, 20, 200, 170).AddComponent<Text>();
    text.SetFontSize(30);
    text.SetText("<color=#ff0000>红红红红红红</color>绿绿");
    text.SetColor({0, 1, 0, 1});
    text.SetHorizontalOverflow(HorizontalWrapMode::Wrap);
    // The width is measured, not fixed, so that the line breaks after exactly four characters
    // whatever the font's advance is. The first line takes four red ones, the second the last two
    // red and both green ones.
    const float four = FontLibrary::Instance().Measure("红红红红", "default", 30, false)->width;
    text.GetTransform().SetSizeDelta({four, 170});
    ASSERT_EQ(text.GetLines().lines.size(), 2u);
    const LineBand band{190, text.GetLines().lineSkip};
    Step();
    Draw();
    // Counts the full red or full green pixels within one line's band; glyph edges blended with
    // the background fall below the thresholds.
    auto count = [&](int line, bool red) {
        int n = 0;
        for (int y = band.Bottom(line); y < band.Top(line); ++y)
            for (int x = 10; x < 10 + static_cast<int>(four); ++x) {
                const Rgb p = At(x, y);
                n += red ? p[0] > 200 && p[1] < 30 : p[1] > 200 && p[0] < 30;
            }
        return n;
    };
    EXPECT_GT(count(0, true), 100);
    EXPECT_EQ(count(0, false), 0) << "the first line is all red";
    EXPECT_GT(count(1, true), 50) << "the red run goes on on the second line";
    EXPECT_GT(count(1, false), 50);
}

TEST_F(RenderTest, TheSelectionLiesBehindTheGlyphsAndTheCaretStandsAtItsPosition) {
    SceneObject& o = Panel("Field", 20, 80, 200, 40);
    o.GetComponent<Image>()->SetColor({0, 0, 0, 1});
    auto& text = Box("Text", 0, 0, 200, 40, &o).AddComponent<Text>();
    text.SetFontSize(20);
    text.SetAlignment(TextAnchor::MiddleLeft);
    auto& field = o.AddComponent<InputField>();
    field.SetTextComponent(&text);
    field.SetText("aaaa");
    field.SetSelectionColor({0, 0, 1, 1});
    field.ActivateInputField();
    // The selection runs from offset 1 to offset 3, so it covers the two middle characters.
    field.SetSelectionAnchorPosition(1);
    field.SetSelectionFocusPosition(3);
    Step();
    Draw();
    const Text::PlacedLine line = text.GetPlacedLines().at(0);
    // Turns a character offset into a screen column: the text starts at the field's left edge, x =
    // 20. Offsets count the gaps between characters, so 4 is the end of "aaaa".
    auto screenX = [&](size_t offset) { return 20 + static_cast<int>(std::lround(text.XOf(line, offset))); };
    const int bottom = 80 + static_cast<int>(line.rect.y), top = bottom + static_cast<int>(line.rect.height);
    int blue = 0, blended = 0, blueOutside = 0;
    for (int y = bottom; y < top; ++y)
        for (int x = 20; x < 220; ++x) {
            const Rgb p = At(x, y);
            const bool inside = x >= screenX(1) && x < screenX(3);
            // Pure blue can come from the highlight alone, as the field is black and the text
            // white.
            if (p == Rgb{0, 0, 255}) (inside ? blue : blueOutside) += 1;
            // The highlight has no red, so red inside it proves that a glyph was drawn on top.
            if (inside && p[0] > 100) ++blended;  // white glyph ink over the blue
        }
    EXPECT_GT(blue, 200) << "the highlight fills the selected glyphs' box";
    EXPECT_GT(blended, 10) << "the glyphs draw over it";
    EXPECT_EQ(blueOutside, 0);

    // Without a selection the caret shows at its position: a full line high, unlike the glyphs.
    field.SetCaretPosition(2);
    Draw();
    const int caretX = screenX(2);
    // The letter a does not reach the line's top three rows, so ink there belongs to the caret. At
    // least five of the six pixels in this window must be lit.
    EXPECT_GT(InkIn(caretX, top - 3, caretX + 2, top), 4) << "the caret's top";
    EXPECT_EQ(InkIn(screenX(1) - 3, top - 3, screenX(1) + 3, top), 0) << "no caret at the other positions";
    EXPECT_EQ(InkIn(screenX(4) + 1, bottom, 220, top), 0) << "nor after the text";
}

class RenderBundleTest : public RenderTest {
protected:
    RenderBundleTest() {
        // The second picture starts like a PNG but has no image behind it, so it can be listed and
        // loaded from the bundle and fails when decoded.
        EXPECT_TRUE(WriteZip(path, {{"bundle.json", R"({"name": "art", "assets": {"logo.png": "picture",
                                                          "broken.png": "picture"}})"},
                                    {"assets/logo.png", TinyPng()},
                                    {"assets/broken.png", "\x89PNG\r\n\x1a\n not really"}}));
    }
    // dir has to be declared before path, which is initialised from it.
    TempDir dir;
    std::filesystem::path path = dir.Path() / "art.zip";
};

TEST_F(RenderBundleTest, UnloadingABundleFreesItsTextures) {
    Draw();
    const size_t before = renderer->Textures().Count();
    Bundle* bundle = Bundle::Open(path.string(), 1);
    ASSERT_NE(bundle, nullptr);
    auto& image = *Panel("Logo", 10, 10, 40, 40).GetComponent<Image>();
    image.SetPicture(dynamic_cast<PictureAsset*>(bundle->LoadAsset("logo.png")));
    ASSERT_NE(image.GetPicture(), nullptr);
    Step();
    Draw();
    // The second Draw would raise the upload count if the texture were not reused.
    Draw();
    EXPECT_EQ(renderer->Textures().Count(), before + 1) << "one texture per picture, made once";
    EXPECT_EQ(renderer->Textures().Uploads(), 1u);
    // 200 * 200 / 255 is 156.9, hence 157.
    ExpectNear(At(20, 20), {157, 157, 157}, 1, "the picture's grey 200 at alpha 200, over black");

    bundle->Unload(true);
    // A frame runs before the count, so that the renderer can notice that the picture is gone.
    Step();
    Draw();
    EXPECT_EQ(renderer->Textures().Count(), before);
    EXPECT_EQ(image.GetPicture(), nullptr);
    EXPECT_EQ(At(20, 20), (Rgb{255, 255, 255})) << "without its picture the image is a white rectangle";
}

TEST_F(RenderBundleTest, CorruptPictureDrawsThePlaceholderWithOneWarning) {
    int warnings = 0;
    // Filtering by the asset's name keeps unrelated warnings out of the count.
    const int listener = Log::AddListener([&](const std::string& line, const std::string&, LogType type) {
        if (type == LogType::Warning && line.find("broken.png") != std::string::npos) ++warnings;
    });
    Bundle* bundle = Bundle::Open(path.string(), 1);
    ASSERT_NE(bundle, nullptr);
    auto& image = *Panel("Card", 100, 50, 40, 40).GetComponent<Image>();
    image.SetPicture(dynamic_cast<PictureAsset*>(bundle->LoadAsset("broken.png")));
    ASSERT_NE(image.GetPicture(), nullptr);
    // Several frames are needed to tell a warning given once from one repeated on every draw.
    for (int i = 0; i < 3; ++i) {
        Step();
        Draw();
    }
    // The listener refers to a local counter, so it has to be removed before the test returns.
    Log::RemoveListener(listener);
    // The chequer: magenta and black quarters.
    EXPECT_EQ(At(110, 80), (Rgb{255, 0, 255}));
    // The image spans 100..140 by 50..90, so a quarter is 20 pixels wide and this point lies in
    // the upper right one.
    EXPECT_EQ(At(130, 80), (Rgb{0, 0, 0}));
    EXPECT_EQ(At(130, 60), (Rgb{255, 0, 255}));
    EXPECT_EQ(warnings, 2) << "one from the decoder, one from the renderer, not one per frame";
    EXPECT_EQ(renderer->Textures().Count(), 0u) << "the placeholder is not a picture texture";
    bundle->Unload(true);
}

}  // namespace cs::test
