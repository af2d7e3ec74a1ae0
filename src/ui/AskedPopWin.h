#pragma once

#include <string>

#include "core/GameEventsOwnerNames.h"
#include "ui/PopDialogBase.h"

namespace cs {

class Button;

// The question dialog (slot 0 of the popup manager): a message with a yes and a no button, and
// optionally a close button that answers as no does. Yes answers 1, no 0, each after the dialog
// has faded out.
class AskedPopWin final : public PopDialogBase {
    CS_OBJECT(AskedPopWin)

    static inline const std::string& ClassName = bus_names::AskedPopWin::ClassName;

    AskedPopWin() : PopDialogBase(ClassName) {}

    void YesClick() { Answer(1); }
    void NoClick() { Answer(0); }

protected:
    void BindButtons() override;

private:
    Handle<Button> _yesBtn;
    Handle<Button> _noBtn;
    Handle<Button> _closeBtn;  // optional
};

}  // namespace cs
