/*
 * Opens and closes a panel around a timed fade, with _closing marking a fade-out under way.
 * OpenWithFade clears the mark, CloseWithFade sets it, and the completion of the fade clears it
 * again before hiding the panel and running the caller's follow-up.
 */
#include "ui/PopPanelBase.h"

#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "schedule/CoroutineTools.h"

namespace cs {

void PopPanelBase::ShowPanel(const Value&) {}

void PopPanelBase::ClosePanel() {}

void PopPanelBase::OpenWithFade(SceneObject* scale) {
    // A fade-out cut short by reopening never reaches its completion, so the flag is cleared here;
    // left set, it would make CloseWithFade refuse every later close.
    _closing = false;
    SceneObject& self = GetSceneObject();
    self.SetActive(true);
    self.SetAsLastSibling();
    CoroutineTools::Instance().FadeIn(&self, scale, nullptr);
}

bool PopPanelBase::CloseWithFade(SceneObject* scale, std::function<void()> after) {
    SceneObject& self = GetSceneObject();
    if (!self.IsActiveSelf() || _closing) return false;
    _closing = true;
    const Handle<PopPanelBase> panel(this);
    CoroutineTools::Instance().FadeOut(&self, scale, [panel, after = std::move(after)] {
        PopPanelBase* p = panel.Get();
        if (!p) return;  // the panel went with its scene while it faded
        p->_closing = false;
        p->GetSceneObject().SetActive(false);
        // Runs last, with the panel hidden and the flag clear, so the follow-up may show this
        // panel again without it being hidden afterwards.
        if (after) after();
    });
    return true;
}

CS_REFLECT(PopPanelBase, "PopPanelBase", "Base of the popup manager's modal panels, opened with ShowPanel and closed with ClosePanel") {
    t.Base<Component>();
    t.Method("ShowPanel", [](PopPanelBase& p, Value value) { p.ShowPanel(value); }).Doc("Opens the panel with the given value (what it means depends on the panel)", {"value"});
    t.Method("ClosePanel", [](PopPanelBase& p) { p.ClosePanel(); }).Doc("Fades the panel out and hides it; a hidden or closing panel is left as it is");
    t.Property("isClosing", &PopPanelBase::IsClosing).Doc("True from the start of a fade-out until the panel is hidden or shown again");
}

}  // namespace cs
