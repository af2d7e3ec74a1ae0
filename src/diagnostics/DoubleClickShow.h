#pragma once

#include "engine/Component.h"

namespace cs {

// The small "Debug" button: it sits on the button's object and keeps it 80 x 50 pixels at
// x = screen width / 2 - 40, 10 pixels below the top edge (under a canvas of one unit per pixel).
// Two presses within 0.5 s show or hide the log viewer (LogViewerSwitch); a first press stays
// pending until a fixed step finds it older than 0.5 s.
class DoubleClickShow final : public Component {
    CS_OBJECT(DoubleClickShow)

    // One press of the button.
    void Press();

    bool ButtonClicked = false;
    // Time of the last press, seconds of frame time since the start.
    double ResetTime = 0;

    void Awake() override;
    void LateUpdate() override;
    void FixedUpdate() override;
};

// Shows and closes the log viewer of the scene (LogViewer: the raw view on a desktop).
class LogViewerSwitch final : public Component {
    CS_OBJECT(LogViewerSwitch)

    static void ShowOrHide();
    static void Close();

    void Awake() override;
};

}  // namespace cs
