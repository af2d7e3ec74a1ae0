#include "hotfix/LogoInvoke.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>

#include "engine/Application.h"
#include "engine/BundleCache.h"
#include "engine/Engine.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Scene.h"
#include "engine/SceneLoadOperation.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/Value.h"
#include "engine/l10n/LocalizationService.h"
#include "engine/l10n/LocalizedComponent.h"
#include "net/GameSocket.h"
#include "session/DataCenter.h"

namespace cs {

namespace {

constexpr const char* kHotfixScene = "HotfixLoading";
constexpr double kHotfixUrlTimeout = 5.0;
// The boot waits for the language table; a server that never answers must not hold it forever.
constexpr double kLanguageTableTimeout = 10.0;

// The content base address of an address-service answer: the "Data" string
// of a JSON object. Otherwise nothing, with the reason in `why`.
std::optional<std::string> ContentAddress(const std::string& body, std::string& why) {
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) {
        why = "is not a JSON object";
        return std::nullopt;
    }
    const auto data = answer.find("Data");
    // An empty address would leave the manifest nowhere to come from.
    if (data == answer.end() || !data->is_string() || data->get_ref<const std::string&>().empty()) {
        why = "has no \"Data\" string";
        return std::nullopt;
    }
    return data->get<std::string>();
}

// Every enabled localised text and image of the loaded scenes (the
// persistent objects included) shows its content again.
void RefreshLocalized() {
    Engine* engine = Engine::TryCurrent();
    if (!engine) return;
    std::vector<Scene*> scenes = engine->GetScenes();
    scenes.push_back(&engine->KeepAliveScene());
    std::vector<Handle<LocalizedComponent>> targets;
    for (Scene* scene : scenes)
        for (const auto& root : scene->Roots())
            for (LocalizedComponent* c : root->GetComponentsInChildren<LocalizedComponent>())
                if (c->IsEnabled()) targets.emplace_back(c);
    for (const Handle<LocalizedComponent>& target : targets)
        if (LocalizedComponent* c = target.Get()) c->Refresh();
}

}  // namespace

void LogoInvoke::Awake() {
    if (_cleanCaching) CleanCaches();
    DataCenter& dc = *DataCenter::GetIns();
    dc.UseHotfixFromIDE = _useHotfix;
    dc.NeedClearCache = _cleanCaching;
}

void LogoInvoke::CleanCaches() const {
    std::string error;
    if (!BundleCache(Application::PersistentDataPath()).Clear(&error))
        Log::Warning(fmt::format("bundle cache not cleared: {}", error));
    try {
        Application::GetSettings().DeleteAll();
    } catch (const std::exception& e) {
        Log::Warning(fmt::format("settings not cleared: {}", e.what()));
    }
}

void LogoInvoke::Start() {
    if (!_useHotfix) {
        SetContentAddresses(_testHotfixAndroidUrlValue, _testHotfixIOSUrlValue, _testHotfixPCUrlValue);
        HideTips();
        LoadNextScence();
    } else if (_testHotfixUrl) {
        HideTips();
        SetContentAddresses(_testHotfixAndroidUrlValue, _testHotfixIOSUrlValue, _testHotfixPCUrlValue);
        LoadNextScence();
    } else {
        StartRoutine(RequestHotfixUrl());
    }
    if (!_runtimeCloseLogger) return;
    if (SceneObject* console = Engine::Current().Find("ConsoleCanvas"))
        if (SceneObject* button = console->Find("OpenConsoleBtn")) button->SetActive(false);
}

void LogoInvoke::OnDestroy() {
    GameSocket::Ins()->SocketShutdownMethod();
}

void LogoInvoke::SetContentAddresses(const std::string& android, const std::string& ios,
                                     const std::string& pc) const {
    DataCenter& dc = *DataCenter::GetIns();
    dc.Androidwww = android;
    dc.Ioswww = ios;
    dc.Pcwww = pc;
}

void LogoInvoke::UseFallbackAddresses() const {
    SetContentAddresses(_hotfixUrlErrorUseUrl_Android, _hotfixUrlErrorUseUrl_IOS, _hotfixUrlErrorUseUrl_PC);
}

void LogoInvoke::HideTips() const {
    if (SceneObject* canvas = Engine::Current().Find("BMCanvas"))
        if (SceneObject* tips = canvas->Find("TipsTxt")) tips->SetActive(false);
}

Routine LogoInvoke::RequestHotfixUrl() {
    Log::Info(_hotfixUrl);
    const std::shared_ptr<HttpRequest> request = HttpRequest::Get(_hotfixUrl, kHotfixUrlTimeout);
    co_await WaitFor(request);
    HideTips();
    if (!request->Error().empty()) {
        Log::Info(request->Error());
        Log::Info(Value(request->IsHttpError()).ToString());
        Log::Info(Value(request->IsNetworkError()).ToString());
        UseFallbackAddresses();
    } else {
        std::string why;
        if (std::optional<std::string> address = ContentAddress(request->Text(), why)) {
            // Only the Android address: the hot-update manager uses it on every platform.
            DataCenter::GetIns()->Androidwww = std::move(*address);
        } else {
            // An answer without a usable address counts as a failed request: the boot goes on
            // with the fallback addresses instead of leaving the content address absent.
            Log::Warning(fmt::format("the hot-update address answer {}: using the fallback addresses", why));
            UseFallbackAddresses();
        }
    }
    LoadNextScence();
}

