#pragma once

#include <functional>

#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

class SceneObject;

// Base of the popup manager's modal panels. The manager knows its panels only through the two
// operations, in this slot order: ShowPanel(value) and ClosePanel().
//
// The helpers open a panel by activation with the fade-in of CoroutineTools and close it with
// the fade-out followed by deactivation. A panel that is hidden, or already fading out, is not
// closed again: a fade-out under way (an answer being delivered) runs to its end. Showing the
// panel again stops a fade-out under way, which then never completes.
class PopPanelBase : public Component {
    CS_OBJECT(PopPanelBase)

    virtual void ShowPanel(const Value& value);
    virtual void ClosePanel();

    // True from the start of a fade-out until the panel is deactivated or shown again.
    bool IsClosing() const { return _closing; }

protected:
    // Activates the panel, moves it last among its siblings (it draws above them) and fades it
    // in; `scale` (may be null) pops in from 0.1 to 1.
    void OpenWithFade(SceneObject* scale);
    // Fades the panel out (shrinking `scale`), deactivates it and then runs `after`. False,
    // doing nothing, when the panel is hidden or already closing.
    bool CloseWithFade(SceneObject* scale, std::function<void()> after);

private:
    bool _closing = false;
};

}  // namespace cs
