/*
 * Moves a line of text across the screen by linear interpolation, one pass at a time. StartRun
 * fixes the two end points and begins a pass, Update advances it by frame time, and OnMoveEnd
 * either starts another pass from the same place or notifies the manager and destroys the object.
 * The pass counter has to be set before the first pass ends, since OnMoveEnd decides by it.
 */
#include "ui/NoticeRolling.h"

#include <algorithm>

#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "ui/PopWinManager.h"

namespace cs {

void NoticeRolling::StartRun(const std::string& value, int times) {
    if (times < 0) {
        _loop = true;
    } else {
        // Holds the passes left after the first: 3 gives 2, which OnMoveEnd lowers to 1 and then 0
        // before it ends the run. A count of 0 gives -1, which also ends after one pass.
        _times = times - 1;
    }
    StartRun(value);
}

void NoticeRolling::StartRun(const std::string& value) {
    _rt = Handle<Transform>(&GetTransform());
    if (!_txt) _txt = Handle<Text>(GetSceneObject().GetComponentInChildren<Text>(true));
    const SceneObject* managerObject = Engine::Current().Find(PopWinManager::ObjectName);
    PopWinManager* manager = managerObject ? managerObject->GetComponent<PopWinManager>() : nullptr;
    _popMgr = Handle<PopWinManager>(manager ? manager : PopWinManager::Ins());
    // The position held at this call becomes the start of every pass, so the element must already
    // be in place.
    _startPos = GetTransform().GetLocalPosition();
    Text* label = _txt.Get();
    if (label && !value.empty()) label->SetText(value);
    GetTransform().SetLocalPosition(_startPos);
    const float width = label ? label->GetPreferredWidth() : 0.0f;
    // The width is read after the text is set, so it belongs to the new text. With a screen 1920
    // wide and a label of 500, x ends at -2420.
    _finalPos = {-static_cast<float>(Device::ScreenWidth()) - width, _startPos.y, _startPos.z};
    for (const Handle<Image>& image : {_iconImg, _bgImg})
        if (Image* i = image.Get()) i->CrossFadeAlpha(1, kImageFadeSeconds, false);
    Move();
}

void NoticeRolling::Move() {
    _moveFrom = GetTransform().GetLocalPosition();
    _moveElapsed = 0;
    _moving = true;
}

void NoticeRolling::Update() {
    if (!_moving) return;
    _moveElapsed += static_cast<float>(Engine::Current().GetTime().deltaTime);
    // The clamp keeps a long frame from overshooting the end. After 4 s of the 16, t is 0.25, so a
    // pass from x = 100 to -2420 stands at -530.
    const float t = std::min(_moveElapsed / kPassSeconds, 1.0f);
    const Vector3 at{_moveFrom.x + (_finalPos.x - _moveFrom.x) * t,
                     _moveFrom.y + (_finalPos.y - _moveFrom.y) * t,
                     _moveFrom.z + (_finalPos.z - _moveFrom.z) * t};
    GetTransform().SetLocalPosition(t >= 1 ? _finalPos : at);
    if (t >= 1) {
        // Cleared first because OnMoveEnd may call Move, which sets it again for the next pass.
        _moving = false;
        OnMoveEnd();
    }
}

void NoticeRolling::OnMoveEnd() {
    if (_times <= 0) {
        if (PopWinManager* manager = _popMgr.Get()) manager->PopWinRunLightTipsNext();
        Engine::Current().Destroy(&GetSceneObject());
        return;
    }
    --_times;
    GetTransform().SetLocalPosition(_startPos);
    Move();
}

CS_REFLECT(NoticeRolling, "NoticeRolling", "A run-light element: one line of text crossing the strip leftwards, then destroying itself") {
    t.Base<Component>();
    t.Field("_iconImg", &NoticeRolling::_iconImg).Doc("The icon shown with the text");
    t.Field("_bgImg", &NoticeRolling::_bgImg).Doc("The background image, faded with the text");
    t.Field("_startPos", &NoticeRolling::_startPos).Doc("Where each pass starts");
    t.Field("_finalPos", &NoticeRolling::_finalPos).Doc("Where each pass ends (off screen on the left)");
    t.Field("_txt", &NoticeRolling::_txt).Doc("The label that shows the text");
    t.Field("_rt", &NoticeRolling::_rt).Doc("The transform that moves");
    t.Field("_popMgr", &NoticeRolling::_popMgr).Doc("The popup manager told when the last pass ends");
    t.Field("_times", &NoticeRolling::_times).Doc("Passes left to run");
    t.Field("_loop", &NoticeRolling::_loop).Doc("Set by a negative pass count (nothing reads it)");
    t.Method("StartRun", [](NoticeRolling& n, std::string value, int times) { n.StartRun(value, times); }).Doc("Shows the text for the given number of passes (0 counts as 1) and starts the first", {"value", "times"});
    t.Method("StartRun", [](NoticeRolling& n, std::string value) { n.StartRun(value); }).Doc("Starts the first pass with the text (an empty text keeps the label's text)", {"value"});
}

}  // namespace cs
