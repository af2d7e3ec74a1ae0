#pragma once

#include <string>

#include "core/MMAction.h"
#include "engine/Object.h"

namespace cs {

// One bus registration: the owner's id and name, the event, and the handler
// with its readable name (kept for diagnostics, never compared).
class MegRegInfo : public Object {
    CS_OBJECT(MegRegInfo)

    MegRegInfo() = default;
    MegRegInfo(std::string clazzName, std::string eventName, MMAction action, int id);

    int id = 0;
    std::string clazzName;
    std::string eventName;
    std::string actionName;
    MMAction action;
};

}  // namespace cs
