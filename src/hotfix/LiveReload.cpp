#include "hotfix/LiveReload.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

#include "core/MM.h"
#include "engine/Bundle.h"
#include "engine/Engine.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Singleton.h"
#include "engine/ui/PointerInput.h"
#include "hotfix/HotFixVarekILRT.h"
#include "hotfix/HotfixLoadScript.h"
#include "net/GameSocket.h"
#include "resources/ConfMgr.h"
#include "resources/LobbyPrefabsLoader.h"
#include "schedule/TimeInvokeMgr.h"
#include "scripthost/ILRTSetup.h"
#include "session/DataCenter.h"
#include "ui/PopWinManager.h"

namespace cs {

namespace {

SingletonSlot<LiveReload> gIns;

// Longest hold a poll may ask the dev server for, and the extra time its answer may take.
constexpr double kMaxWait = 60;
constexpr double kAnswerSlack = 10;

// "F1" to "F12" as its number; 0 for anything else.
int FunctionKeyNumber(const std::string& key) {
    if (key.size() < 2 || key.size() > 3 || (key[0] != 'F' && key[0] != 'f')) return 0;
    int number = 0;
    for (size_t i = 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return 0;
        number = number * 10 + (key[i] - '0');
    }
    return number >= 1 && number <= 12 ? number : 0;
}

// What a /_changes answer says: the server's run, its count of packs, whether it watches and why
// its last pack was refused. False for an answer of another shape.
bool ReadChanges(const std::string& body, std::string& server, int64_t& generation, bool& watching,
                 std::string& refused) {
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) return false;
    const auto run = answer.find("server");
    const auto count = answer.find("generation");
    if (run == answer.end() || !run->is_string() || count == answer.end() || !count->is_number_integer())
        return false;
    server = run->get<std::string>();
    generation = count->get<int64_t>();
    const auto watch = answer.find("watching");
    watching = watch == answer.end() || !watch->is_boolean() || watch->get<bool>();
    const auto error = answer.find("error");
    refused = error != answer.end() && error->is_string() ? error->get<std::string>() : std::string();
    return true;
}

}  // namespace

LiveReload* LiveReload::Ins() {
    return gIns.Get();
}

std::string LiveReload::ChangesAddressOf(const std::string& contentAddress) {
    const size_t scheme = contentAddress.find("://");
    if (scheme == std::string::npos) return {};
    const std::string protocol = contentAddress.substr(0, scheme);
    if (protocol != "http" && protocol != "https") return {};
    const size_t path = contentAddress.find('/', scheme + 3);
    const std::string origin = contentAddress.substr(0, path);
    if (origin.size() <= scheme + 3) return {};
    return origin + "/_changes";
}

void LiveReload::Awake() {
    gIns.Claim(this);
    if (!_enabled) return;
    if (const int key = FunctionKeyNumber(_reloadKey)) {
        const Handle<LiveReload> self(this);
        _keyListener = PointerInput::Instance().AddFunctionKeyListener([self, key](int pressed) {
            if (LiveReload* reload = self.Get(); reload && pressed == key)
                reload->Reload("key " + reload->_reloadKey);
        });
    } else if (!_reloadKey.empty()) {
        Log::Warning(fmt::format("live reload: the reload key \"{}\" is none of F1 to F12; no key reloads",
                                 _reloadKey));
    }
}

void LiveReload::Start() {
    if (!_enabled) return;
    // What the logo scene kept alive by now stays through every reload; whatever is kept alive
    // later came with the hot-update scene or the lobby.
    for (const auto& root : Engine::Current().KeepAliveScene().Roots()) _persistent.push_back(root->Ref());
    Log::Info(
        fmt::format("live reload: on; the key {} and the dev server's change notifications reload the lobby",
                    _reloadKey.empty() ? "(none)" : _reloadKey));
    StartRoutine(WatchChanges());
}

void LiveReload::OnDestroy() {
    if (_keyListener >= 0) PointerInput::Instance().RemoveFunctionKeyListener(_keyListener);
    _keyListener = -1;
    gIns.Release(this);
}

void LiveReload::Reload(const std::string& why) {
    if (!_enabled) return;
    if (_running) {
        // Before the tear-down the one under way serves; after it, one more follows.
        if (_tornDown) _again = true;
        _againWhy = why;
        return;
    }
    _running = true;
    StartRoutine(RunReload(why));
}

Routine LiveReload::RunReload(std::string why) {
    for (;;) {
        // Never inside the caller: a script that asked is on the stack of the domain that closes.
        _tornDown = false;
        co_await NextFrame();
        ++_reloads;
        Log::Info(fmt::format("live reload {}: reloading the lobby ({})", _reloads, why));
        TearDown();
        _tornDown = true;
        // What was only marked for destruction goes at the end of the frame; the new hot-update
        // scene's single-instance managers must not meet old ones.
        co_await NextFrame();
        HotfixLoadScript::InitStatus = false;
        if (!SceneManager::LoadScene(_hotfixScene)) {
            Log::Error(fmt::format("live reload: cannot load the scene {}", _hotfixScene));
        }
        if (!_again) break;
        _again = false;
        why = _againWhy;
    }
    _running = false;
}

