/*
 * Turns two quick presses of one button into a toggle of the scene's log viewer. Awake connects
 * the button's click to Press, Press pairs the clicks through ButtonClicked and ResetTime, and
 * FixedUpdate drops a first press that has waited too long. A completed pair goes to
 * LogViewerSwitch, whose static methods look the viewer up afresh on each call, so neither
 * component keeps a reference to it.
 */
#include "diagnostics/DoubleClickShow.h"

#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/LogViewer.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Button.h"

namespace cs {

namespace {
constexpr double kDoublePressSeconds = 0.5;

double Now() {
    return Engine::Current().GetTime().time;
}

LogViewer* FindViewer() {
    return Engine::Current().FindObjectOfType<LogViewer>(true);
}
}  // namespace

void DoubleClickShow::Awake() {
    // The listener holds a Handle instead of a raw this, so a click that comes after the component
    // is gone finds null and does nothing.
    if (auto* button = GetSceneObject().GetComponent<Button>())
        button->OnClick().AddListener([self = Handle<DoubleClickShow>(this)] {
            if (DoubleClickShow* show = self.Get()) show->Press();
        });
    // Places the button at once instead of waiting for the first late update.
    LateUpdate();
}

void DoubleClickShow::Press() {
    ResetTime = Now();
    if (ButtonClicked) {
        Log::Info("It's DoubleClick!");
        // Cleared so that a third quick press starts a new pair instead of toggling again.
        ButtonClicked = false;
        LogViewerSwitch::ShowOrHide();
    } else {
        ButtonClicked = true;
    }
}

void DoubleClickShow::FixedUpdate() {
    // The comparison is strict: a press at 10.0 s is still pending at 10.5 s and is dropped by the
    // first fixed step after that.
    if (ButtonClicked && Now() - ResetTime > kDoublePressSeconds) ButtonClicked = false;
}

void DoubleClickShow::LateUpdate() {
    Transform& t = GetTransform();
    t.SetAnchorMin({0, 1});
    t.SetAnchorMax({0, 1});
    t.SetPivot({0, 1});
    // With anchors and pivot at the top-left corner, x is the button's left edge: at a screen
    // width of 1920 it is 960 - 40 = 920, and the width of 80 centres the button on 960.
    t.SetAnchoredPosition({static_cast<float>(Device::ScreenWidth()) / 2 - 40, -10});
    t.SetSizeDelta({80, 50});
}

void LogViewerSwitch::Awake() {
    if (!FindViewer()) Log::Warning("LogViewerSwitch: the scene has no log viewer");
}

void LogViewerSwitch::ShowOrHide() {
    LogViewer* viewer = FindViewer();
    if (!viewer) {
        Log::Error("显示日志查看器失败：场景中没有日志查看器组件");
        return;
    }
    if (viewer->IsShown())
        viewer->Close();
    else
        viewer->Show();
}

void LogViewerSwitch::Close() {
    LogViewer* viewer = FindViewer();
    if (!viewer) {
        Log::Error("关闭日志查看器失败：场景中没有日志查看器组件");
        return;
    }
    viewer->Close();
}

CS_REFLECT(DoubleClickShow, "DoubleClickShow", "The small \"Debug\" button: two presses within 0.5 s show or hide the log viewer") {
    t.Base<Component>();
    t.Property(
        "ButtonClicked", [](const DoubleClickShow& d) { return d.ButtonClicked; },
        [](DoubleClickShow& d, bool v) { d.ButtonClicked = v; }).Doc("Whether a first press is waiting for a second");
    t.Property("ResetTime", [](const DoubleClickShow& d) { return d.ResetTime; }).Doc("Time of the last press, in seconds since the start");
    t.Method("Press", &DoubleClickShow::Press).Doc("One press of the button");
}

CS_REFLECT(LogViewerSwitch, "LogViewerSwitch", "Shows and closes the scene's log viewer") {
    t.Base<Component>();
    t.StaticMethod("ShowOrHide", &LogViewerSwitch::ShowOrHide).Doc("Shows the log viewer, or hides it when shown");
    t.StaticMethod("Close", &LogViewerSwitch::Close).Doc("Closes the log viewer");
}

}  // namespace cs