void LogoInvoke::LoadNextScence() {
    if (DataCenter::GetIns()->UseHotfixFromIDE) {
        StartRoutine(LoadHotfixScene());
    } else {
        ImportFromGoogle([self = Handle<LogoInvoke>(this)] {
            if (LogoInvoke* boot = self.Get()) boot->StartRoutine(boot->LoadHotfixScene());
        });
    }
    // The handler outlives this object (and may outlive the engine): it holds only the table.
    LocalizationService::AddLanguageListener([table = LanguagePlugins](const std::string&) {
        std::string error;
        if (!table.empty() && !LocalizationService::ImportCsv(table, &error))
            Log::Warning(fmt::format("LanguagePlugins not imported: {}", error));
        RefreshLocalized();
    });
}

void LogoInvoke::ImportFromGoogle(Callback callback) {
    if (_downloadLanguageAtStart) {
        StartRoutine(DownloadLanguageTable(std::move(callback)));
        return;
    }
    // Nothing to download: the callback runs at once, so a boot with the hot update off goes on.
    if (callback) callback();
}

Routine LogoInvoke::DownloadLanguageTable(Callback callback) {
    const std::shared_ptr<HttpRequest> request = HttpRequest::Get(_languageTableUrl, kLanguageTableTimeout);
    co_await WaitFor(request);
    // Importing makes the downloaded table the current language data. A table that cannot be
    // had leaves the texts as they are; the boot goes on either way.
    std::string error = request->Error();
    if (error.empty()) LocalizationService::ImportCsv(request->Text(), &error);
    if (!error.empty())
        Log::Warning(fmt::format("language table {} not imported: {}", _languageTableUrl, error));
    if (callback) callback();
}

Routine LogoInvoke::LoadHotfixScene() {
    const std::shared_ptr<SceneLoadOperation> load = SceneManager::LoadSceneAsync(kHotfixScene);
    co_await WaitFor(load);
}

CS_REFLECT(LogoInvoke, "LogoInvoke",
           "The boot object of the logo scene: caches, switches and content addresses") {
    t.Base<Component>();
    t.Field("_useHotfix", &LogoInvoke::_useHotfix);
    t.Field("_runtimeCloseLogger", &LogoInvoke::_runtimeCloseLogger);
    t.Field("_hotfixUrl", &LogoInvoke::_hotfixUrl);
    t.Field("_hotfixUrlErrorUseUrl_Android", &LogoInvoke::_hotfixUrlErrorUseUrl_Android);
    t.Field("_hotfixUrlErrorUseUrl_IOS", &LogoInvoke::_hotfixUrlErrorUseUrl_IOS);
    t.Field("_hotfixUrlErrorUseUrl_PC", &LogoInvoke::_hotfixUrlErrorUseUrl_PC);
    t.Field("_cleanCaching", &LogoInvoke::_cleanCaching);
    t.Field("_testHotfixUrl", &LogoInvoke::_testHotfixUrl);
    t.Field("_testHotfixPCUrlValue", &LogoInvoke::_testHotfixPCUrlValue);
    t.Field("_testHotfixAndroidUrlValue", &LogoInvoke::_testHotfixAndroidUrlValue);
    t.Field("_testHotfixIOSUrlValue", &LogoInvoke::_testHotfixIOSUrlValue);
    t.Field("LanguagePlugins", &LogoInvoke::LanguagePlugins)
        .Doc(
            "A complete localisation table (CSV, docs/formats-localisation.md), imported whenever the "
            "language changes");
    t.Field("_downloadLanguageAtStart", &LogoInvoke::_downloadLanguageAtStart)
        .Doc(
            "The localisation service's download at start: off, or the address of a table in the same CSV "
            "format");
    t.Field("_languageTableUrl", &LogoInvoke::_languageTableUrl);
    t.Method("LoadNextScence", &LogoInvoke::LoadNextScence)
        .Doc("The hand-over to the hot-update scene; also callable from outside");
    t.Method("ImportFromGoogle", &LogoInvoke::ImportFromGoogle)
        .Doc(
            "Downloads and imports the localisation table when set to download at start, then calls "
            "`callback`; otherwise calls it at once");
    // Routines run only when started: the script names start them on this object.
    t.Method("RequestHotfixUrl", [](LogoInvoke& self) { self.StartRoutine(self.RequestHotfixUrl()); });
    t.Method("LoadHotfixScene", [](LogoInvoke& self) { self.StartRoutine(self.LoadHotfixScene()); });
}

}  // namespace cs
