#pragma once

#include <memory>
#include <string>

#include "core/GameEventsOwnerNames.h"
#include "engine/Component.h"
#include "engine/Routine.h"

namespace cs {

class MMMsgObj;
class SceneObject;

// The controller of the hot-update scene: runs the update once per process,
// has the lobby code loaded, loads "Start" on top and then asks the scripts
// to load the login scene.
class HotfixLoadScript : public Component {
    CS_OBJECT(HotfixLoadScript)
public:
    static inline const std::string& ClazzName = bus_names::HotfixLoadScript::ClazzName;
    static inline const std::string& EventName = bus_names::HotfixLoadScript::EventName;
    static inline const std::string& RequesMsgResult = bus_names::HotfixLoadScript::RequesMsgResult;

    static HotfixLoadScript* Ins();
    // Set once the update has been started in this process; later visits skip it.
    static bool InitStatus;

    void GetRequesMsgResult();
    void LoadNewVersion();
    void BtnMaintenanceClick();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void OnMessage(const std::shared_ptr<MMMsgObj>& msg);
    Routine StartRoutine();
    void Finish();
    Routine LoadStartScene();

    Handle<SceneObject> _versionErrorTipsPanel;
    Handle<SceneObject> _maintenanceTipPanel;
    Handle<SceneObject> _hotfixTipsPanel;
};

}  // namespace cs
