/*
 * Runs a marquee by moving the component's own transform from a start position to a final one, one
 * notice per pass. StartRun has Init find the label and measure the first notice, works out the
 * final position and starts the Move routine. On arrival Move asks NextNoticeText for the next
 * text and jumps back to the start, or ends the run. _status keeps Move's loop alive, and _move
 * holds the routine's id so that a later StartRun can stop it.
 */
#include "web/RunLightText.h"

#include <cmath>
#include <utility>

#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "session/DataCenter.h"

namespace cs {

namespace {

size_t NoticeCount() {
    const ListPtr& list = DataCenter::NoticeData()->rollingData;
    return list ? list->size() : 0;
}

}  // namespace

void RunLightText::Start() {
    // Both images are hidden at once here; StartRun fades them in when there is a run to show.
    FadeImages(0, 0);
    if (_loop) StartRoutine(WaitForNotices());
}

// Checked once per frame. A list with no notice is waited past too: the strip stays
// transparent until there is something to show.
Routine RunLightText::WaitForNotices() {
    co_await Until([] { return NoticeCount() > 0; });
    StartRun();
}

void RunLightText::FadeImages(float alpha, float seconds) {
    // Either handle may be empty, in which case that image is skipped.
    for (const Handle<Image>& image : {_iconImg, _bgImg})
        if (Image* i = image.Get()) i->CrossFadeAlpha(alpha, seconds, false);
}

void RunLightText::Init() {
    _rt = Handle<Transform>(&GetTransform());
    // A label on this object is preferred; the children are searched only when it has none. With
    // no label at all the run still works, with a width of 0.
    Text* label = GetComponent<Text>();
    if (!label) label = GetSceneObject().GetComponentInChildren<Text>(true);
    _txt = Handle<Text>(label);
    // NextNoticeText increments before it reads, so -1 makes the first notice index 0.
    _curIndex = -1;
    NextNoticeText();
    _startPos = GetTransform().GetLocalPosition();
    // The width is measured after the text has been set, so it is that of the first notice.
    const float width = label ? label->GetPreferredWidth() : 0.0f;
    // With a start x of 0 and a text 300 wide this gives x = -400. StartRun takes only y and z
    // from it and works out its own x.
    _endPos = {_startPos.x - width - 100, _startPos.y, _startPos.z};
}

void RunLightText::NextNoticeText() {
    const ListPtr list = DataCenter::NoticeData()->rollingData;
    const size_t count = list ? list->size() : 0;
    std::string text;
    if (count == 0) {
        // Going back to -1 lets the next call show index 0 once the list has notices again.
        _curIndex = -1;
    } else {
        // A list replaced by a shorter one starts again from its first notice.
        if (++_curIndex < 0 || static_cast<size_t>(_curIndex) >= count) _curIndex = 0;
        const Value content = (*list)[static_cast<size_t>(_curIndex)].Get("n_content");
        // A notice whose content is not a string leaves the text empty, so the label is blanked
        // and does not keep the previous notice.
        if (content.IsString()) text = content.AsString();
    }
    if (Text* label = _txt.Get()) label->SetText(std::move(text));
}

void RunLightText::StartRun() {
    // A run under way starts over.
    if (_move != 0) StopRoutine(std::exchange(_move, 0));
    // This has to come before the rest, which reads the _txt, _startPos and _endPos it sets.
    Init();
    GetTransform().SetLocalPosition(_startPos);
    const Text* label = _txt.Get();
    const float width = label ? label->GetPreferredWidth() : 0.0f;
    // Taken once, from the first notice: later notices run to the same place.
    const Image* background = _bgImg.Get();
    // For a text 300 wide, a strip of 600 gives -600 - 300 = -900. Without a strip, a screen of
    // 1280 gives -1280 - 300 - 100 = -1680.
    const float x = background ? -background->GetTransform().GetRect().width - width
                               : -static_cast<float>(Device::ScreenWidth()) - width - 100;
    _finalPos = {x, _endPos.y, _endPos.z};
    // Move tests this flag before its first step, so it must be set before the routine starts.
    _status = true;
    FadeImages(1, kFadeSeconds);
    _move = StartRoutine(Move());
}

Routine RunLightText::Move() {
    while (_status) {
        co_await Seconds(kStepSeconds);
        co_await EndOfFrame();
        Transform& transform = GetTransform();
        Vector3 at = transform.GetLocalPosition();
        const float step =
            static_cast<float>(Engine::Current().GetTime().deltaTime) * static_cast<float>(_curMoveSpd);
        const float dx = _finalPos.x - at.x, dy = _finalPos.y - at.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // Snapping to the target when it lies within one step prevents overshooting it. In the
        // other branch distance is greater than step, so the division there never meets a zero
        // distance.
        if (distance <= step || distance == 0) {
            at.x = _finalPos.x;
            at.y = _finalPos.y;
        } else if (step > 0) {
            // The offset is scaled to the length of the step: dx -30 and dy 40 are 50 apart, so a
            // step of 10 moves x by -6 and y by 8.
            at.x += dx / distance * step;
            at.y += dy / distance * step;
        }
        transform.SetLocalPosition(at);
        const float left = std::hypot(_finalPos.x - at.x, _finalPos.y - at.y);
        if (left > kArrived) continue;
        if (_loop || _times > 0) {
            // _times counts the passes after the first: with 2, the first two arrivals lower it to
            // 1 and then 0, and the third ends the run, making three passes.
            if (!_loop) --_times;
            NextNoticeText();
            transform.SetLocalPosition(_startPos);
            continue;
        }
        // Clearing the flag makes the while test fail after the Destroy call, so the routine takes
        // no further step.
        _status = false;
        FadeImages(0, kFadeSeconds);
        Engine::Current().Destroy(&GetSceneObject());
    }
}

// _move is not registered, since it is only the id StartRun uses to stop the routine.
CS_REFLECT(RunLightText, "RunLightText", "The lobby's rolling-notice marquee: shows the rolling notices one after the other, crossing leftwards") {
    t.Base<Component>();
    t.Field("_iconImg", &RunLightText::_iconImg).Doc("The icon faded with the marquee");
    t.Field("_bgImg", &RunLightText::_bgImg).Doc("The background strip faded with the marquee");
    t.Field("_curMoveSpd", &RunLightText::_curMoveSpd).Doc("Speed in units per second");
    t.Field("_startPos", &RunLightText::_startPos).Doc("Where each notice starts");
    t.Field("_endPos", &RunLightText::_endPos).Doc("Where the marquee stands at rest");
    t.Field("_finalPos", &RunLightText::_finalPos).Doc("Where each notice ends, left of the screen or strip");
    t.Field("_txt", &RunLightText::_txt).Doc("The label that shows the notice");
    t.Field("_rt", &RunLightText::_rt).Doc("The transform that moves");
    t.Field("_status", &RunLightText::_status).Doc("Whether a notice is moving");
    t.Field("_times", &RunLightText::_times).Doc("Further passes to run before the object is destroyed");
    t.Field("_curIndex", &RunLightText::_curIndex).Doc("Index of the notice shown (-1 for none)");
    t.Field("_loop", &RunLightText::_loop).Doc("Waits for the rolling list and cycles for ever");
    t.Method("StartRun", &RunLightText::StartRun).Doc("Starts the marquee over from the first notice");
    t.Method("Init", &RunLightText::Init).Doc("Finds the label, shows the first notice and takes the start and final positions");
    t.Method("NextNoticeText", &RunLightText::NextNoticeText).Doc("Shows the next rolling notice (from the first after the last; empty for none)");
}

}  // namespace cs
