#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/ObjectRef.h"
#include "engine/Routine.h"

namespace cs {

// The developer switch for lobby authors (off by default; scripts/dev turns it on): a live
// reload re-runs the hot update and restarts the lobby inside the running process, on the
// reload key in the window (F5) and whenever the dev server reports a new pack of the content
// (a long-poll of its /_changes route). A reload tears the lobby down (its scenes, the objects
// the hot-update scene and the lobby kept alive, its game connections, the script domain with
// whatever native services still hold of the old code, the opened bundles and tables), then
// loads the hot-update scene again: the update downloads only what changed and the new code
// starts the lobby as at boot. It sits on the persistent root object of the logo scene, which
// a reload keeps with everything else the logo scene kept alive. docs/dev.md. Main thread only.
class LiveReload : public Component {
    CS_OBJECT(LiveReload)
public:
    static LiveReload* Ins();

    // Starts a reload at the next frame (never inside the caller, which may be script code).
    // One asked for before the reload under way has torn the old lobby down is served by it; one
    // asked for after that follows it. Nothing when the switch is off.
    void Reload(const std::string& why);
    bool IsEnabled() const { return _enabled; }
    // Reloads started in this process.
    int Reloads() const { return _reloads; }
    // The address of the change notifications once known; empty before.
    const std::string& ChangesAddress() const { return _changesAddress; }

    // The change-notification address of a content base address: its scheme, host and port
    // with "/_changes"; empty for an address that is no http(s) one.
    static std::string ChangesAddressOf(const std::string& contentAddress);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    Routine RunReload(std::string why);
    Routine WatchChanges();
    // Everything of the lobby and the hot update, gone; the script domain closed.
    void TearDown();

    bool _enabled = false;
    // "F1" to "F12"; empty: no key.
    std::string _reloadKey = "F5";
    // The long-poll address; empty: derived from the content base address (ChangesAddressOf).
    std::string _changesUrl;
    // Seconds the dev server may hold one poll before it answers "no change".
    double _changesWait = 20;
    // Seconds after a failed poll before the next.
    double _retrySeconds = 2;
    // The scene the reload starts again from (the one the logo scene hands over to).
    std::string _hotfixScene = "HotfixLoading";

    std::vector<ObjectRef> _persistent;  // what the logo scene kept alive, kept by reloads
    std::string _changesAddress;
    int _keyListener = -1;
    int _reloads = 0;
    bool _running = false;   // a reload routine runs
    bool _tornDown = false;  // the reload under way has torn the old lobby down
    bool _again = false;     // asked for again since
    std::string _againWhy;
};

}  // namespace cs