void LiveReload::TearDown() {
    Engine& engine = Engine::Current();
    // 1. The lobby's scenes, destroyed now while its code can still run their OnDestroy hooks,
    // and what the hot-update scene and the lobby kept alive (the logo scene's objects stay).
    // Loads under way would bring old scenes into the new lobby: they end first.
    const int loads = SceneManager::StopLoads();
    engine.UnloadAllScenes();
    std::vector<Handle<SceneObject>> kept;
    for (const auto& root : engine.KeepAliveScene().Roots()) {
        const ObjectRef ref = root->Ref();
        const bool persistent = std::any_of(_persistent.begin(), _persistent.end(),
                                            [&](const ObjectRef& p) { return p.Get() == ref.Get(); });
        if (!persistent) kept.emplace_back(root.get());
    }
    for (const Handle<SceneObject>& root : kept)
        if (SceneObject* object = root.Get()) engine.DestroyImmediate(object);

    // The popup layer belongs to the logo scene and stays; the dialogs the old code opened close
    // (a modal one would cover the new login screen).
    if (PopWinManager* popups = PopWinManager::Ins()) popups->CloseOtherPanel(-1);

    // 2. The game connections: their callbacks are the old code's. The new lobby connects again.
    const std::shared_ptr<DataCenter>& dc = DataCenter::GetIns();
    dc->lobbyGS.reset();
    dc->battleGS.reset();
    GameSocket::Ins()->SocketShutdownMethod();

    // 3. The script code, and what native services still hold of it: bus registrations and timed
    // calls whose functions belong to the closed domain.
    if (ILRTSetup* host = ILRTSetup::Ins()) host->UnloadAll();
    const int registrations = MM::RemoveExpired();
    const int invokes = TimeInvokeMgr::ins() ? TimeInvokeMgr::ins()->StopExpired() : 0;

    // 4. The opened bundles (lobby and sub-games, with what was loaded from them), the lobby's
    // template registrations and the tables: the update opens and reads them again.
    LobbyPrefabsLoader::Ins()->ClearAll();
    const std::vector<Bundle*> open = Bundle::GetAllOpen();
    for (Bundle* bundle : open) bundle->Unload(true);
    ConfMgr::Reset();
    Log::Info(
        fmt::format("live reload: the old lobby is gone ({} scene loads stopped, {} bus registrations and {} "
                    "timed calls of its code dropped, {} bundles closed)",
                    loads, registrations, invokes, open.size()));
}

Routine LiveReload::WatchChanges() {
    // The content base address comes from the hot-update address service during the boot: it is
    // the one the update uses once the hot-update scene is up.
    co_await Until([] { return HotFixVarekILRT::Ins() && !DataCenter::GetIns()->Androidwww.empty(); });
    _changesAddress = _changesUrl.empty() ? ChangesAddressOf(DataCenter::GetIns()->Androidwww) : _changesUrl;
    if (_changesAddress.empty()) {
        Log::Warning("live reload: no change notifications: the content address " +
                     DataCenter::GetIns()->Androidwww + " is no http(s) address");
        co_return;
    }
    const double wait = std::clamp(_changesWait, 1.0, kMaxWait);
    std::string server;
    int64_t generation = -1;
    bool failing = false;
    std::string reported;  // the refused pack told last
    for (;;) {
        // The first poll answers at once with where the server stands; later ones wait for a change.
        const std::string url = server.empty() ? _changesAddress
                                               : fmt::format("{}?after={}&wait={}", _changesAddress,
                                                             generation, static_cast<int>(wait));
        const std::shared_ptr<HttpRequest> poll = HttpRequest::Get(url, wait + kAnswerSlack);
        co_await WaitFor(poll);
        std::string run;
        int64_t count = 0;
        bool watching = true;
        std::string refused;
        if (!poll->Error().empty() || !ReadChanges(poll->Text(), run, count, watching, refused)) {
            if (!failing)
                Log::Warning(fmt::format(
                    "live reload: no change notifications from {}: {}; trying again every {} s",
                    _changesAddress, poll->Error().empty() ? "an answer of another shape" : poll->Error(),
                    _retrySeconds));
            failing = true;
            co_await Seconds(std::max(0.1, _retrySeconds));
            continue;
        }
        if (failing) Log::Info("live reload: change notifications from " + _changesAddress + " again");
        failing = false;
        if (!watching) {
            Log::Info(
                "live reload: the dev server does not watch the content source (--watch); the key reloads");
            co_return;
        }
        // The author's broken source: the lobby stays as it is until a pack succeeds.
        if (refused != reported && !refused.empty())
            Log::Warning("live reload: the dev server did not pack the content source: " + refused);
        reported = refused;
        // Another server run, or another pack: new content.
        if (!server.empty() && (run != server || count != generation)) Reload("the content was packed again");
        server = run;
        generation = count;
    }
}

CS_REFLECT(LiveReload, "LiveReload") {
    t.Base<Component>();
    t.Field("_enabled", &LiveReload::_enabled);
    t.Field("_reloadKey", &LiveReload::_reloadKey);
    t.Field("_changesUrl", &LiveReload::_changesUrl);
    t.Field("_changesWait", &LiveReload::_changesWait);
    t.Field("_retrySeconds", &LiveReload::_retrySeconds);
    t.Field("_hotfixScene", &LiveReload::_hotfixScene);
    t.StaticProperty("Ins", [] { return LiveReload::Ins(); });
    t.Method("Reload", &LiveReload::Reload);
    t.Property("Reloads", [](const LiveReload& r) { return r.Reloads(); });
    t.Property("IsEnabled", [](const LiveReload& r) { return r.IsEnabled(); });
}

}  // namespace cs
