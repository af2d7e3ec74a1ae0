#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

class Scene;
class SceneObject;

// Puts lobby panels on screen: a copy of a template of the lobby's main bundle, or a scene of
// the panel's name loaded additively and merged into the main scene, placed under a named
// parent. One live instance, placed in the scene. Main thread only.
class PanelLoader : public Component {
    CS_OBJECT(PanelLoader)

    using PanelCallback = std::function<void(SceneObject*)>;
    using ParamCallback = std::function<void(Value)>;

    static PanelLoader* Ins();

    // A routine on this component; the callback receives the panel. An empty parent name
    // leaves the panel where it is.
    void LoadPanel(const std::string& panelName, const std::string& parentName,
                   const std::string& mainSceneName, PanelCallback callBack);
    // Loads the panel's scene, moves the panel under the parent and drops the scene's own root;
    // the callback receives `objParam`. With isOnlyOneCanvas a name loads once per instance.
    void LoadPanelHF(const std::string& panelName, const std::string& parentName,
                     const std::string& mainSceneName, ParamCallback callBack, Value objParam);

    // Names loaded by LoadPanelHF under isOnlyOneCanvas, in order.
    const std::vector<std::string>& GetLoadedPanelNames() const { return _loadedPanelName; }

    bool isOnlyOneCanvas = false;

    void Awake() override;
    void OnDestroy() override;

private:
    Routine LoadPanelIEnum(std::string panelName, std::string parentName, std::string mainSceneName,
                           PanelCallback callBack);
    Routine LoadPanelHFIEnum(std::string panelName, std::string parentName, std::string mainSceneName,
                             ParamCallback callBack, Value objParam);

    std::vector<std::string> _loadedPanelName;
};

}  // namespace cs
