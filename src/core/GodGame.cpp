/*
 * Runs the application's root component and gives scripts one place to reach engine services. The
 * first object to wake claims the static instance, starts the message poll, measures the screen
 * and hands the chosen server address to DataCenter; Start then takes the first network reading,
 * and Update times outages from there. Slow work such as polling, HTTP requests and scene loads
 * runs as routines started on this object, with results delivered through callbacks. The
 * reflection block at the end publishes fields, properties and methods by name, with small
 * adapters where C++ overloads or types need one.
 */
#include "core/GodGame.h"

#include <fmt/format.h>

#include <cmath>

#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "engine/Camera.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Resources.h"
#include "engine/SceneLoadOperation.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/ScriptPaths.h"
#include "engine/Transform.h"
#include "engine/l10n/LocalizationService.h"
#include "platform/InstallReferralClient.h"
#include "schedule/DelayMainThread.h"
#include "schedule/TimeInvokeMgr.h"
#include "session/DataCenter.h"

namespace cs {

Handle<GodGame> GodGame::_ins;
// Set by the first Awake and cleared in this file just by ResetForTests, so it records that a root
// has woken, not that one still exists.
bool GodGame::_isInit = false;
bool GodGame::IMEStatus = false;
int GodGame::screenWidth = 0;
int GodGame::screenHeight = 0;

namespace {
constexpr double kPollPeriod = 0.5;
constexpr double kRequestRetryDelay = 2.0;
constexpr float kInstallParamWait = 10.0f;

bool IsReachable(NetworkReachability r) {
    return r != NetworkReachability::NotReachable;
}
}  // namespace

GodGame::GodGame()
    // The default and the three selectable game-server addresses are build
    // settings; these are the values a build gets unless its scene sets others.
    : _linkAddress("127.0.0.1"),
      _localServerAddress("127.0.0.1"),
      _testServerAddress("game-test.cardsalon.invalid"),
      _releaseServerAddress("game.cardsalon.invalid") {}

// Puts the static state back to its start values so that the next Awake takes the first-object
// path again. Fields of an existing object and its running poll routine are not touched.
void GodGame::ResetForTests() {
    _ins = Handle<GodGame>();
    _isInit = false;
    IMEStatus = false;
    screenWidth = 0;
    screenHeight = 0;
}

void GodGame::Awake() {
    Log::Info("PacketName: " + PacketName);
    Log::Info("ChannelName: " + ChannelName);
    if (_isInit) {
        // Only the first root object ever works; a later copy removes its root behaviour.
        Engine::Current().Destroy(this);
        // Leaving here keeps the copy from replacing _ins, starting a second poll or writing its
        // own address and version into DataCenter.
        return;
    }
    // Published before the calls below, so that code they reach can already find the root object.
    _ins = Handle<GodGame>(this);
    IMEStatus = true;
    _isInit = true;
    Engine::Current().SetTargetFrameRate(_frameReset);
    Device::SetNeverSleep(true);
    CheckUntreatedMsg();
    CalcScreenWidthAndHeight();
    Log::Info("*****************************获取文本的内容：" +
              LocalizationService::GetText("CONTEXT_TEXT_TEST"));
    // The first set toggle wins, in the order local, test, release. With both test and release
    // set, _testServerAddress is used; with none set, _linkAddress keeps its configured value.
    if (ServerIPToggleLocal) {
        _linkAddress = _localServerAddress;
    } else if (ServerIPToggleTest) {
        _linkAddress = _testServerAddress;
    } else if (ServerIPToggleRelease) {
        _linkAddress = _releaseServerAddress;
    }
    // "Absent" addresses and versions: empty strings here.
    if (!_linkAddress.empty() && !_version.empty()) {
        auto& dc = DataCenter::GetIns();
        dc->Version = _version;
        dc->ServerIP = _linkAddress;
        dc->ServerPort = _port;
    }
}

void GodGame::Start() {
    InstallReferralIns = Engine::Current().FindObjectOfType<InstallReferralClient>(true);
    if (InstallReferralIns) InstallReferralIns->Init();
    // One reading fills both fields, so the first Update sees no change and sends no panel
    // messages.
    curNetStatus = preNetStatus = Device::Reachability();
}

void GodGame::Update() {
    WatchReachability();
}

// Once per frame: reads the reachability every `_reachabilityInterval`
// seconds, times an outage and, past the time-out, drops pending delayed work
// and timed invocations; a return closes the tips and loading panels.
void GodGame::WatchReachability() {
    // The test comes before this frame's time is added. With an interval of 1 s and frames of 0.25
    // s, a reading frame ends at 0.25, the next three at 0.5, 0.75 and 1.0, and the fourth reads
    // again. With an interval of 0 the test passes every frame.
    if (_sinceReachabilityReading >= _reachabilityInterval) {
        _sinceReachabilityReading = 0;
        curNetStatus = Device::Reachability();
    }
    const auto dt = static_cast<float>(Engine::Current().GetTime().deltaTime);
    _sinceReachabilityReading += dt;
    // Shared by the time-out and the late return. Either manager may be null, in which case its
    // part is skipped.
    auto dropPendingWork = [] {
        if (DelayMainThread* delay = DelayMainThread::GetIns()) delay->ClearAll();
        if (TimeInvokeMgr* timers = TimeInvokeMgr::ins()) timers->StopAll();
    };
    // Any change of value counts, not just loss and return: a switch from one reachable value to
    // another would also take the recovery branch and close the panels.
    if (curNetStatus != preNetStatus) {
        preNetStatus = curNetStatus;
        if (IsReachable(curNetStatus)) {
            Log::Warning("网络恢复...");
            SendMessage("PopWin", "PopWinSingleTipsClose", Value(), 0, "", 10);
            SendMessage("PopWin", "PopWinLoadingClose", Value(), 0, "", 10);
            _notReachable = false;
            // The clock stops at the time-out and is zeroed again just at the next loss, so here
            // it still tells whether the outage ran too long. With a time-out of 10 s and an
            // outage of 25 s, work is dropped at about 10 s and once more on return, which catches
            // what was queued in between.
            if (_curNRTime >= _notReachableTimeout) {
                Log::Warning(fmt::format("网络已恢复，但是计时已经超时{}秒...", _notReachableTimeout));
                dropPendingWork();
            }
            // Without this return a recovery would run on into the loss branch below and start the
            // outage clock.
            return;
        }
        Log::Warning(fmt::format("检测到无网络状态，开始计时{}秒超时时间...", _notReachableTimeout));
        _notReachable = true;
        // The clock restarts before the block below runs, so the frame that detects the loss
        // already adds its own time.
        _curNRTime = 0;
    }
    if (_notReachable) {
        _curNRTime += dt;
        if (_curNRTime >= _notReachableTimeout) {
            Log::Warning(fmt::format("无网络状态计时超时{}秒...", _notReachableTimeout));
            // The flag means that an outage is being timed, not that the network is down. Clearing
            // it stops the clock, so the drop happens once here even if the network stays away.
            _notReachable = false;
            dropPendingWork();
        }
    }
}

// Here eventName selects the receiver on the bus, while inneralName travels inside the message
// object as its instruction. Creator takes the value first and the instruction second, the reverse
// of this signature.
void GodGame::SendMessage(const std::string& eventName, const std::string& inneralName, const Value& param,
                          int mmID, const std::string& type, int retryTimes) {
    MM::SendMsg(eventName, MMMsgObj::Creator(param, inneralName, type), mmID, retryTimes);
}

void GodGame::SubGameSendMM(int kid, const std::string& eventName, const std::string& inneralName,
                            const Value& param, int mmID, const std::string& type, int retryTimes) {
    MM::SubGameSendEventsMeesage(kid, eventName, MMMsgObj::Creator(param, inneralName, type), mmID,
                                 retryTimes);
}

void GodGame::SubGameSendSocket(int, const Bytes&, bool) {}

// Without a main camera the result is {0, 0} and the static sizes keep their earlier values, so a
// caller must not take the pair as proof that they were refreshed.
std::pair<float, float> GodGame::CalcScreenWidthAndHeight() {
    Camera* camera = Camera::Main();
    if (!camera) return {0.0f, 0.0f};
    const Vector3 position = camera->GetTransform().GetPosition();
    // The camera's distance from the z = 0 plane serves as the depth at which the viewport's upper
    // right corner is projected.
    const float z = std::fabs(position.z);
    const Vector3 corner = camera->ViewportToScreenPoint({1, 1, z});
    const float sx = corner.x, sy = corner.y, px = position.x, py = position.y;
    // The expression reduces to sx - px, rounded down. With sx = 1920 and px = 10, the inner part
    // is 10 - 1910 = -1900, then (1920 + 1900) * 0.5 = 1910. The height follows the same pattern.
    screenWidth = static_cast<int>(std::floor((sx - (px - (sx - px))) * 0.5f));
    screenHeight = static_cast<int>(std::floor((sy - (py - (sy - py))) * 0.5f));
    Log::Info(fmt::format("ScreenWidth: {} ScreenHeight: {}", screenWidth, screenHeight));
    return {static_cast<float>(screenWidth), static_cast<float>(screenHeight)};
}

SceneObject* GodGame::CloneGO(SceneObject* source) {
    if (!source) return nullptr;
    SceneObject& copy = Engine::Current().Instantiate(*source);
    if (SceneObject* parent = source->GetParent()) copy.SetParent(parent, true);
    return &copy;
}

Component* GodGame::CloneGO(Component* source) {
    if (!source) return nullptr;
    SceneObject& copy = Engine::Current().Instantiate(source->GetSceneObject());
    // The whole scene object is copied, and the caller gets the component of the source's type on
    // that copy, so the result can be used in place of the source.
    Component* result = copy.GetComponent(source->GetType());
    const Transform& from = source->GetTransform();
    if (SceneObject* parent = source->GetSceneObject().GetParent()) {
        copy.SetParent(parent, true);
        Transform& to = copy.GetTransform();
        // Written after SetParent because local scale and angles are relative to the parent. A
        // source without a parent skips this step and keeps what Instantiate gave it.
        to.SetPosition(from.GetPosition());
        to.SetLocalScale(from.GetLocalScale());
        to.SetLocalEulerAngles(from.GetLocalEulerAngles());
    }
    return result;
}

namespace {
// Instantiates the template under the parent and then writes the template's own anchored position,
// offsets and scale onto the copy, so that its layout does not depend on what attaching it to the
// parent did to those values.
SceneObject* PlacePanel(const SceneObject& tpl, SceneObject* parent) {
    SceneObject& copy = Engine::Current().Instantiate(tpl, parent);
    const Transform& from = tpl.GetTransform();
    Transform& to = copy.GetTransform();
    to.SetAnchoredPosition3D(from.GetAnchoredPosition3D());
    to.SetOffsetMin(from.GetOffsetMin());
    to.SetOffsetMax(from.GetOffsetMax());
    to.SetLocalScale(from.GetLocalScale());
    return &copy;
}
}  // namespace

SceneObject* GodGame::CreatePanel(SceneObject* panel, SceneObject* parent) {
    if (!panel) return nullptr;
    // The requested parent is ignored in this case: the panel is neither copied nor moved, and the
    // caller receives the object it passed in.
    if (panel->GetParent()) return panel;  // already a live panel, not a template
    return PlacePanel(*panel, parent);
}

SceneObject* GodGame::CreatePanel(const std::string& templateName, SceneObject* parent) {
    auto* tpl = Resources::Load<SceneObject>(templateName);
    return tpl ? PlacePanel(*tpl, parent) : nullptr;
}

// Stopping first makes a repeated call restart the poll instead of running two side by side. The
// half-second schedule then counts from the time of this call.
void GodGame::CheckUntreatedMsg() {
    StopUntreatedMsg();
    _pollRoutine = StartRoutine(PollUntreatedMsg());
}

void GodGame::StopUntreatedMsg() {
    if (_pollRoutine) StopRoutine(_pollRoutine);
    // Zero stands for no running poll, so a second stop does nothing.
    _pollRoutine = 0;
}

void GodGame::CheckUntreatedMsgFunc() {
    MM::CheckUntreatedMsgFunc();
}

// Polls on a fixed schedule (0.5 s after the start, then every 0.5 s) so
// frame lengths never make it drift. A failing handler ends that poll only.
Routine GodGame::PollUntreatedMsg() {
    double next = Engine::Current().GetTime().time;
    for (;;) {
        next += kPollPeriod;
        // Waits for the time left until the planned moment, not for a full period. Started at
        // 10.0, the first poll is due at 10.5; if it resumes at 10.53, the next is due at 11.0 and
        // the wait is 0.47. After a long stall the difference can be negative until the plan
        // catches up with the clock.
        co_await Seconds(next - Engine::Current().GetTime().time);
        try {
            CheckUntreatedMsgFunc();
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in GodGame.CheckUntreatedMsgFunc", e.what()));
        }
    }
}

void GodGame::InstallReferralGetInstallParam(std::function<void(ListPtr)> callback) {
    // There is one slot, so a second request replaces the callback of a first that is still
    // waiting. It is stored before the client is asked, so a result that arrives at once finds it.
    // With no client found in Start, the callback is stored but no request is made.
    _installReferralCallBack = std::move(callback);
    if (InstallReferralIns)
        InstallReferralIns->GetInstallParam(true, kInstallParamWait, this, "GetInstallFinish");
}

// Receives the install result and passes it on as one list in the fixed order channel code, bind
// data, retry flag. The client is given this method by its name as a string, so renaming it means
// changing that string and the registration below as well. The callback stays stored, so a further
// result calls it again.
void GodGame::GetInstallFinish(const std::string& channelCode, const std::string& bindData,
                               bool shouldRetry) {
    if (!_installReferralCallBack) return;
    _installReferralCallBack(
        std::make_shared<List>(List{Value(channelCode), Value(bindData), Value(shouldRetry)}));
}

void GodGame::SetCopyString(const std::string& str) {
    Device::SetClipboard(str);
}

void GodGame::UseIEnum(Routine routine) {
    StartRoutine(std::move(routine));
}

void GodGame::LoadScene(const std::string& sceneName) {
    SceneManager::LoadScene(sceneName);
}

void GodGame::NextScene() {
    SceneManager::LoadSceneAsync("GameMain");
}

void GodGame::WWWRequest(const std::string& url, std::function<void(std::shared_ptr<HttpRequest>)> callback,
                         MapPtr form) {
    StartRoutine(WWWRequestRoutine(url, std::move(callback), std::move(form)));
}

// The parameters are taken by value because the routine outlives the call that started it;
// references to the caller's strings could dangle after the first suspension.
Routine GodGame::WWWRequestRoutine(std::string url,
                                   std::function<void(std::shared_ptr<HttpRequest>)> callback, MapPtr form) {
    std::shared_ptr<HttpRequest> request;
    // The presence of the map decides the method, not its contents: an empty form still sends a
    // POST, and a null one sends a GET.
    if (form) {
        HttpRequest::Fields fields;
        for (const auto& [name, value] : *form) fields.emplace_back(name, value.ToString());
        request = HttpRequest::PostForm(url, std::move(fields));
    } else {
        request = HttpRequest::Get(url);
    }
    co_await WaitFor(request);
    // A failure is logged but not reported to the callback. After 2 seconds a new routine repeats
    // the request, and this goes on until one ends without an error.
    if (!request->Error().empty()) {
        Log::Warning(request->Error());
        co_await Seconds(kRequestRetryDelay);
        // The form can be handed on because its values were copied out as text above and the map
        // itself was left intact.
        WWWRequest(url, std::move(callback), std::move(form));
        co_return;
    }
    if (callback) callback(request);
}

void GodGame::AsyncLoadScene(const std::string& sceneName, int loadMode,
                             std::function<void(std::shared_ptr<SceneLoadOperation>)> callback) {
    StartRoutine(AsyncLoadSceneRoutine(sceneName, loadMode, std::move(callback)));
}

Routine GodGame::AsyncLoadSceneRoutine(std::string sceneName, int loadMode,
                                       std::function<void(std::shared_ptr<SceneLoadOperation>)> callback) {
    // Just the value 1 adds the scene to the loaded ones; any other number, such as 0 or 2,
    // replaces them.
    auto operation = SceneManager::LoadSceneAsync(
        sceneName, loadMode == 1 ? LoadSceneMode::Additive : LoadSceneMode::Single);
    co_await WaitFor(operation);
    if (callback) callback(operation);
}

CS_REFLECT(GodGame, "GodGame",
           "The application's root object: the build's settings, the bus poll and the facades scripts call "
           "(GodGame.Ins)") {
    t.Base<Component>();
    t.Field("_version", &GodGame::_version);
    t.Field("_codeVer", &GodGame::_codeVer);
    t.Field("_useCodeVer", &GodGame::_useCodeVer);
    t.Field("_linkAddress", &GodGame::_linkAddress);
    t.Field("_port", &GodGame::_port);
    t.Field("_frameReset", &GodGame::_frameReset);
    t.Field("_notReachableTimeout", &GodGame::_notReachableTimeout);
    t.Field("_reachabilityInterval", &GodGame::_reachabilityInterval)
        .Doc(
            "Seconds between two readings of the system's reachability (its interfaces change rarely; a "
            "reading walks all of them). 0: every frame.");
    t.Field("_clientVersion", &GodGame::_clientVersion);
    t.Field("ServerIPToggleLocal", &GodGame::ServerIPToggleLocal);
    t.Field("ServerIPToggleTest", &GodGame::ServerIPToggleTest);
    t.Field("ServerIPToggleRelease", &GodGame::ServerIPToggleRelease);
    t.Field("PacketName", &GodGame::PacketName);
    t.Field("ChannelName", &GodGame::ChannelName);
    t.Field("_localServerAddress", &GodGame::_localServerAddress)
        .Doc("The three server addresses the toggles choose between");
    t.Field("_testServerAddress", &GodGame::_testServerAddress);
    t.Field("_releaseServerAddress", &GodGame::_releaseServerAddress);
    t.Field("curNetStatus", &GodGame::curNetStatus);
    t.Field("preNetStatus", &GodGame::preNetStatus);
    t.Field("_notReachable", &GodGame::_notReachable);
    t.Field("_curNRTime", &GodGame::_curNRTime);

    // Registers a readable and writable property for a member pointer. The setter's parameter type
    // is the member's type without reference or const, so the new value arrives as its own copy
    // and can be moved in. These properties share storage with the underscored fields above:
    // writing Port changes _port.
    auto rw = [&](const char* name, auto member) {
        t.Property(
            name, [member](const GodGame& g) { return g.*member; },
            [member](GodGame& g, std::remove_cvref_t<decltype(std::declval<GodGame>().*member)> v) {
                g.*member = std::move(v);
            });
    };
    rw("Version", &GodGame::_version);
    rw("CodeVer", &GodGame::_codeVer);
    rw("UseCodeVer", &GodGame::_useCodeVer);
    rw("LinkAddression", &GodGame::_linkAddress);
    rw("Port", &GodGame::_port);
    rw("FrameReset", &GodGame::_frameReset);
    rw("NotReachableTimeout", &GodGame::_notReachableTimeout);
    rw("ClientVersion", &GodGame::_clientVersion);
    // Registered with a getter alone, so scripts can read the client but not replace it.
    t.Property("InstallReferralIns", [](const GodGame& g) { return g.InstallReferralIns; });

    t.StaticProperty("projectName", [] { return std::string(projectName); });
    t.StaticProperty("Ins", [] { return Ins(); }).Doc("The live root object, or nil");
    t.StaticProperty("IsInit", [] { return IsInit(); }).Doc("Whether the root object has woken");
    t.StaticField("IMEStatus", &GodGame::IMEStatus);
    t.StaticField("screenWidth", &GodGame::screenWidth);
    t.StaticField("screenHeight", &GodGame::screenHeight);

    t.StaticMethod("SendMessage", &GodGame::SendMessage)
        .Doc("Sends a bus message to the shell: an MMMsgObj of that instruction and value",
             {"eventName", "instruction", "value", "id", "type", "retries"});
    t.StaticMethod("SubGameSendMM", &GodGame::SubGameSendMM)
        .Doc("Sends a bus message to the sub-game of key kid, then to the shell",
             {"kid", "eventName", "instruction", "value", "id", "type", "retries"});
    t.StaticMethod("SubGameSendSocket", &GodGame::SubGameSendSocket)
        .Doc("Does nothing in this shell; kept for sub-games that call it",
             {"messageId", "data", "beforeGameStart"});
    // Turns the pair into a two-element list for scripts. The call also refreshes the static
    // screenWidth and screenHeight when a main camera exists.
    t.StaticMethod("CalcScreenWidthAndHeight", [] {
         auto [w, h] = CalcScreenWidthAndHeight();
         return Value::MakeList({Value(w), Value(h)});
     }).Doc("The screen's size in UI units: {width, height}");
    // Scripts see one name for both overloads. A scene object is tried first; anything else is
    // cast to a component, and if that fails too, the null passes through and the result is null.
    t.StaticMethod("CloneGO", [](Object* source) -> Object* {
         if (auto* so = dynamic_cast<SceneObject*>(source)) return CloneGO(so);
         return CloneGO(dynamic_cast<Component*>(source));
     }).Doc("A copy of a scene object (or of a component's object) under the same parent", {"source"});
    t.StaticMethod("CreatePanel",
                   [](const Value& panel, SceneObject* parent) -> SceneObject* {
                       // A string is taken as a template name to load; any other value must hold a
                       // scene object, since a failed cast gives null and CreatePanel returns null
                       // for it.
                       if (panel.IsString()) return CreatePanel(panel.AsString(), parent);
                       return CreatePanel(dynamic_cast<SceneObject*>(panel.AsObject()), parent);
                   })
        .Doc(
            "A copy of a panel template (an object, or a built-in template's name) under parent; a "
            "live panel comes back as it is",
            {"panel", "parent"});

    t.Method("CheckUntreatedMsg", &GodGame::CheckUntreatedMsg);
    t.Method("StopUntreatedMsg", &GodGame::StopUntreatedMsg);
    t.Method("CheckUntreatedMsgFunc", &GodGame::CheckUntreatedMsgFunc);
    t.Method("InstallReferralGetInstallParam", &GodGame::InstallReferralGetInstallParam).Args({"callback"});
    t.Method("GetInstallFinish", &GodGame::GetInstallFinish).Args({"channelCode", "bindData", "shouldRetry"});
    t.Method("SetCopyString", &GodGame::SetCopyString).Doc("Puts text on the clipboard", {"text"});
    t.Method("GetVersion", [](GodGame& g) { return g.GetVersion(); }).Doc("The build's version");
    t.Method("UseIEnum", [](GodGame& g, Routine routine) {
         g.UseIEnum(std::move(routine));
     }).Doc("Runs a routine (a coroutine or a native routine) on the root object", {"routine"});
    t.Method("LoadScene", &GodGame::LoadScene)
        .Doc("Loads a scene by name in place of the loaded ones", {"name"});
    t.Method("NextScene", &GodGame::NextScene);
    // A script's file:/// address must name a file of the data or package folder (ScriptPaths).
    t.Method("WWWRequest",
             [](GodGame& g, std::string url, std::function<void(std::shared_ptr<HttpRequest>)> cb) {
                 g.WWWRequest(ScriptPaths::ResolveAddress(url), std::move(cb));
             })
        .Doc(
            "Requests an address (GET; a POST of the form fields with `form`) and calls done(request) once "
            "it has ended",
            {"url", "done"});
    // The form with three arguments. Addresses are resolved in these two script adapters and not
    // in GodGame::WWWRequest, so native callers pass theirs unchanged and a retry does not resolve
    // one twice.
    t.Method("WWWRequest", [](GodGame& g, std::string url,
                              std::function<void(std::shared_ptr<HttpRequest>)> cb, MapPtr form) {
         g.WWWRequest(ScriptPaths::ResolveAddress(url), std::move(cb), std::move(form));
     }).Args({"url", "cb", "form"});
    t.Method("AsyncLoadScene", &GodGame::AsyncLoadScene)
        .Doc("Loads a scene in the background (mode 0: in place, 1: additive); done(operation) once loaded",
             {"name", "mode", "done"});
}

}  // namespace cs
