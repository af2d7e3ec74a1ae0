/*
 * Fills one bus registration and publishes its fields to scripts.
 */
#include "core/MegRegInfo.h"

#include "engine/Reflect.h"

namespace cs {

// Members initialize in declaration order, and actionName is declared before action, so the name
// is copied before the handler is moved away.
MegRegInfo::MegRegInfo(std::string clazzName, std::string eventName, MMAction action, int id)
    : id(id),
      clazzName(std::move(clazzName)),
      eventName(std::move(eventName)),
      actionName(action.Name()),
      action(std::move(action)) {}

CS_REFLECT(MegRegInfo, "MegRegInfo", "One bus registration: owner, event and handler") {
    t.Base<Object>();
    t.Field("id", &MegRegInfo::id);
    t.Field("clazzName", &MegRegInfo::clazzName);
    t.Field("eventName", &MegRegInfo::eventName);
    t.Field("actionName", &MegRegInfo::actionName);
    t.Field("action", &MegRegInfo::action);
}

}  // namespace cs
