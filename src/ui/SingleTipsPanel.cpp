#include "ui/SingleTipsPanel.h"

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/Text.h"

namespace cs {

void SingleTipsPanel::ShowPanel(const Value& value) {
    if (Text* label = _msgTxt.Get()) label->SetText(value.ToString());
    OpenWithFade(_panel.Get());
}

void SingleTipsPanel::ClosePanel() {
    CloseWithFade(_panel.Get(), nullptr);
}

Text* SingleTipsPanel::GetMessageLabel() const {
    return _msgTxt.Get();
}

CS_REFLECT(SingleTipsPanel, "SingleTipsPanel") {
    t.Base<PopPanelBase>();
    t.Field("_msgTxt", &SingleTipsPanel::_msgTxt);
    t.Field("_panel", &SingleTipsPanel::_panel);
}

}  // namespace cs
