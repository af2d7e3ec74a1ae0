/*
 * Runs one tip from Init to its destruction. Init fills in the text, wires the buttons for the
 * type and starts the auto-close timer; a button or the timer then leads to Close, which accepts
 * only the first answer. Close stops the timer, triggers the close animation and hands the result
 * to the function. The object is destroyed in OnCloseEvent, reached from the animation's event,
 * from AwaitCloseEnd, or directly when no close clip is playing.
 */
#include "ui/TopTipsItem.h"

#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/motion/Animator.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "ui/PopupSupport.h"

namespace cs {

namespace {
constexpr const char* kWho = "TopTipsItem";
// Sound effect of the top tips: showing and every button.
constexpr int kTipSound = 0;

void Show(Button* button, bool shown) {
    if (button) button->GetSceneObject().SetActive(shown);
}
}  // namespace

void TopTipsItem::Init(const std::string& msg, int type, Value callBack) {
    Log::Info("TopTipsItem-----msg = " + msg);
    if (Text* label = _msgTxt.Get()) label->SetText(msg);
    _callBack = callBack.IsCallable() ? std::move(callBack) : Value();
    // Another type, such as the -1 the panel sends for an unusable one, leaves the buttons as the
    // template has them and binds none; the timer still closes the tip with answer 0.
    if (type == 0) {
        Show(_okBtn.Get(), true);
        Show(_yesBtn.Get(), false);
        Show(_noBtn.Get(), false);
        Bind(_okBtn.Get(), &TopTipsItem::OKClick);
    } else if (type == 1) {
        Show(_okBtn.Get(), false);
        Show(_yesBtn.Get(), true);
        Show(_noBtn.Get(), true);
        Bind(_yesBtn.Get(), &TopTipsItem::OKClick);
        Bind(_noBtn.Get(), &TopTipsItem::NoClick);
    }
    // A timer from an earlier Init is stopped first, so the 10 s count from the latest call.
    CancelScheduled();
    _autoClose = StartRoutine(AutoCloseAfter(kAutoCloseSeconds));
}

void TopTipsItem::Bind(Button* button, void (TopTipsItem::*click)()) {
    if (!button) return;
    // The listener may outlive the item, so it holds a handle and checks it at each press.
    const Handle<TopTipsItem> self(this);
    button->OnClick().AddListener([self, click] {
        if (TopTipsItem* item = self.Get()) (item->*click)();
    });
}

Routine TopTipsItem::AutoCloseAfter(float seconds) {
    co_await Seconds(seconds);
    _autoClose = 0;  // this routine is ending: nothing left to cancel
    AutoClose();
}

void TopTipsItem::CancelScheduled() {
    // The id is cleared as it is read, so a second call finds 0 and stops nothing.
    if (_autoClose != 0) StopRoutine(std::exchange(_autoClose, 0));
}

void TopTipsItem::OKClick() {
    Close(1, true);
}

void TopTipsItem::NoClick() {
    Close(0, true);
}

void TopTipsItem::AutoClose() {
    Close(0, false);
}

void TopTipsItem::Close(int result, bool withSound) {
    // A tip answers once: later presses and a late timer find it closing.
    if (_answered) return;
    // Set before the sound and the function run, so a call that leads back here returns at the
    // test above.
    _answered = true;
    if (withSound) popup::PlaySoundEffect(kTipSound, kWho);
    CancelScheduled();
    Animator* animator = GetComponent<Animator>();
    if (animator && animator->IsActiveAndEnabled() && animator->GetCloseFlag() == kCloseFlag) {
        animator->SetBool(kCloseFlag, true);
    }
    // The wait is started only when the close clip is already the current one; otherwise
    // AwaitCloseEnd would have nothing to wait for.
    if (animator && animator->IsPlaying() && animator->CurrentClip() == animator->GetCloseClip()) {
        StartRoutine(AwaitCloseEnd());
    } else {
        // Nothing would ever play the close animation to its end event.
        OnCloseEvent();
    }
    // The function is moved out of the member first, so the item no longer holds it while it runs.
    popup::CallResult(std::exchange(_callBack, Value()), result, kWho);
}

Routine TopTipsItem::AwaitCloseEnd() {
    const Handle<Animator> animator(GetComponent<Animator>());
    const std::string clip = animator ? animator->GetCloseClip() : std::string();
    // The references stay valid across the wait because both locals live in the coroutine's frame.
    const Until ended([&animator, &clip] {
        return !animator || !animator->IsPlaying() || animator->CurrentClip() != clip;
    });
    co_await ended;
    OnCloseEvent();
}

void TopTipsItem::OnCloseEvent() {
    // The animation's event and AwaitCloseEnd may both arrive here; the second finds the item
    // being destroyed and does nothing.
    if (!IsDestroying()) Engine::Current().Destroy(&GetSceneObject());
}

Text* TopTipsItem::GetMessageLabel() const {
    return _msgTxt.Get();
}

CS_REFLECT(TopTipsItem, "TopTipsItem", "One top tip: a message with a confirm button or yes and no buttons, closing itself after 10 s") {
    t.Base<Component>();
    t.Field("_msgTxt", &TopTipsItem::_msgTxt).Doc("The label that shows the message");
    t.Field("_okBtn", &TopTipsItem::_okBtn).Doc("The confirm button (type 0)");
    t.Field("_yesBtn", &TopTipsItem::_yesBtn).Doc("The yes button (type 1)");
    t.Field("_noBtn", &TopTipsItem::_noBtn).Doc("The no button (type 1)");
    t.Field("_callBack", &TopTipsItem::_callBack).Doc("The function that gets the answer");
    t.Method("Init", [](TopTipsItem& item, std::string msg, int type, Value callBack) {
        item.Init(msg, type, std::move(callBack));
    }).Doc("Shows the message with buttons by type (0 confirm, 1 yes and no); the function gets 1 or 0 once", {"msg", "type", "callBack"});
    t.Method("AutoClose", &TopTipsItem::AutoClose).Doc("Closes the tip answering 0, as when its 10 s are up");
    t.Method("OKClick", &TopTipsItem::OKClick).Doc("Answers 1 and plays the close animation");
    t.Method("NoClick", &TopTipsItem::NoClick).Doc("Answers 0 and plays the close animation");
    t.Method("OnCloseEvent", &TopTipsItem::OnCloseEvent).Doc("Destroys the item (the close animation's end event)");
}

}  // namespace cs
