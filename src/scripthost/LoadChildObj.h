#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/Routine.h"
#include "engine/Value.h"
#include "scripthost/ScriptDomain.h"

namespace cs {

class Camera;
class ILRTSetup;
class Picture;
class PictureAsset;
struct Rect;

// Loads one code file into the shared script domain for a game key and
// reports completion. The first load of the process creates the domain and
// makes the one-time registrations on it.
class LoadChildObj : public Object, public std::enable_shared_from_this<LoadChildObj> {
    CS_OBJECT(LoadChildObj)
public:
    LoadChildObj() = default;
    // Stores the arguments; the script host stores the entry and then starts loading (ExcuLoadDll).
    static std::shared_ptr<LoadChildObj> Create(ILRTSetup* setupIns, int gameKID, std::string gameName,
                                                std::function<void(int)> callback);

    // The shared domain; null until the first load creates it.
    static const std::shared_ptr<ScriptDomain>& identicalAppd();
    static bool identicalAppdInit();
    // Forgets the shared domain and its registrations (tests start each case afresh).
    static void ResetDomainForTests();
    // Lets go of the shared domain (a live reload of the lobby): the next load creates a new one
    // with its one-time registrations. The old domain closes once no code entry holds it any
    // more; what native code still holds of it then sees a closed domain (Callable::Expired).
    static void ReleaseDomain();

    int Kid() const { return kid; }
    const std::string& DllFileName() const { return dllFileName; }
    ScriptDomain* Appd() const { return appd.get(); }
    // Why the code file did not load (its callback never comes then); empty otherwise.
    const std::string& LoadError() const { return loadError; }

    void ExcuLoadDll();
    void InitializeScriptRuntime();
    static void SetupCLRRedirection(ScriptDomain& domain);

    // Redirection handlers of a scene object's generic add- and get-component.
    static Value AddComponent(ScriptDomain& domain, RedirectedCall& call);
    static Value GetComponent(ScriptDomain& domain, RedirectedCall& call);
    // The script object of the script host's first script host component of that script type, or nil.
    Value GetComponent(const std::string& scriptType) const;

    // Bounds of a capture's size: a side, and the pixels (16 Mpx, 64 MiB of RGBA).
    static constexpr int kMaxCaptureSide = 8192;
    static constexpr int64_t kMaxCapturePixels = int64_t{4096} * 4096;

    static void SetOrientation();
    // The camera's view of the rectangle as a new picture asset (blank while nothing is rendered).
    static PictureAsset* CaptureCamera(Camera* camera, const Rect& rect);
    static void OnRenderImage(const std::shared_ptr<Picture>& source,
                              const std::shared_ptr<Picture>& destination);

private:
    Routine LoadHotFixDLL(std::shared_ptr<LoadChildObj> self, std::string file);

    Handle<ILRTSetup> setupIns;
    std::shared_ptr<ScriptDomain> appd;
    std::string dllFileName;
    int kid = 0;
    std::string gameName;
    std::function<void(int)> callback;
    std::string loadError;
};

}  // namespace cs
