#pragma once

#include "ui/PopPanelBase.h"

namespace cs {

class Text;

// The single-line tips panel (slot 2 of the popup manager): a text with no button and no
// sound. It stays until "PopWinSingleTipsClose" or until another panel opens.
class SingleTipsPanel final : public PopPanelBase {
    CS_OBJECT(SingleTipsPanel)

    // value: the text (nil shows an empty text).
    void ShowPanel(const Value& value) override;
    void ClosePanel() override;

    Text* GetMessageLabel() const;

private:
    Handle<Text> _msgTxt;
    Handle<SceneObject> _panel;
};

}  // namespace cs
