/*
 * Drives a short message card frame by frame: Init sets the text and starts the clock, and Update
 * lifts the card and takes it from shown through fading to gone. Rising and fading do not depend
 * on each other: MoveUp only adds to _move, which Update uses up, while _delta and _matAlphaValue
 * time the message. Before Init the status is 0, so a card can rise but does not fade.
 */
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
// At 60 frames per second the eased step falls below this once less than 0.36 units are left. The
// steady kSlowRise then takes over, because easing alone would come ever closer to the target
// without reaching it.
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
        // The last step is cut to the distance left, so the card lands exactly and _move ends at 0
        // instead of going negative.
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
    // This test reads the status just set above, so the fade begins in the same frame in which the
    // 3 s run out.
    if (_status == Fading) {
        _matAlphaValue -= kFadePerSecond * dt;
        if (CanvasGroup* group = _canvasG.Get()) group->SetAlpha(std::max(_matAlphaValue, 0.0f));
        if (_matAlphaValue <= 0) {
            // Gone matches neither test above, so a further Update cannot report or destroy the
            // card twice. The manager is told while the object still exists.
            _status = Gone;
            if (PopWinManager* manager = _spt.Get()) manager->RemovePop(&GetSceneObject());
            Engine::Current().Destroy(&GetSceneObject());
        }
    }
}

CS_REFLECT(SilentCard, "SilentCard", "A silence card: a short message that stays 3 s, fades out and destroys itself") {
    t.Base<Component>();
    t.Field("_canvasG", &SilentCard::_canvasG).Doc("The group whose alpha fades the card");
    t.Field("_bgImg", &SilentCard::_bgImg).Doc("The card's background");
    t.Field("_msgAreaTxt", &SilentCard::_msgAreaTxt).Doc("The label that shows the message");
    t.Field("_status", &SilentCard::_status).Doc("1 shown, 2 fading, 3 gone");
    t.Field("_move", &SilentCard::_move).Doc("How far the card still has to rise");
    t.Field("_delta", &SilentCard::_delta).Doc("Seconds the card has been shown");
    t.Field("_matAlphaValue", &SilentCard::_matAlphaValue).Doc("The card's alpha, from 1 down to 0");
    t.Field("_spt", &SilentCard::_spt).Doc("The popup manager told when the card is gone");
    t.Method("Init", &SilentCard::Init).Doc("Shows the text on the card at full alpha", {"texContent", "spt"});
    t.Method("MoveUp", &SilentCard::MoveUp).Doc("Makes the card rise one card's height further (a newer card arrived)");
}

}  // namespace cs
