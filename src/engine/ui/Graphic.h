#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace cs {

class Canvas;

// Something a canvas draws (an image, a text): a colour, whether it takes
// pointer input, and a fade alpha that a timed cross-fade animates. The
// colour a renderer draws with is GetDrawColor(): the colour with its alpha
// multiplied by the fade alpha and by the canvas groups above.
class Graphic : public Component {
    CS_OBJECT(Graphic)

    Color GetColor() const { return _color; }
    void SetColor(Color c) { _color = c; }
    // The colour's alpha.
    float GetAlpha() const { return _color.a; }
    void SetAlpha(float a) { _color.a = a; }
    bool IsRaycastTarget() const { return _raycastTarget; }
    void SetRaycastTarget(bool v) { _raycastTarget = v; }

    float GetFadeAlpha() const { return _fadeAlpha; }
    // Fades the fade alpha from its current value to `alpha` over `duration`
    // seconds of frame time (at once when duration <= 0). The engine has no
    // time scale, so `ignoreTimeScale` changes nothing yet.
    void CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);
    bool IsFading() const { return _fadeDuration > 0; }

    Color GetDrawColor() const;
    // The nearest enabled canvas on this object or above, else nullptr.
    Canvas* GetCanvas() const;

    void Update() override;

protected:
    Graphic() = default;

private:
    Color _color;
    bool _raycastTarget = true;
    float _fadeAlpha = 1;
    float _fadeFrom = 1;
    float _fadeTo = 1;
    double _fadeDuration = 0;
    double _fadeElapsed = 0;
};

}  // namespace cs
