/*
 * Keeps the fade that dims a drawn object and works out the colour it is drawn with.
 * CrossFadeAlpha either sets the fade alpha at once or records a start, a target and a duration,
 * which Update then advances by frame time. A duration above zero is the mark of a running fade,
 * so finishing one sets it back to zero. GetDrawColor reads the result and leaves the stored
 * colour untouched.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"

namespace cs {

void Graphic::CrossFadeAlpha(float alpha, float duration, bool /*ignoreTimeScale*/) {
    // A NaN would pass through the clamp and stick in the fade alpha, so the call is dropped and a
    // running fade goes on.
    if (std::isnan(alpha)) return;
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    // Written as a negation so that a NaN duration also lands here.
    if (!(duration > 0)) {
        _fadeAlpha = _fadeFrom = _fadeTo = alpha;
        _fadeDuration = _fadeElapsed = 0;
        return;
    }
    // Starting from the current value lets a new fade take over midway without a jump.
    _fadeFrom = _fadeAlpha;
    _fadeTo = alpha;
    _fadeDuration = duration;
    _fadeElapsed = 0;
}

void Graphic::Update() {
    if (!IsFading()) return;
    _fadeElapsed += Engine::Current().GetTime().deltaTime;
    // Frame lengths rarely sum to the duration exactly: a hair short counts as done.
    if (_fadeElapsed + 1e-6 >= _fadeDuration) {
        _fadeAlpha = _fadeTo;
        _fadeDuration = _fadeElapsed = 0;
        return;
    }
    // A fade from 1 to 0 over 2 seconds stands at 0.75 after half a second.
    _fadeAlpha = Lerp(_fadeFrom, _fadeTo, static_cast<float>(_fadeElapsed / _fadeDuration));
}

Color Graphic::GetDrawColor() const {
    Color c = _color;
    c.a *= _fadeAlpha * CanvasGroup::AlphaOf(GetSceneObject());
    return c;
}

Canvas* Graphic::GetCanvas() const {
    for (SceneObject* o = &GetSceneObject(); o; o = o->GetParent()) {
        auto* canvas = o->GetComponent<Canvas>();
        if (canvas && canvas->IsEnabled()) return canvas;
    }
    return nullptr;
}

CS_REFLECT(Graphic, "Graphic", "Something a canvas draws (an image, a text): colour, input and fade") {
    t.Base<Component>();
    t.Field("_color", &Graphic::_color);
    t.Field("_raycastTarget", &Graphic::_raycastTarget);
    t.Field("_fadeAlpha", &Graphic::_fadeAlpha);
    t.Field("_fadeFrom", &Graphic::_fadeFrom);
    t.Field("_fadeTo", &Graphic::_fadeTo);
    t.Field("_fadeDuration", &Graphic::_fadeDuration);
    t.Field("_fadeElapsed", &Graphic::_fadeElapsed);
    t.Property("color", &Graphic::GetColor, &Graphic::SetColor);
    t.Property("alpha", &Graphic::GetAlpha, &Graphic::SetAlpha).Doc("The colour's alpha");
    t.Property("raycastTarget", &Graphic::IsRaycastTarget, &Graphic::SetRaycastTarget);
    t.Property("fadeAlpha", &Graphic::GetFadeAlpha);
    t.Property("drawColor", &Graphic::GetDrawColor);
    t.Property("canvas", &Graphic::GetCanvas)
        .Doc("The nearest enabled canvas on this object or above, else nil");
    t.Method("CrossFadeAlpha", &Graphic::CrossFadeAlpha)
        .Doc(
            "Fades the fade alpha from its current value to `alpha` over `duration` seconds of frame time "
            "(at once when duration <= 0). The engine has no time scale, so `ignoreTimeScale` changes "
            "nothing yet.");
}

}  // namespace cs
