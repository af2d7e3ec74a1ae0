/*
 * Publishes a decoded frame's data members to reflection beside Object's registration; Body and
 * HeadLen are bound separately, so nothing here keeps the two in step.
 */
#include "net/PacketObject.h"

#include "engine/Reflect.h"

namespace cs {

CS_REFLECT(PacketObject, "PacketObject", "One decoded frame received from the game server") {
    t.Base<Object>();
    t.Field("MainCommand", &PacketObject::MainCommand);
    t.Field("SubCommand", &PacketObject::SubCommand);
    t.Field("Token", &PacketObject::Token).Doc("Not carried by the frame; 0 after decoding");
    t.Field("Body", &PacketObject::Body);
    t.Field("HeadLen", &PacketObject::HeadLen).Doc("The body length as read from the frame");
}

}  // namespace cs
