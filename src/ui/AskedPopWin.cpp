#include "ui/AskedPopWin.h"

#include "engine/Reflect.h"
#include "engine/ui/Button.h"

namespace cs {

void AskedPopWin::BindButtons() {
    const Handle<AskedPopWin> self(this);
    if (Button* yes = _yesBtn.Get())
        yes->OnClick().AddListener([self] {
            if (AskedPopWin* dialog = self.Get()) dialog->YesClick();
        });
    for (const Handle<Button>& button : {_noBtn, _closeBtn})
        if (Button* b = button.Get())
            b->OnClick().AddListener([self] {
                if (AskedPopWin* dialog = self.Get()) dialog->NoClick();
            });
}

CS_REFLECT(AskedPopWin, "AskedPopWin") {
    t.Base<PopDialogBase>();
    t.Field("_yesBtn", &AskedPopWin::_yesBtn);
    t.Field("_noBtn", &AskedPopWin::_noBtn);
    t.Field("_closeBtn", &AskedPopWin::_closeBtn);
    t.StaticProperty("ClassName", [] { return AskedPopWin::ClassName; });
    t.Method("YesClick", &AskedPopWin::YesClick);
    t.Method("NoClick", &AskedPopWin::NoClick);
}

}  // namespace cs
