#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Picture.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiFixture.h"

namespace cs::test {

using Rgb = std::array<int, 3>;

// A UI test drawn by the renderer into an offscreen target of the screen's size (320 x 200),
// cleared to black; pixels are read in UI coordinates (lower-left origin, y up).
class RenderTest : public UiTest {
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 200;

    RenderTest() {
        Device::SetScreenSize(kWidth, kHeight);
        std::string error;
        target = RenderTarget::CreateOffscreen(kWidth, kHeight, &error);
        EXPECT_NE(target, nullptr) << error;
        renderer = std::make_unique<Renderer>(*target);
    }
    ~RenderTest() override {
        renderer.reset();
        target.reset();
        Device::SetScreenSize(1280, 720);
    }

    // Draws a frame and keeps its pixels.
    void Draw() {
        renderer->DrawFrame();
        frame = target->ReadPixels();
        ASSERT_NE(frame, nullptr);
    }

    Rgb At(int x, int y) const {
        const size_t i = (static_cast<size_t>(frame->Height() - 1 - y) * static_cast<size_t>(frame->Width()) +
                          static_cast<size_t>(x)) *
                         4;
        const auto& p = frame->Pixels();
        return {p[i], p[i + 1], p[i + 2]};
    }

    // Pixels that are not black within [x0, x1) x [y0, y1) (clamped to the frame).
    int InkIn(int x0, int y0, int x1, int y1) const {
        int ink = 0;
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
                if (At(x, y) != Rgb{0, 0, 0}) ++ink;
        return ink;
    }
    int InkTotal() const { return InkIn(0, 0, kWidth, kHeight); }

    std::unique_ptr<RenderTarget> target;
    std::unique_ptr<Renderer> renderer;
    std::shared_ptr<Picture> frame;
};

}  // namespace cs::test
