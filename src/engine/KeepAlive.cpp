#include "engine/KeepAlive.h"

#include "engine/Engine.h"
#include "engine/Reflect.h"

namespace cs {

void KeepAlive::Awake() { Engine::Current().KeepAlive(GetSceneObject()); }

CS_REFLECT(KeepAlive, "KeepAlive") { t.Base<Component>(); }

}  // namespace cs
