#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

// Accepts a call point report from scripts and does nothing with it.
class CallPoint : public Component {
    CS_OBJECT(CallPoint)

    void Pot(const std::string& url, const Value& type);
};

}  // namespace cs
