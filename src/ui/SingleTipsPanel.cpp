/*
 * Shows one line of text in a frame that fades in and out; the fading itself is done by
 * PopPanelBase, to which each call hands _panel.
 */
#include "ui/SingleTipsPanel.h"

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/Text.h"

namespace cs {

void SingleTipsPanel::ShowPanel(const Value& value) {
    // The text is set before the fade starts, so the previous message does not show during it.
    if (Text* label = _msgTxt.Get()) label->SetText(value.ToString());
    OpenWithFade(_panel.Get());
}

void SingleTipsPanel::ClosePanel() {
    CloseWithFade(_panel.Get(), nullptr);
}

Text* SingleTipsPanel::GetMessageLabel() const {
    return _msgTxt.Get();
}

CS_REFLECT(SingleTipsPanel, "SingleTipsPanel", "The single-line tips panel: a text with no button, shown until closed or another panel opens") {
    t.Base<PopPanelBase>();
    t.Field("_msgTxt", &SingleTipsPanel::_msgTxt).Doc("The label that shows the text");
    t.Field("_panel", &SingleTipsPanel::_panel).Doc("The frame that is shown and hidden");
}

}  // namespace cs
