#pragma once

#include <string>

#include "core/GameEventsOwnerNames.h"
#include "ui/PopDialogBase.h"

namespace cs {

class Button;

// The tip dialog (slot 1 of the popup manager): a message with one confirm button, which
// answers 1 after the dialog has faded out.
class TipPopWin final : public PopDialogBase {
    CS_OBJECT(TipPopWin)

    static inline const std::string& ClassName = bus_names::TipPopWin::ClassName;

    TipPopWin() : PopDialogBase(ClassName) {}

    void OKClick() { Answer(1); }

protected:
    void BindButtons() override;

private:
    Handle<Button> _okBtn;
};

}  // namespace cs
