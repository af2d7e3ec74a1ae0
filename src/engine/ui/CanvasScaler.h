#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace cs {

// Sets the scale of the root canvas on its object, and so the size of one UI unit in screen
// pixels. ConstantPixelSize: the scale factor (1: a unit is a pixel). ScaleWithScreenSize: a
// layout made for the reference resolution fills any screen: the screen's width over the
// reference width and its height over the reference height are blended by
// matchWidthOrHeight (0 follows the width, 1 the height) on a logarithmic scale, so
// 0.5 gives their geometric mean. The canvas is refitted whenever it is (Canvas::FitToScreen);
// a scaler on a nested canvas, or a disabled one, changes nothing.
class CanvasScaler final : public Component {
    CS_OBJECT(CanvasScaler)

    enum class ScaleMode : int32_t { ConstantPixelSize, ScaleWithScreenSize };

    ScaleMode GetUiScaleMode() const { return _uiScaleMode; }
    void SetUiScaleMode(ScaleMode m) { _uiScaleMode = m; }
    float GetScaleFactor() const { return _scaleFactor; }
    void SetScaleFactor(float f) { _scaleFactor = f; }
    Vector2 GetReferenceResolution() const { return _referenceResolution; }
    void SetReferenceResolution(Vector2 r) { _referenceResolution = r; }
    float GetMatchWidthOrHeight() const { return _matchWidthOrHeight; }
    void SetMatchWidthOrHeight(float m) { _matchWidthOrHeight = m; }

    // Screen pixels per UI unit on a screen of that size. Always positive and finite: unusable
    // settings (a reference or scale factor that is not positive, a screen of no size) give 1;
    // the match is taken within 0..1.
    float ScaleFor(Vector2 screen) const;

private:
    ScaleMode _uiScaleMode = ScaleMode::ScaleWithScreenSize;
    float _scaleFactor = 1;
    Vector2 _referenceResolution{1280, 720};
    float _matchWidthOrHeight = 0;
};

}  // namespace cs
