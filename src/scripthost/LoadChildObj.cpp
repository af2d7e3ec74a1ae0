#include "scripthost/LoadChildObj.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "engine/Application.h"
#include "engine/Assets.h"
#include "engine/BundleCache.h"
#include "engine/Camera.h"
#include "engine/Device.h"
#include "engine/Engine.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/Picture.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/TypeInfo.h"
#include "resources/ResParser.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/ScriptBehaviourAdapter.h"
#include "session/DataCenter.h"

namespace cs {

namespace {

struct SharedDomain {
    std::shared_ptr<ScriptDomain> domain;
    bool initialised = false;
};

SharedDomain& Shared() {
    static SharedDomain shared;
    return shared;
}

SceneObject* ReceiverObject(const RedirectedCall& call) {
    Object* receiver = call.args.empty() ? nullptr : call.args.front().AsObject();
    auto* sceneObject = dynamic_cast<SceneObject*>(receiver);
    if (!sceneObject) throw std::runtime_error("NullReferenceException: the scene object is absent");
    return sceneObject;
}

// The one type a generic component call names: a type table, or a type name
// given as text (a native type of the registry first, then a script class).
std::optional<ScriptTypeArg> TypeArgument(const ScriptDomain& domain, const RedirectedCall& call) {
    if (call.typeArgs.size() == 1) return call.typeArgs.front();
    if (!call.typeArgs.empty() || call.args.size() != 2 || !call.args[1].IsString()) return std::nullopt;
    const std::string& name = call.args[1].AsString();
    if (const TypeInfo* native = TypeRegistry::Instance().Find(name)) return ScriptTypeArg{native, {}};
    if (domain.HasType(name)) return ScriptTypeArg{nullptr, name};
    return std::nullopt;
}

}  // namespace

std::shared_ptr<LoadChildObj> LoadChildObj::Create(ILRTSetup* setupIns, int gameKID, std::string gameName,
                                                   std::function<void(int)> callback) {
    auto obj = std::make_shared<LoadChildObj>();
    obj->setupIns = Handle<ILRTSetup>(setupIns);
    obj->kid = gameKID;
    obj->gameName = std::move(gameName);
    obj->dllFileName = std::to_string(gameKID) + "_" + obj->gameName;
    obj->callback = std::move(callback);
    return obj;
}

const std::shared_ptr<ScriptDomain>& LoadChildObj::identicalAppd() {
    return Shared().domain;
}

bool LoadChildObj::identicalAppdInit() {
    return Shared().initialised;
}

void LoadChildObj::ResetDomainForTests() {
    Shared() = SharedDomain{};
}

void LoadChildObj::ReleaseDomain() {
    Shared() = SharedDomain{};
}

void LoadChildObj::ExcuLoadDll() {
    ILRTSetup* setup = setupIns.Get();
    if (!setup) return;
    std::string folder;
    if (!setup->UseLocalDLL() && DataCenter::GetIns()->UseHotfixFromIDE) {
        Log::Warning("从持久化数据目录读取热更代码");
        folder = Application::PersistentDataPath();
        std::error_code ec;
        if (!std::filesystem::exists(folder + "/" + gameName + ".dll", ec)) {
            Log::Warning("本地没有发现" + gameName + ".dll文件, ILRTSetup初始化失败");
            if (callback) callback(kid);
            return;
        }
    } else {
        Log::Warning("从安装包只读数据目录读取热更代码");
        folder = Application::PackagePath();
        Log::Info(folder + "/" + gameName + ".dll");
    }
    setup->StartRoutine(LoadHotFixDLL(shared_from_this(), folder + "/" + gameName + ".dll"));
}

// `self` keeps this object alive while the routine runs, even when the
// script host's table is cleared meanwhile.
Routine LoadChildObj::LoadHotFixDLL(std::shared_ptr<LoadChildObj> self, std::string file) {
    ILRTSetup* setup = self->setupIns.Get();
    if (!Shared().domain) {
        ScriptDomain::Options options;
        if (setup) {
            options.memoryLimit = setup->ScriptMemoryLimit();
            options.timeLimitSeconds = setup->ScriptTimeLimit();
        }
        Shared().domain = std::make_shared<ScriptDomain>(options);
    }
    self->appd = Shared().domain;
    // Both folders are local: the file is read through its file:/// address,
    // percent-encoded like the hot-update manager's own, so that a folder name
    // with a space, '#', '%' or '?' still names the file.
    auto request = HttpRequest::Get(BundleCache::CanonicalAddress(file));
    co_await WaitFor(request);
    if (!request->Error().empty()) Log::Error(request->Error());
    std::vector<uint8_t> bytes = request->Bytes();
    request.reset();

    std::string error = self->appd->LoadAssembly(bytes, self->gameName);
    bytes.clear();
    if (!error.empty()) {
        // The callback never comes, so the failure is logged in the form the
        // client's smoke run and the hot-update scene's watchers look for, and
        // kept for the callers that wait for the load.
        self->loadError = error;
        Log::Error("hotfix failed: code file " + self->gameName + " did not load: " + error);
        co_return;
    }
    co_await NextFrame();
    self->InitializeScriptRuntime();
}

// A Lua function is accepted wherever a native callback is expected and
// script classes derive from native bases by declaration, so of the one-time
// registrations only the redirections need doing here.
void LoadChildObj::InitializeScriptRuntime() {
    if (!Shared().initialised && appd) {
        Shared().initialised = true;
        SetupCLRRedirection(*appd);
    }
    if (callback) callback(kid);
}

void LoadChildObj::SetupCLRRedirection(ScriptDomain& domain) {
    domain.Redirect("Log", "Info", &ILRTSetup::DLog);
    domain.Redirect("Log", "Warning", &ILRTSetup::DWLog);
    domain.Redirect("Log", "Error", &ILRTSetup::DELog);
    domain.Redirect("Log", "Exception", &ILRTSetup::DEXCLog);
    domain.Redirect("SceneObject", "AddComponent", &LoadChildObj::AddComponent);
    domain.Redirect("SceneObject", "GetComponent",
                    static_cast<Value (*)(ScriptDomain&, RedirectedCall&)>(&LoadChildObj::GetComponent));
    domain.Redirect("ResParser", "GetAllResources", &ResParser::GetAllResourcesForScript);
}

Value LoadChildObj::AddComponent(ScriptDomain& domain, RedirectedCall& call) {
    SceneObject* sceneObject = ReceiverObject(call);
    const std::optional<ScriptTypeArg> typeArg = TypeArgument(domain, call);
    if (!typeArg) return {};
    const ScriptTypeArg& type = *typeArg;
    if (type.IsNative()) return Value(static_cast<const Object*>(sceneObject->AddComponent(*type.native)));

    ScriptObjectPtr instance = domain.MakeObject(type.script);
    if (!instance) return {};
    // The engine woke the host component before it had a script object, so
    // the created notification is delivered by hand once it is bound.
    auto& adaptor = sceneObject->AddComponent<ScriptBehaviourAdapter::Adaptor>();
    adaptor.Bind(instance, &domain);
    adaptor.DeliverAwake();
    return Value(instance);
}

Value LoadChildObj::GetComponent(ScriptDomain& domain, RedirectedCall& call) {
    SceneObject* sceneObject = ReceiverObject(call);
    const std::optional<ScriptTypeArg> typeArg = TypeArgument(domain, call);
    if (!typeArg) return {};
    const ScriptTypeArg& type = *typeArg;
    if (type.IsNative()) return Value(static_cast<const Object*>(sceneObject->GetComponent(*type.native)));
    for (const auto& component : sceneObject->Components()) {
        auto* adaptor = dynamic_cast<ScriptBehaviourAdapter::Adaptor*>(component.get());
        if (adaptor && adaptor->GetInstance() && domain.IsA(adaptor->GetInstance(), type.script))
            return Value(adaptor->GetInstance());
    }
    return {};
}

Value LoadChildObj::GetComponent(const std::string& scriptType) const {
    ILRTSetup* setup = setupIns.Get();
    if (!setup || !appd) return {};
    for (const auto& component : setup->GetSceneObject().Components()) {
        auto* adaptor = dynamic_cast<ScriptBehaviourAdapter::Adaptor*>(component.get());
        if (adaptor && adaptor->GetInstance() && appd->IsA(adaptor->GetInstance(), scriptType))
            return Value(adaptor->GetInstance());
    }
    return {};
}

// Landscape only, either way up. The camera's aspect follows the screen by
// itself, so nothing needs setting on "Main Camera".
void LoadChildObj::SetOrientation() {
    Device::SetOrientation(ScreenOrientation::AutoRotation);
    Device::SetAutorotate(ScreenOrientation::LandscapeLeft, true);
    Device::SetAutorotate(ScreenOrientation::LandscapeRight, true);
    Device::SetAutorotate(ScreenOrientation::Portrait, false);
    Device::SetAutorotate(ScreenOrientation::PortraitUpsideDown, false);
}

// Until a renderer draws frames the capture is a blank opaque picture of the
// rectangle's size; an empty rectangle gives nothing. The size comes from a
// script, so it is bounded before anything is allocated.
PictureAsset* LoadChildObj::CaptureCamera(Camera* /*camera*/, const Rect& rect) {
    if (!std::isfinite(rect.width) || !std::isfinite(rect.height) || rect.width > kMaxCaptureSide ||
        rect.height > kMaxCaptureSide)
        throw ArgumentError(fmt::format("the capture size {} x {} is outside 1..{} on a side", rect.width,
                                        rect.height, kMaxCaptureSide));
    const int width = static_cast<int>(rect.width);
    const int height = static_cast<int>(rect.height);
    if (width < 1 || height < 1) return nullptr;
    if (static_cast<int64_t>(width) * height > kMaxCapturePixels)
        throw ArgumentError(
            fmt::format("the capture size {} x {} is more than {} pixels", width, height, kMaxCapturePixels));
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    auto& asset = Engine::Current().CreateAsset<PictureAsset>();
    asset.picture = Picture::Create(width, height, std::move(rgba));
    return &asset;
}

void LoadChildObj::OnRenderImage(const std::shared_ptr<Picture>& source,
                                 const std::shared_ptr<Picture>& destination) {
    if (source && destination) *destination = *source;
}

CS_REFLECT(LoadChildObj, "LoadChildObj", "Loads one code file into the script domain for a game key") {
    t.Property("dllFileName", [](const LoadChildObj& o) { return o.dllFileName; });
    t.Property("kid", [](const LoadChildObj& o) { return o.kid; });
    t.Property("gameName", [](const LoadChildObj& o) { return o.gameName; });
    t.StaticProperty("identicalAppdInit", [] { return LoadChildObj::identicalAppdInit(); });
    t.StaticMethod("SetOrientation", &LoadChildObj::SetOrientation);
    t.StaticMethod("CaptureCamera", &LoadChildObj::CaptureCamera)
        .Doc("The camera's view of the rectangle as a new picture asset (blank while nothing is rendered)");
}

}  // namespace cs
