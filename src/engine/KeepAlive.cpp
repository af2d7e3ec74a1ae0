/*
 * On waking, hands its scene object to the current engine, which does the actual keeping.
 */
#include "engine/KeepAlive.h"

#include "engine/Engine.h"
#include "engine/Reflect.h"

namespace cs {

void KeepAlive::Awake() { Engine::Current().KeepAlive(GetSceneObject()); }

CS_REFLECT(KeepAlive, "KeepAlive", "Keeps its object's tree alive across single scene loads") {
    t.Base<Component>();
}

}  // namespace cs
