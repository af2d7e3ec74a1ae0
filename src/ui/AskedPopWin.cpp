/*
 * Connects the dialog's buttons to its two answers. The yes button leads to YesClick, the no and
 * close buttons to NoClick, and both of those pass their number to the base class through Answer.
 */
#include "ui/AskedPopWin.h"

#include "engine/Reflect.h"
#include "engine/ui/Button.h"

namespace cs {

void AskedPopWin::BindButtons() {
    // Listeners hold this Handle, so a click that arrives after the dialog is gone finds null and
    // does nothing.
    const Handle<AskedPopWin> self(this);
    if (Button* yes = _yesBtn.Get())
        yes->OnClick().AddListener([self] {
            if (AskedPopWin* dialog = self.Get()) dialog->YesClick();
        });
    // No and close share one listener body, which is why both answer 0. A button missing from the
    // scene gives null and is skipped, as the optional _closeBtn may be.
    for (const Handle<Button>& button : {_noBtn, _closeBtn})
        if (Button* b = button.Get())
            b->OnClick().AddListener([self] {
                if (AskedPopWin* dialog = self.Get()) dialog->NoClick();
            });
}

CS_REFLECT(AskedPopWin, "AskedPopWin", "The question dialog: a message with yes and no buttons; yes answers 1, no (or close) 0") {
    t.Base<PopDialogBase>();
    t.Field("_yesBtn", &AskedPopWin::_yesBtn).Doc("The button that answers 1");
    t.Field("_noBtn", &AskedPopWin::_noBtn).Doc("The button that answers 0");
    t.Field("_closeBtn", &AskedPopWin::_closeBtn).Doc("An optional close button that answers 0, as no does");
    t.StaticProperty("ClassName", [] { return AskedPopWin::ClassName; }).Doc("The name the dialog registers under on the message bus");
    t.Method("YesClick", &AskedPopWin::YesClick).Doc("Answers 1 (yes): the dialog fades out, then its function is called");
    t.Method("NoClick", &AskedPopWin::NoClick).Doc("Answers 0 (no): the dialog fades out, then its function is called");
}

}  // namespace cs
