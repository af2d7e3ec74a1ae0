#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Routine.h"
#include "engine/motion/Ease.h"

namespace cs {

class Image;
class SceneObject;
class Tween;

// Runs frame-driven helpers for objects that have no loop of their own:
// popup fades (scale pop plus group-alpha fade) and picture downloads into
// an image. Made on first use on its own object that survives scene loads.
class CoroutineTools : public Component {
    CS_OBJECT(CoroutineTools)

    using Callback = std::function<void()>;

    static CoroutineTools& Instance();

    // Pops `goScale` in and fades `goAlpha` in; `act` runs when the fade ends.
    // Either object may be null; without `goAlpha` there is no fade and no `act`.
    void FadeIn(SceneObject* goAlpha, SceneObject* goScale, Callback act);
    // Shrinks `goScale` and fades `goAlpha` out from its current alpha.
    void FadeOut(SceneObject* goAlpha, SceneObject* goScale, Callback act);
    // The fade routines themselves. They, and LoadingImage, touch no member of
    // the helper, so a script may run them on any object (GodGame.UseIEnum).
    Routine FadeInAnim(Handle<SceneObject> go, Callback act);
    Routine FadeOutAnim(Handle<SceneObject> go, Callback act);

    // Downloads the picture at `url` into `image` (up to three attempts);
    // nothing at all for an empty address.
    void LoadImage(Image* image, const std::string& url, Callback act);
    Routine LoadingImage(Handle<Image> image, std::string url, Callback act);

    // Each byte in decimal, joined by "-": {1, 255, 16} -> "1-255-16".
    static std::string ToHexString(std::span<const uint8_t> bytes);

private:
    void StartFade(SceneObject& go, Routine routine);
    void StartScaleTween(SceneObject& go, Vector3 from, Vector3 to, float duration, Ease ease);
    static void ShowPicture(Image* image, const std::vector<uint8_t>& bytes);

    // Object instance id -> the fade routine last started on it.
    std::map<int64_t, RoutineId> crtDic;
    // Object instance id -> its fade's scale tween; a new one replaces it.
    std::map<int64_t, std::shared_ptr<Tween>> _scaleTweens;
};

}  // namespace cs
