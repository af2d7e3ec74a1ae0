#include "ui/TipPopWin.h"

#include "engine/Reflect.h"
#include "engine/ui/Button.h"

namespace cs {

void TipPopWin::BindButtons() {
    const Handle<TipPopWin> self(this);
    if (Button* ok = _okBtn.Get())
        ok->OnClick().AddListener([self] {
            if (TipPopWin* dialog = self.Get()) dialog->OKClick();
        });
}

CS_REFLECT(TipPopWin, "TipPopWin") {
    t.Base<PopDialogBase>();
    t.Field("_okBtn", &TipPopWin::_okBtn);
    t.StaticProperty("ClassName", [] { return TipPopWin::ClassName; });
    t.Method("OKClick", &TipPopWin::OKClick);
}

}  // namespace cs
