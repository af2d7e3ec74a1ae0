/*
 * Fades popups in and out and downloads pictures into images, as routines that advance frame by
 * frame on one shared helper object. FadeIn and FadeOut split a popup into two independent
 * effects: a scale tween, and an alpha routine that alone decides when the callback runs. Both are
 * remembered by object id, so a new fade first ends the one before it. A picture goes from
 * LoadImage through LoadingImage, which retries the download, to ShowPicture, which decodes and
 * displays it. Routines hold their targets as handles and test them after a wait, because a target
 * may be destroyed meanwhile.
 */
#include "schedule/CoroutineTools.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "engine/Assets.h"
#include "engine/Engine.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Picture.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ScriptPaths.h"
#include "engine/Transform.h"
#include "engine/motion/Tween.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"

namespace cs {

namespace {
// Reads null once the component is gone, so the next Instance call builds a new helper instead of
// returning a dead one.
Handle<CoroutineTools> gInstance;

constexpr int kImageAttempts = 3;
constexpr float kFadeInPerSecond = 4.0f;
// From 1 to 0 the alpha takes 1 / 3.4, about 0.29 s, which outlasts the 0.2 s shrink.
constexpr float kFadeOutPerSecond = 3.4f;
constexpr float kImageFadeSeconds = 0.5f;
// The bytes of a download that the diagnostic line shows.
constexpr size_t kKeyBytesBegin = 32;
// Exclusive, so the line shows at most 48 - 32 = 16 bytes.
constexpr size_t kKeyBytesEnd = 48;

// Adds the group when the object has none, so a fade works on objects that were not prepared for
// it.
CanvasGroup& GroupOf(SceneObject& go) {
    if (auto* group = go.GetComponent<CanvasGroup>()) return *group;
    return go.AddComponent<CanvasGroup>();
}

float FrameSeconds() {
    return static_cast<float>(Engine::Current().GetTime().deltaTime);
}
}  // namespace

CoroutineTools& CoroutineTools::Instance() {
    if (CoroutineTools* tools = gInstance.Get()) return *tools;
    Engine& engine = Engine::Current();
    SceneObject& object = engine.CreateObject("CoroutineTools");
    auto& tools = object.AddComponent<CoroutineTools>();
    engine.KeepAlive(object);
    // Stored last: if creating the object or component throws, the handle stays null and the next
    // call starts over.
    gInstance = Handle<CoroutineTools>(&tools);
    return tools;
}

void CoroutineTools::FadeIn(SceneObject* goAlpha, SceneObject* goScale, Callback act) {
    // OutBack carries the scale a little past 1 before it settles there. The z scale stays 1
    // throughout.
    if (goScale) StartScaleTween(*goScale, {0.1f, 0.1f, 1}, {1, 1, 1}, 0.4f, Ease::OutBack);
    if (goAlpha) StartFade(*goAlpha, FadeInAnim(Handle<SceneObject>(goAlpha), std::move(act)));
}

// Nothing here deactivates the popup: it stays in the scene, shrunk and transparent, and hiding or
// destroying it is left to `act`.
void CoroutineTools::FadeOut(SceneObject* goAlpha, SceneObject* goScale, Callback act) {
    if (goScale) StartScaleTween(*goScale, {1, 1, 1}, {0.1f, 0.1f, 1}, 0.2f, Ease::InSine);
    if (goAlpha) StartFade(*goAlpha, FadeOutAnim(Handle<SceneObject>(goAlpha), std::move(act)));
}

void CoroutineTools::StartFade(SceneObject& go, Routine routine) {
    const int64_t key = go.GetInstanceID();
    // Two live routines would pull the alpha in opposite directions, +4.0 and -3.4 a second. The
    // stopped routine never reaches its end, so its callback does not run.
    if (auto it = crtDic.find(key); it != crtDic.end()) StopRoutine(it->second);
    crtDic[key] = StartRoutine(std::move(routine));
}

void CoroutineTools::StartScaleTween(SceneObject& go, Vector3 from, Vector3 to, float duration, Ease ease) {
    // An earlier fade's tween would keep writing the scale after this one ends.
    std::shared_ptr<Tween>& tween = _scaleTweens[go.GetInstanceID()];
    // The map makes a null entry for an object seen for the first time, hence the test.
    if (tween) tween->Kill();
    // ScaleTo is given only the end value, so the starting scale has to be in place before the
    // tween is made.
    go.GetTransform().SetLocalScale(from);
    tween = Tween::ScaleTo(go.GetTransform(), to, duration, ease);
}

// With frames of 0.02 s each step adds 0.08, so the alpha reaches 1 at the 13th step. A null
// object, or a group destroyed on the way, ends the loop early, and `act` still runs.
Routine CoroutineTools::FadeInAnim(Handle<SceneObject> go, Callback act) {
    Handle<CanvasGroup> group(go ? &GroupOf(*go) : nullptr);
    // Set before the first wait, so the popup does not keep its old alpha until the loop takes its
    // first step.
    if (group) group->SetAlpha(0);
    co_await EndOfFrame();
    while (group && group->GetAlpha() < 1) {
        group->SetAlpha(group->GetAlpha() + kFadeInPerSecond * FrameSeconds());
        co_await EndOfFrame();
    }
    if (act) act();
}

// Starts from the alpha it finds, so a popup caught at 0.5 needs only about 0.15 s. One that is
// already at 0 skips the loop and gets its callback after a single frame.
Routine CoroutineTools::FadeOutAnim(Handle<SceneObject> go, Callback act) {
    Handle<CanvasGroup> group(go ? &GroupOf(*go) : nullptr);
    co_await EndOfFrame();
    while (group && group->GetAlpha() > 0) {
        group->SetAlpha(group->GetAlpha() - kFadeOutPerSecond * FrameSeconds());
        co_await EndOfFrame();
    }
    if (act) act();
}

void CoroutineTools::LoadImage(Image* image, const std::string& url, Callback act) {
    if (url.empty()) return;
    StartRoutine(LoadingImage(Handle<Image>(image), url, std::move(act)));
}

Routine CoroutineTools::LoadingImage(Handle<Image> image, std::string url, Callback act) {
    // A failed download is retried at once with a fresh request. After the third failure the
    // routine ends without calling `act`, so a caller must not rely on the callback to learn of
    // failure.
    for (int attemptsLeft = kImageAttempts; attemptsLeft > 0;) {
        std::shared_ptr<HttpRequest> request = HttpRequest::Get(url);
        co_await WaitFor(request);
        --attemptsLeft;
        if (request->Error().empty()) {
            Log::Info("LoadHeadIcon: url = " + url);
            // The handle is read only now, after the wait, as the image may be gone. The callback
            // below means that the download succeeded, not that a picture is showing: bytes that
            // do not decode are not retried and still lead to it.
            ShowPicture(image.Get(), request->Bytes());
            if (act) act();
            co_return;
        }
        Log::Warning("图片error:" + request->Error());
    }
}

void CoroutineTools::ShowPicture(Image* image, const std::vector<uint8_t>& bytes) {
    std::string decodeError;
    std::shared_ptr<Picture> picture = Picture::Decode(bytes, &decodeError);
    // A download shorter than 48 bytes shows the part of bytes 32..47 it has
    // (none below 33 bytes); an undecodable one shows width and height 0.
    const size_t begin = std::min(kKeyBytesBegin, bytes.size());
    // Clamping both ends keeps the subspan within the data: 40 bytes give 32 to 40, and 20 bytes
    // give the empty range 20 to 20.
    const size_t end = std::min(kKeyBytesEnd, bytes.size());
    Log::Warning(fmt::format("该头像关键byte数据 {0}, width: {1}, height: {2}",
                             ToHexString(std::span(bytes).subspan(begin, end - begin)),
                             picture ? picture->Width() : 0, picture ? picture->Height() : 0));
    if (!picture) {
        Log::Warning(decodeError);
        return;
    }
    if (!image) return;  // the image went while its picture was loading
    // Whatever fails while the picture is put up is logged here, so LoadingImage still goes on to
    // its callback.
    try {
        auto& asset = Engine::Current().CreateAsset<PictureAsset>();
        asset.picture = std::move(picture);
        image->SetPicture(&asset);
        // Activated after the picture is set, so an image kept inactive until now does not appear
        // without it.
        image->GetSceneObject().SetActive(true);
        // The zero-length fade makes the image transparent first, which gives the half-second fade
        // below its starting point.
        image->CrossFadeAlpha(0, 0, true);
        image->CrossFadeAlpha(1, kImageFadeSeconds, false);
    } catch (const std::exception& e) {
        Log::Warning(e.what());
    }
}

std::string CoroutineTools::ToHexString(std::span<const uint8_t> bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The separator goes before every byte but the first, so there is no trailing one and
        // empty input gives empty text.
        if (i > 0) text += '-';
        text += std::to_string(bytes[i]);
    }
    return text;
}

