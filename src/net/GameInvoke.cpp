/*
 * Adds the lobby's own names and one field to the inherited supervisor bindings; the two names are
 * read-only.
 */
#include "net/GameInvoke.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(GameInvoke, "GameInvoke", "The lobby connection's supervisor") {
    t.Base<ConnectionSupervisor>();
    t.StaticProperty("ClazzName", [] { return std::string(ClazzName); });
    t.StaticProperty("Heart", [] { return std::string(Heart); });
    t.Field("_www", &GameInvoke::_www);
}

}  // namespace cs
