// One frame of 2,000 images and 500 texts drawn by the renderer into the offscreen target,
// against a plain loop of SDL_RenderCopy over the same textures and rectangles on the same target.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BaselineReporter.h"
#include "engine/Assets.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Picture.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace {

constexpr int kImages = 2000;
constexpr int kTexts = 500;
// Images take the pictures in turn, so each of the 20 is drawn by 100 images.
constexpr int kPictures = 20;
constexpr int kWidth = 1280, kHeight = 720;

// The scene, drawn once so every texture and text raster exists.
struct DrawScene {
    // Builds target, renderer and scene in that order, then runs one tick and one draw. Texts
    // rasterised in that draw stay out of the count taken around the timed frames.
    DrawScene() {
        cs::Log::SetEcho(false);
        cs::Device::SetScreenSize(kWidth, kHeight);
        std::string error;
        target = cs::RenderTarget::CreateOffscreen(kWidth, kHeight, &error);
        // Neither benchmark can run without a target, so the whole program ends with code 1.
        if (!target) {
            std::fprintf(stderr, "no offscreen target: %s\n", error.c_str());
            std::exit(1);
        }
        renderer = std::make_unique<cs::Renderer>(*target);
        cs::SceneObject& canvas = engine.CreateObject("Canvas");
        canvas.AddComponent<cs::Canvas>();
        for (int i = 0; i < kPictures; ++i) {
            std::vector<uint8_t> rgba(32 * 32 * 4);
            // The product wraps at 256, and the factor i + 3 gives every picture different bytes:
            // byte 1 is 3 in picture 0 and 22 in picture 19.
            for (size_t p = 0; p < rgba.size(); ++p) rgba[p] = static_cast<uint8_t>(p * (i + 3));
            auto& asset = engine.CreateAsset<cs::PictureAsset>();
            asset.picture = cs::Picture::Create(32, 32, std::move(rgba));
            pictures.push_back(&asset);
        }
        for (int i = 0; i < kImages; ++i) {
            // The remainders keep each 32-pixel square inside the target: image 100 lands at x
            // 1052, y 260. The baseline repeats these formulas, so change both together.
            cs::SceneObject& o =
                Place(canvas, "Image", (i * 23) % (kWidth - 32), (i * 37) % (kHeight - 32), 32, 32);
            o.AddComponent<cs::Image>().SetPicture(pictures[static_cast<size_t>(i % kPictures)]);
        }
        for (int i = 0; i < kTexts; ++i) {
            cs::SceneObject& o =
                Place(canvas, "Text", (i * 53) % (kWidth - 160), (i * 29) % (kHeight - 30), 160, 30);
            auto& text = o.AddComponent<cs::Text>();
            // The number makes all 500 strings different, so no two texts show the same content.
            text.SetText("Table " + std::to_string(i) + " 牌桌");
            text.SetFontSize(20);
        }
        engine.Tick(1.0 / 60);
        renderer->DrawFrame();
    }

    // With anchors and pivot all at (0, 0), x and y are the distance from the parent's lower left
    // corner to the object's own.
    cs::SceneObject& Place(cs::SceneObject& parent, const char* name, int x, int y, int w, int h) {
        cs::SceneObject& o = engine.CreateObject(name, &parent);
        cs::Transform& t = o.GetTransform();
        t.SetAnchorMin({0, 0});
        t.SetAnchorMax({0, 0});
        t.SetPivot({0, 0});
        t.SetAnchoredPosition({static_cast<float>(x), static_cast<float>(y)});
        t.SetSizeDelta({static_cast<float>(w), static_cast<float>(h)});
        return o;
    }

    // Members are destroyed in reverse order, so the renderer goes before the target it draws to,
    // and the engine goes last.
    cs::Engine engine;
    std::unique_ptr<cs::RenderTarget> target;
    std::unique_ptr<cs::Renderer> renderer;
    std::vector<cs::PictureAsset*> pictures;
};

// Text rasters made during the timed renderer frames, in which no text changes: must be 0.
size_t gTimedRasterisations = 0;

DrawScene& Scene() {
    // Built on the first call and then shared: both benchmarks draw the same scene, and repeated
    // calls by the library do not build it again. Both call this before their timed loop.
    static DrawScene scene;
    return scene;
}

// The same textures at the same places, drawn by hand.
void BM_RenderCopyBaseline(benchmark::State& state) {
    DrawScene& s = Scene();
    struct Copy {
        SDL_Texture* texture;
        SDL_Rect rect;
    };
    std::vector<Copy> copies;
    // Textures are looked up before the timed loop, which leaves only SDL calls in it. SDL counts
    // y down from the top while the scene counts up, hence the flip: image 1, at y 37, gets 720 -
    // 32 - 37 = 651.
    for (int i = 0; i < kImages; ++i)
        copies.push_back({s.renderer->Textures().Get(*s.pictures[static_cast<size_t>(i % kPictures)]),
                          {(i * 23) % (kWidth - 32), kHeight - 32 - (i * 37) % (kHeight - 32), 32, 32}});
    for (auto* text :
         s.engine.FindObjectOfType<cs::Canvas>()->GetSceneObject().GetComponentsInChildren<cs::Text>()) {
        const cs::TextRaster& raster = s.renderer->Texts().Get(*text, text->GetText());
        // The local origin is the pivot, which Place puts at the lower left corner. A raster 24
        // high at y 29 therefore starts at 720 - 29 - 24 = 667 in SDL's rows.
        const cs::Vector3 at = text->GetTransform().TransformPoint({0, 0, 0});
        copies.push_back({raster.texture,
                          {static_cast<int>(at.x), kHeight - static_cast<int>(at.y) - raster.height,
                           raster.width, raster.height}});
    }
    // The same SDL renderer that the engine's renderer draws with, so both benchmarks fill the
    // same target.
    SDL_Renderer* sdl = s.target->Renderer();
    for (auto _ : state) {
        SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
        SDL_RenderClear(sdl);
        for (const Copy& c : copies) SDL_RenderCopy(sdl, c.texture, nullptr, &c.rect);
    }
}

void BM_RendererFrame(benchmark::State& state) {
    DrawScene& s = Scene();
    const size_t before = s.renderer->Texts().Rasterisations();
    for (auto _ : state) s.renderer->DrawFrame();
    // Each call of this benchmark overwrites the value, so main sees the count of the last one.
    gTimedRasterisations = s.renderer->Texts().Rasterisations() - before;
    state.counters["text_rasterisations"] = static_cast<double>(gTimedRasterisations);
    state.counters["drawn"] =
        static_cast<double>(s.renderer->LastFrame().images + s.renderer->LastFrame().texts);
}

// The baseline must run first, since the reporter prints nothing until it has a baseline figure.
// Both use the same unit, so it cancels out in the ratio.
BENCHMARK(BM_RenderCopyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RendererFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cs::bench::BaselineReporter reporter(
        [](const benchmark::BenchmarkReporter::Run& run) { return 1.0 / run.GetAdjustedRealTime(); },
        [](double rate, double baseline) {
            std::printf(
                "draw: renderer at %.2fx the frame rate of the SDL_RenderCopy loop (goal: at least 0.5)\n",
                rate / baseline);
        });
    const int code = cs::bench::RunBenchmarks(argc, argv, reporter);
    std::printf("text rasterisations in the timed frames (no text changed): %zu (must be 0)\n",
                gTimedRasterisations);
    // A failure code from the run wins; otherwise a single rasterisation in the timed frames makes
    // the program exit with 1. If a filter leaves BM_RendererFrame out, the count stays 0.
    return code != 0 ? code : gTimedRasterisations == 0 ? 0 : 1;
}
