#pragma once

#include <string>
#include <vector>

#include "engine/Device.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerInput.h"
#include "support/EngineFixture.h"

namespace cs::test {

// An engine with a screen-space canvas (1280 x 720) and helpers to place
// boxes by screen rectangle and to click.
class UiTest : public EngineTest {
protected:
    UiTest() {
        Device::SetScreenSize(1280, 720);
        canvasObject = &engine->CreateObject("Canvas");
        canvas = &canvasObject->AddComponent<Canvas>();
    }

    // A child of `parent` (the canvas by default) covering [x, x+w] x [y, y+h]
    // of the parent's rectangle, measured from its lower-left corner.
    SceneObject& Box(const std::string& name, float x, float y, float w, float h,
                     SceneObject* parent = nullptr) {
        SceneObject& o = engine->CreateObject(name, parent ? parent : canvasObject);
        Transform& t = o.GetTransform();
        t.SetAnchorMin({0, 0});
        t.SetAnchorMax({0, 0});
        t.SetPivot({0, 0});
        t.SetAnchoredPosition({x, y});
        t.SetSizeDelta({w, h});
        return o;
    }

    // A box with an image, so pointer input hits it.
    SceneObject& Panel(const std::string& name, float x, float y, float w, float h,
                       SceneObject* parent = nullptr) {
        SceneObject& o = Box(name, x, y, w, h, parent);
        o.AddComponent<Image>();
        return o;
    }

    PointerInput& input() { return PointerInput::Instance(); }

    void Click(float x, float y) {
        input().Press(x, y);
        input().Release(x, y);
        Step();
    }

    SceneObject* canvasObject = nullptr;
    Canvas* canvas = nullptr;
};

}  // namespace cs::test
