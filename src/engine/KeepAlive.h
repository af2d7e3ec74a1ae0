#pragma once

#include "engine/Component.h"

namespace cs {

// Keeps its object's whole tree alive across single scene loads (placed on
// the persistent root objects of the first scene).
class KeepAlive final : public Component {
    CS_OBJECT(KeepAlive)
    void Awake() override;
};

}  // namespace cs
