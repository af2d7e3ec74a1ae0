#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Object.h"
#include "engine/Routine.h"

namespace cs {

class Bundle;
class FileMD5Obj;
class HotFixVarekILRT;

// Loads one file of a sub-game listed in the version manifest, on the
// hot-update manager's frame loop: it is taken from the cache when it is there
// at the manifest's version (the code by its setting, the bundles from the
// bundle cache), else downloaded into the cache (streamed, stored only when of
// the manifest's MD5), de-scrambled and handed over: code is unpacked and
// loaded into the script runtime, the template bundle is registered under the
// sub-game's key, scene and content bundles go into the bundle cache. The
// manager watches `progress` and `isFinish` of the loaders of one sub-game
// (docs/hotfix.md "Sub-games"). Main thread only.
class SubGameLoader : public Object, public std::enable_shared_from_this<SubGameLoader> {
    CS_OBJECT(SubGameLoader)
public:
    SubGameLoader() = default;

    // A loader of `fmo`, whose LoadFile starts on the manager's frame loop at once.
    static std::shared_ptr<SubGameLoader> Create(HotFixVarekILRT* manager, std::string urlHead,
                                                 std::shared_ptr<FileMD5Obj> fmo);

    // The sub-game key: the file name up to its first "_" as a decimal number (0 when it is none).
    int kid() const { return _kid; }
    // The download's progress while it runs; 1 once done.
    float progress() const { return _progress; }
    // The file is handled.
    bool isFinish() const { return _isFinish; }
    // Why the file could not be handled (the loader ended without finishing); empty otherwise.
    const std::string& Failure() const { return _failure; }
    // Whether its routine runs: it ends when the file is handled, on a failure, or when the
    // manager stops its routines.
    bool IsRunning() const { return _running; }
    // Stops the routine; a download in flight is dropped and leaves nothing stored.
    void Stop();

    // The loading routine of the entry `fo` with the address head `runtimeUrlHead`.
    Routine LoadFile(HotFixVarekILRT* manager, std::shared_ptr<FileMD5Obj> fo, std::string runtimeUrlHead);

    // The asset of that name from the template bundle of `kid`; nullptr when none is registered.
    static Object* GetSubGamePrefab(int kid, const std::string& panelName);
    // Registers the template bundle of `kid`. Throws ArgumentError for a null bundle, or for a
    // key that holds a bundle that is still open.
    static void SetSubGamePrefab(int kid, Bundle* bundle);
    static bool SubGamePrefabIsLoaded(int kid);
    // The asset of that name from the bundles that sub-game loads opened for `kid` (its panel
    // bundle among them), in file-name order; nullptr when none holds it.
    static Object* GetSubGameAsset(int kid, const std::string& name);
    // Closes every bundle that sub-game loads opened for `kid` (scene, panel and template
    // bundles, with the assets loaded from them) and drops its template registration, so that
    // the key's next load opens them again. The count of bundles closed.
    static int UnloadSubGame(int kid);

    // The sub-game key of a file name: the decimal digits before its first "_" (the whole
    // name when it has none), 0 to 2147483647; nullopt when that part is no such number.
    static std::optional<int32_t> KeyOf(std::string_view fileName);
    // Has the script host load the code file `dllName` + ".dll" under `kid` and waits until it
    // is loaded; `*error` tells why it was not (a load that fails never calls back), empty on
    // success.
    static Routine LoadCode(int kid, std::string dllName, std::string* error);
    // The bundle `fileName` of the application package, opened from there (bundles of the
    // package need no cached copy); one already open under that name is reused. nullptr and
    // `*error` when it does not open.
    static Bundle* OpenPackaged(const std::string& fileName, std::string* error);
    // The bundle opened for the file name by a sub-game load of this run, while it is open
    // (a bundle of one name opens once).
    static Bundle* OpenedBundle(const std::string& fileName);

private:
    Routine Download(HotFixVarekILRT* manager, std::shared_ptr<FileMD5Obj> fo, std::string runtimeUrlHead,
                     bool* stored);
    // Registers a template bundle under the key, unless one is registered already (that one
    // stays in use and this one is closed again).
    void Register(const std::string& fileName, Bundle& bundle);
    void Finish();
    void Fail(const std::string& fileName, std::string reason);

    Handle<HotFixVarekILRT> _manager;
    RoutineId _routine = 0;
    int _kid = 0;
    bool _hasKid = false;
    float _progress = 0.0f;
    bool _isFinish = false;
    bool _running = false;
    std::string _failure;
};

}  // namespace cs
