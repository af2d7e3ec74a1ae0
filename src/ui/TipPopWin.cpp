/*
 * Connects the confirm button of the tip dialog to OKClick; sending the answer and fading out are
 * left to PopDialogBase.
 */
#include "ui/TipPopWin.h"

#include "engine/Reflect.h"
#include "engine/ui/Button.h"

namespace cs {

void TipPopWin::BindButtons() {
    // The listener holds a handle instead of this, so a press after the dialog is gone does
    // nothing.
    const Handle<TipPopWin> self(this);
    if (Button* ok = _okBtn.Get())
        ok->OnClick().AddListener([self] {
            if (TipPopWin* dialog = self.Get()) dialog->OKClick();
        });
}

CS_REFLECT(TipPopWin, "TipPopWin", "The tip dialog: a message with one confirm button, which answers 1") {
    t.Base<PopDialogBase>();
    t.Field("_okBtn", &TipPopWin::_okBtn).Doc("The confirm button");
    t.StaticProperty("ClassName", [] { return TipPopWin::ClassName; }).Doc("The name the dialog registers under on the message bus");
    t.Method("OKClick", &TipPopWin::OKClick).Doc("Answers 1: the dialog fades out, then its function is called");
}

}  // namespace cs
