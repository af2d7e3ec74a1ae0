#include "ui/SilentCard.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "ui/PopWinManager.h"

namespace cs {

namespace {
// The rise per frame is 10 times the distance left, and at least 6 units per second.
constexpr float kRiseRate = 10.0f;
constexpr float kSmallestStep = 0.06f;
constexpr float kSlowRise = 6.0f;
}  // namespace

void SilentCard::Init(const std::string& texContent, PopWinManager* spt) {
    _spt = Handle<PopWinManager>(spt);
    _msgAreaTxt = Handle<Text>(GetSceneObject().GetComponentInChildren<Text>(true));
    if (Text* label = _msgAreaTxt.Get()) label->SetText(texContent);
    if (!_canvasG) _canvasG = Handle<CanvasGroup>(GetComponent<CanvasGroup>());
    _status = Shown;
    _delta = 0;
    _matAlphaValue = 1;
    if (CanvasGroup* group = _canvasG.Get()) group->SetAlpha(1);
}

void SilentCard::Update() {
    const auto dt = static_cast<float>(Engine::Current().GetTime().deltaTime);
    if (_move > 0) {
        float step = _move * kRiseRate * dt;
        if (step < kSmallestStep) step = dt * kSlowRise;
        Transform& transform = GetTransform();
        Vector3 position = transform.GetLocalPosition();
        if (step > _move) {
            position.y += _move;
            _move = 0;
        } else {
            position.y += step;
            _move -= step;
        }
        transform.SetLocalPosition(position);
    }
    _delta += dt;
    if (_status == Shown && _delta >= kShownSeconds) {
        _delta = 0;
        _status = Fading;
    }
    if (_status == Fading) {
        _matAlphaValue -= kFadePerSecond * dt;
        if (CanvasGroup* group = _canvasG.Get()) group->SetAlpha(std::max(_matAlphaValue, 0.0f));
        if (_matAlphaValue <= 0) {
            _status = Gone;
            if (PopWinManager* manager = _spt.Get()) manager->RemovePop(&GetSceneObject());
            Engine::Current().Destroy(&GetSceneObject());
        }
    }
}

CS_REFLECT(SilentCard, "SilentCard") {
    t.Base<Component>();
    t.Field("_canvasG", &SilentCard::_canvasG);
    t.Field("_bgImg", &SilentCard::_bgImg);
    t.Field("_msgAreaTxt", &SilentCard::_msgAreaTxt);
    t.Field("_status", &SilentCard::_status);
    t.Field("_move", &SilentCard::_move);
    t.Field("_delta", &SilentCard::_delta);
    t.Field("_matAlphaValue", &SilentCard::_matAlphaValue);
    t.Field("_spt", &SilentCard::_spt);
    t.Method("Init", &SilentCard::Init);
    t.Method("MoveUp", &SilentCard::MoveUp);
}

}  // namespace cs
