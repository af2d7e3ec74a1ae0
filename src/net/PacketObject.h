#pragma once

#include <cstdint>

#include "engine/Object.h"
#include "engine/Value.h"

namespace cs {

// One decoded incoming frame.
class PacketObject : public Object {
    CS_OBJECT(PacketObject)

    // User-provided, so that make_shared does not zero the whole object
    // before the member initialisers run (one per received frame).
    PacketObject() {}

    uint16_t MainCommand = 0;
    uint16_t SubCommand = 0;
    // Not carried by the frame; 0 after decoding.
    uint64_t Token = 0;
    Bytes Body;
    // The body length as read from the frame.
    int32_t HeadLen = 0;
};

}  // namespace cs