namespace {

// A script's absent address arrives as nil and counts as empty; a file:///
// address must name a file of the data or package folder (ScriptPaths).
std::string ScriptImageAddress(const Value& url) {
    // Not only nil but any value that is not a string counts as empty here, and no such value
    // reaches ResolveAddress.
    const bool given = url.IsString() && !url.AsString().empty();
    return given ? ScriptPaths::ResolveAddress(url.AsString()) : std::string();
}

}  // namespace

CS_REFLECT(
    CoroutineTools, "CoroutineTools",
    "Popup fades and picture downloads for objects without a loop of their own (CoroutineTools.Instance)") {
    t.Base<Component>();
    t.StaticProperty("Instance", [] {
         return &CoroutineTools::Instance();
     }).Doc("The instance (made on first use)");
    t.Method("FadeIn", &CoroutineTools::FadeIn)
        .Doc("Shows a popup: pops goScale in and fades goAlpha in; done() when the fade ends",
             {"goAlpha", "goScale", "done"});
    t.Method("FadeOut", &CoroutineTools::FadeOut)
        .Doc("Hides a popup: fades goAlpha out and shrinks goScale; done() at the end",
             {"goAlpha", "goScale", "done"});
    // The routines themselves, for a script to run where it likes (GodGame.UseIEnum, a yield).
    t.Method("FadeInAnim", [](CoroutineTools& c, Handle<SceneObject> go, CoroutineTools::Callback act) {
         // A routine handed out this way is not entered in crtDic, so a later FadeIn or FadeOut on
         // the object does not stop it.
         return c.FadeInAnim(std::move(go), std::move(act));
     }).Doc("The fade-in routine itself, to run or yield", {"object", "done"});
    t.Method("FadeOutAnim", [](CoroutineTools& c, Handle<SceneObject> go, CoroutineTools::Callback act) {
         return c.FadeOutAnim(std::move(go), std::move(act));
     }).Doc("The fade-out routine itself, to run or yield", {"object", "done"});
    // The address is taken as a Value so that nil is accepted, and it passes through
    // ScriptImageAddress, a step that C++ callers of LoadImage do not get.
    t.Method("LoadImage", [](CoroutineTools& c, Image* image, Value url, CoroutineTools::Callback act) {
         c.LoadImage(image, ScriptImageAddress(url), std::move(act));
     }).Doc("Downloads the picture at url into the image (up to three attempts)", {"image", "url", "done"});
    t.Method("LoadingImage", [](CoroutineTools& c, Handle<Image> image, Value url,
                                CoroutineTools::Callback act) {
         return c.LoadingImage(std::move(image), ScriptImageAddress(url), std::move(act));
     }).Doc("The picture download routine itself", {"image", "url", "done"});
    // An argument that is not a byte value gives an empty string rather than an error.
    t.StaticMethod("ToHexString", [](Value bytes) {
         return bytes.IsBytes() ? CoroutineTools::ToHexString(bytes.AsBytes()) : std::string();
     }).Doc("Each byte in decimal, joined by \"-\" ({1, 255, 16} gives \"1-255-16\")", {"bytes"});
}

}  // namespace cs
