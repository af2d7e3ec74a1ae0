#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/GameEventsOwnerNames.h"
#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

class Image;
class MMMsgObj;
class PopPanelBase;
class SceneObject;

// The popup layer: listens on the bus area "PopWin" and opens the four modal panels (question
// dialog, tip dialog, single-line tips, loading panel; at most one open at a time), stacks the
// silence cards, queues the run-light tips one after the other, and shows the in-app console.
// Everyone opens popups by bus message; nobody calls the panels directly. One live instance, on
// the scene object "PopWinPanelScripts". Main thread only.
class PopWinManager final : public Component {
    CS_OBJECT(PopWinManager)

    static inline const std::string& ClazzName = bus_names::PopWinManager::ClazzName;
    // The scene object the manager sits on; run-light elements find it by this name.
    static inline const std::string ObjectName = "PopWinPanelScripts";
    // Seconds of the run-light strip's cross-fades.
    static constexpr float kStripFadeSeconds = 0.5f;

    // Slots of PopPanelList.
    enum Slot { Asked = 0, Tip = 1, SingleTips = 2, Loading = 3 };

    static PopWinManager* Ins();

    // Every message of the area "PopWin"; unknown instructions are ignored.
    void ReceiveMessage(const std::shared_ptr<MMMsgObj>& mmo, int mmid);
    // ClosePanel on every panel but `index`, in list order.
    void CloseOtherPanel(int index);
    // Takes a silence card out of the stack.
    void RemovePop(const SceneObject* popGO);
    // A run-light element finished: the next one waiting is shown, or the strip fades out.
    void PopWinRunLightTipsNext();

    PopPanelBase* GetPanel(int index) const;
    const std::vector<Handle<SceneObject>>& GetSilencePops() const { return _silencePopList; }
    const std::vector<Handle<SceneObject>>& GetWaitingRunLights() const { return _runLightTextList; }
    SceneObject* GetCurrentRunLight() const { return _curRunLightGO.Get(); }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    // Closes the others and shows slot `index` with `value`.
    void ShowSlot(int index, const Value& value);
    void CloseSlot(int index);
    void AddSilencePop(const Value& value);
    void AddRunLightTip(const Value& value);
    void ClearRunLightTips();
    void ShowStrip();

    Handle<SceneObject> _silencePopWin;
    Handle<SceneObject> _runLightTipsNormal;
    Handle<SceneObject> _errorPopWin;
    Handle<SceneObject> _consoleRT;
    Handle<Image> _runLightBGNormal;
    std::vector<Handle<PopPanelBase>> PopPanelList;
    Handle<SceneObject> _curRunLightGO;
    std::vector<Handle<SceneObject>> _silencePopList;
    std::vector<Handle<SceneObject>> _runLightTextList;
};

}  // namespace cs
