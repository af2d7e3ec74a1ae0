#include "schedule/DelayGO.h"

#include <exception>
#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "schedule/DelayMainThread.h"

namespace cs {

void DelayGO::Init(std::shared_ptr<DelayParam> data) {
    _data = std::move(data);
    if (_data) _data->Ins = Handle<SceneObject>(&GetSceneObject());
}

void DelayGO::Update() {
    if (!_data) return;
    _data->Time -= static_cast<float>(Engine::Current().GetTime().deltaTime);
    if (_data->Time > 0) return;
    // Taken first, so the action runs once even if it re-enters the dispatcher.
    std::shared_ptr<DelayParam> data = std::move(_data);
    try {
        if (data->func) data->func(data->Parament);
    } catch (const std::exception& e) {
        Log::Warning(std::string("DelayGO Error: ") + e.what());
    } catch (...) {
        Log::Warning("DelayGO Error: unknown exception");
    }
    if (DelayMainThread* root = data->Root.Get()) {
        root->RemoveActionObject(data);
    } else {
        Engine::Current().Destroy(&GetSceneObject());
    }
}

void DelayGO::OnDestroy() {
    // Destroyed before its action ran (with its scene, say): leave the active list too.
    if (!_data) return;
    if (DelayMainThread* root = _data->Root.Get()) root->RemoveActionObject(_data);
    _data.reset();
}

CS_REFLECT(DelayGO, "DelayGO", "Counts one delayed action down and runs it once") {
    t.Base<Component>();
    t.Field("_data", &DelayGO::_data);
    t.Method("Init", &DelayGO::Init).Args({"data"});
}

}  // namespace cs
