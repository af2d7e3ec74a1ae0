/*
 * Appends the scene's tracks to the audio manager's background list, so their indexes follow those
 * already there, and then asks for the scene to be unloaded, whether or not a manager took them.
 * The scene object must carry the scene's name for the unload to find it.
 */
#include "audio/BGMScene.h"

#include <fmt/format.h>

#include "audio/AudioMgr.h"
#include "engine/Assets.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"

namespace cs {

void BGMScene::Start() {
    SceneObject* holder = Engine::Current().Find("AudioMgr");
    AudioMgr* mgr = holder ? holder->GetComponent<AudioMgr>() : nullptr;
    if (mgr) {
        for (const Handle<SoundAsset>& clip : BGMusicClipList) mgr->AddBGM(clip.Get());
    } else {
        Log::Warning(fmt::format("BGMScene {}: no AudioMgr to take its {} tracks", GetSceneObject().GetName(),
                                 BGMusicClipList.size()));
    }
    // Copied first, so the warning need not read the scene object after the unload call.
    const std::string scene = GetSceneObject().GetName();
    if (!SceneManager::UnloadScene(scene))
        Log::Warning(fmt::format("BGMScene: no scene {} to unload", scene));
}

CS_REFLECT(BGMScene, "BGMScene",
           "Hands a scene's extra background tracks to the audio manager when it starts") {
    t.Base<Component>();
    t.Field("BGMusicClipList", &BGMScene::BGMusicClipList);
}

}  // namespace cs
