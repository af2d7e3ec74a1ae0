/*
 * Runs a modal dialog from opening to answer. ShowPanel stores the answer function and opens the
 * panel; then either Answer takes the function out and delivers it once the fade ends, or
 * ClosePanel drops it. Both go through CloseWithFade, so whichever comes first wins until the
 * panel is shown again.
 */
#include "ui/PopDialogBase.h"

#include <utility>

#include "core/GameEvents.h"
#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/Text.h"
#include "ui/PopupSupport.h"

namespace cs {

namespace {
// Sound effect of the dialogs: opening and every answer.
constexpr int kDialogSound = 2;
}  // namespace

void PopDialogBase::Awake() {
    // The bus callback holds a handle, not the raw pointer, so a message arriving after the dialog
    // is gone does nothing.
    const Handle<PopDialogBase> self(this);
    MM::RegEvent(
        _busName, GameEvents::Sys_Area,
        [self](std::shared_ptr<MMMsgObj> msg, int) {
            if (PopDialogBase* dialog = self.Get()) dialog->OnSystemArea(msg);
        },
        0);
    BindButtons();
}

void PopDialogBase::OnDestroy() {
    // Registration happens in Awake, so a dialog that never woke has none to remove.
    if (HasAwoken()) MM::RemoveEvent(_busName);
}

void PopDialogBase::OnSystemArea(const std::shared_ptr<MMMsgObj>& msg) {
    if (msg && msg->nInstructions == GameEvents::Sys_Close_All_Panel) ClosePanel();
}

void PopDialogBase::ShowPanel(const Value& value) {
    popup::PlaySoundEffect(kDialogSound, _busName);
    // Anything but a callable becomes nil, which also replaces a function left from an earlier
    // opening.
    const Value fn = value.At(1);
    _callBack = fn.IsCallable() ? fn : Value();
    if (Text* label = _msgArea.Get()) label->SetText(value.At(0).ToString());
    OpenWithFade(_panel.Get());
}

void PopDialogBase::ClosePanel() {
    // Closing never answers: the function is let go.
    if (CloseWithFade(_panel.Get(), nullptr)) _callBack = Value();
}

void PopDialogBase::Answer(int result) {
    if (!GetSceneObject().IsActiveSelf() || IsClosing()) return;
    popup::PlaySoundEffect(kDialogSound, _busName);
    // Taken out before the fade, so a ShowPanel during the fade can store a new function without
    // the two being mixed up.
    const Value fn = std::exchange(_callBack, Value());
    CloseWithFade(_panel.Get(), [fn, result, name = _busName] { popup::CallResult(fn, result, name); });
}

Text* PopDialogBase::GetMessageLabel() const {
    return _msgArea.Get();
}

CS_REFLECT(PopDialogBase, "PopDialogBase", "What the question and tip dialogs share: a message, a frame that pops in, and an answer function") {
    t.Base<PopPanelBase>();
    t.Field("_msgArea", &PopDialogBase::_msgArea).Doc("The label that shows the message");
    t.Field("_panel", &PopDialogBase::_panel).Doc("The inner frame that pops in and shrinks out");
    t.Field("_callBack", &PopDialogBase::_callBack).Doc("The function the next answer goes to (nil when none)");
}

}  // namespace cs
