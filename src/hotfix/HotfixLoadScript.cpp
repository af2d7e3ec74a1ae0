/*
 * Drives the hot-update scene from its first frame to the request for the login scene. Start and
 * GetRequesMsgResult both run StartRoutine, which starts the update at most once per process and
 * otherwise goes straight to Finish; the update's callback leads to Finish as well. Finish loads
 * the script code, with the manifest before it and the lobby prefab after it when hot update is
 * off, and then runs LoadStartScene. That routine talks to the HotfixLoading panel through PopWin
 * messages and waits until the panel's main bar is full. Callbacks hold a Handle instead of this,
 * because the controller may be destroyed while a load is under way.
 */
#include "hotfix/HotfixLoadScript.h"

#include "core/GameEvents.h"
#include "core/GodGame.h"
#include "core/MM.h"
#include "engine/Device.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneLoadOperation.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/ui/Button.h"
#include "hotfix/FileMD5Obj.h"
#include "hotfix/HotFixVarekILRT.h"
#include "hotfix/HotfixLoading.h"
#include "resources/LobbyPrefabsLoader.h"
#include "schedule/TimeInvokeMgr.h"
#include "scripthost/ILRTSetup.h"
#include "session/DataCenter.h"

namespace cs {

bool HotfixLoadScript::InitStatus = false;

namespace {

// The static lives inside a function, so it is built on first use and does not depend on the
// initialisation order of other files.
Handle<HotfixLoadScript>& Instance() {
    static Handle<HotfixLoadScript> instance;
    return instance;
}

// The step messages leave the value at its default: the receiving panel counts them itself and
// reads no data from them.
void SendPopWin(const std::string& instruction, const Value& value = {}) {
    GodGame::SendMessage(GameEvents::PopWin_Area, instruction, value, 0, "", 10);
}

// A missing panel, path or Button component leaves the button unbound without a log line, so a
// renamed scene object shows up only as a button that does nothing.
void BindButton(SceneObject* panel, const std::string& path, std::function<void()> action) {
    SceneObject* object = panel ? panel->Find(path) : nullptr;
    Button* button = object ? object->GetComponent<Button>() : nullptr;
    if (button) button->OnClick().AddListener(std::move(action));
}

}  // namespace

HotfixLoadScript* HotfixLoadScript::Ins() { return Instance().Get(); }

void HotfixLoadScript::Awake() {
    Instance() = Handle<HotfixLoadScript>(this);
    Handle<HotfixLoadScript> self(this);
    auto handler = [self](const std::shared_ptr<MMMsgObj>& msg, int) {
        if (HotfixLoadScript* controller = self.Get()) controller->OnMessage(msg);
    };
    // Both areas share one handler and are registered under ClazzName, the name OnDestroy passes
    // to RemoveEvent. OnMessage looks at the instruction alone, so it does not matter which area
    // delivered it.
    MM::RegEvent(ClazzName, GameEvents::PopWin_Area, handler, 0);
    MM::RegEvent(ClazzName, EventName, handler, 0);
    // Scene files cannot bind listeners: the panels' buttons are bound here.
    BindButton(_versionErrorTipsPanel.Get(), "DownloadButton", [self] {
        if (HotfixLoadScript* controller = self.Get()) controller->LoadNewVersion();
    });
    BindButton(_maintenanceTipPanel.Get(), "QuitButton", [self] {
        if (HotfixLoadScript* controller = self.Get()) controller->BtnMaintenanceClick();
    });
}

void HotfixLoadScript::OnMessage(const std::shared_ptr<MMMsgObj>& msg) {
    if (!msg) return;
    if (msg->nInstructions == GameEvents::PopWin_Hotfix_Version_Error_Tips) {
        if (SceneObject* panel = _versionErrorTipsPanel.Get()) panel->SetActive(true);
    } else if (msg->nInstructions == RequesMsgResult) {
        GetRequesMsgResult();
    }
}

void HotfixLoadScript::Start() {
    DataCenter::PlayerData()->HeadImgUrl = "";
    // The qualified name is needed: this class's own StartRoutine, which makes the coroutine
    // passed here, hides the one in Component that runs it.
    Component::StartRoutine(StartRoutine());
}

void HotfixLoadScript::GetRequesMsgResult() {
    Log::Info("GetRequesMsgResult");
    Component::StartRoutine(StartRoutine());
}

// The first frame is given up so that the scene's other components have started before messages
// and callbacks reach them.
Routine HotfixLoadScript::StartRoutine() {
    co_await NextFrame();
    if (!InitStatus) {
        // Goes up before the check below, so it is also set when hot update is off or no manager
        // exists. Being static, it outlives this controller: a second visit to the scene skips to
        // Finish.
        InitStatus = true;
        HotFixVarekILRT* manager = HotFixVarekILRT::Ins();
        if (DataCenter::GetIns()->UseHotfixFromIDE && manager) {
            // The panel is handed over by field name through reflection. A failed set is only
            // logged and the update still runs.
            Outcome set = manager->GetType().Set(manager, "_hotFixDataPanel",
                                                 Value(static_cast<const Object*>(_hotfixTipsPanel.Get())));
            if (!set.Ok()) Log::Warning(set.error);
            Handle<HotfixLoadScript> self(this);
            manager->ChackHotfix([self] {
                if (HotfixLoadScript* controller = self.Get()) controller->Finish();
            });
            // Finish comes from the callback on this path; falling through would load the code a
            // second time.
            co_return;
        }
    }
    Finish();
}

void HotfixLoadScript::Finish() {
    Handle<HotfixLoadScript> self(this);
    // The int is there to fit the loaders' callback type and is ignored. The routine starts only
    // if the controller still exists.
    auto loadScene = [self](int) {
        if (HotfixLoadScript* controller = self.Get()) controller->Component::StartRoutine(controller->LoadStartScene());
    };
    ILRTSetup* setup = ILRTSetup::Ins();
    if (!setup) {
        Log::Error("hotfix failed: no script host to load HotFixProject");
        return;
    }
    if (DataCenter::GetIns()->UseHotfixFromIDE) {
        setup->LoadDll(-1, "HotFixProject", loadScene);
        return;
    }
    HotFixVarekILRT* manager = HotFixVarekILRT::Ins();
    if (!manager) {
        Log::Error("hotfix failed: no hot-update manager in the scene");
        return;
    }
    // Without hot update the order is manifest, script code, lobby prefab, scene. The singletons
    // and the controller are looked up again after each wait, and the chain ends quietly if one
    // has gone.
    manager->LoadVersionInfoEx([self, loadScene] {
        ILRTSetup* host = ILRTSetup::Ins();
        if (!self.Get() || !host) return;
        host->LoadDll(-1, "HotFixProject", [self, loadScene](int) {
            HotFixVarekILRT* owner = HotFixVarekILRT::Ins();
            if (!self.Get() || !owner) return;
            auto entry = std::make_shared<FileMD5Obj>("lobbymainprefabs", "0", 8, -1, 0, "");
            LobbyPrefabsLoader::Ins()->LoadMainPrefab(owner, entry, [loadScene](int) { loadScene(0); });
        });
    });
}

// Sends four LoadSenceRelesse steps in all. If no download set a total, the panel counts them out
// of 4, so the bar goes 25%, 50%, 75% and 100%; the last one is sent after "Start" has loaded.
Routine HotfixLoadScript::LoadStartScene() {
    SendPopWin(GameEvents::PopWin_Hotfix_LoadSenceRelesse);
    co_await NextFrame();
    SendPopWin(GameEvents::PopWin_Hotfix_LoadSenceRelesse);
    // Additive loading keeps this scene, and with it the progress panel, in place while "Start"
    // comes in.
    std::shared_ptr<SceneLoadOperation> load = SceneManager::LoadSceneAsync("Start", LoadSceneMode::Additive);
    while (!load->IsDone()) {
        SendPopWin(GameEvents::PopWin_Hotfix_InnerProgress, Value(load->Progress()));
        co_await NextFrame();
    }
    SendPopWin(GameEvents::PopWin_Hotfix_LoadSenceRelesse);
    SendPopWin(GameEvents::PopWin_Hotfix_InnerProgress, Value(0.0f));
    SendPopWin(GameEvents::PopWin_Hotfix_LoadSenceRelesse);
    // The exact comparison works because the panel sets its bar to 1 itself at 100% or more,
    // instead of easing towards it.
    co_await Until([] {
        HotfixLoading* panel = HotfixLoading::Ins();
        return panel && panel->GetSliderValue() == 1.0f;
    });
    GodGame::SendMessage(GameEvents::Sys_Area, GameEvents::Sys_LoadScene,
                         Value::MakeList({Value("Login"), Value(0), Value(-1)}), 0, "", 10);
}

void HotfixLoadScript::LoadNewVersion() { Device::OpenURL(DataCenter::GetIns()->shareInvite); }

void HotfixLoadScript::BtnMaintenanceClick() { Device::Quit(); }

void HotfixLoadScript::OnDestroy() {
    MM::RemoveEvent(ClazzName);
    if (TimeInvokeMgr* invokes = TimeInvokeMgr::ins()) invokes->StopInvoke(Value(static_cast<const Object*>(this)));
    // A newer controller's Awake may have replaced the handle already; that registration must
    // stay.
    if (Instance().Get() == this) Instance() = Handle<HotfixLoadScript>();
}

// These names are looked up as text, so the compiler does not notice when a rename breaks a
// caller.
CS_REFLECT(HotfixLoadScript, "HotfixLoadScript", "The controller of the hot-update scene") {
    t.Base<Component>();
    t.Field("_versionErrorTipsPanel", &HotfixLoadScript::_versionErrorTipsPanel);
    t.Field("_maintenanceTipPanel", &HotfixLoadScript::_maintenanceTipPanel);
    t.Field("_hotfixTipsPanel", &HotfixLoadScript::_hotfixTipsPanel);
    t.StaticProperty("Ins", [] { return HotfixLoadScript::Ins(); });
    t.StaticProperty("ClazzName", [] { return HotfixLoadScript::ClazzName; });
    t.StaticProperty("EventName", [] { return HotfixLoadScript::EventName; });
    t.StaticProperty("RequesMsgResult", [] { return HotfixLoadScript::RequesMsgResult; });
    t.StaticField("InitStatus", &HotfixLoadScript::InitStatus)
        .Doc("Set once the update has been started in this process; later visits skip it");
    t.Method("GetRequesMsgResult", &HotfixLoadScript::GetRequesMsgResult);
    t.Method("LoadNewVersion", &HotfixLoadScript::LoadNewVersion);
    t.Method("BtnMaintenanceClick", &HotfixLoadScript::BtnMaintenanceClick);
}

}  // namespace cs
