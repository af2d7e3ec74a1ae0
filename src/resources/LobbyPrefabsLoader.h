#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/Object.h"

namespace cs {

class Bundle;
class Component;
class FileMD5Obj;

// The lobby's template bundles for the whole run: one main bundle per game key (-1 is the
// lobby) and the panel-group bundles, searched in the order they were added. The state is
// static; Ins is a stateless instance for the operations called on an object. Bundles stay
// loaded until ClearAll. Main thread only.
class LobbyPrefabsLoader : public Object {
    CS_OBJECT(LobbyPrefabsLoader)

    // Called with 1 when a load of a main or group bundle ends (also when it failed), 0 for
    // an entry of another kind.
    using LoadCallback = std::function<void(int)>;

    static const std::shared_ptr<LobbyPrefabsLoader>& Ins();

    // Throws ArgumentError for a null bundle, or for a key that holds a bundle that is still
    // open (a key whose bundle was unloaded may be filled again).
    static void SetPrefab(int kid, Bundle* bundle);
    // Throws ArgumentError for a null bundle.
    static void SetPanelGroupPrefab(Bundle* bundle);
    // The asset of that name from the bundle under `kid`; nullptr when there is none.
    static Object* GetPrefab(int kid, const std::string& panelName);
    static bool CheckPrefabIsLoaded(const std::string& panelName);
    static bool CheckPanelGroupPrefabisLoaded(const std::string& panelName);
    // The asset of that name from the first group bundle that holds it; nullptr when none does.
    static Object* GetGroupPanelPrefab(const std::string& panelName);

    // Loads the main (kind 8) or group (kind 9) bundle that `fmo` names on `manager`'s frame
    // loop; any other kind calls back with 0 at once. Throws ArgumentError for a null entry,
    // or a null manager when there is something to load.
    void LoadMainPrefab(Component* manager, const std::shared_ptr<FileMD5Obj>& fmo, LoadCallback callBack);
    // Unloads every bundle with the assets loaded from it and forgets them all.
    void ClearAll();
};

}  // namespace cs
