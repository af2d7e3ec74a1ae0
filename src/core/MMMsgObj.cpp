/*
 * Creates bus payloads, empty or filled from the given arguments, and publishes them to scripts.
 * Creator returns shared objects, so a queue entry and several handlers can hold the same payload.
 */
#include "core/MMMsgObj.h"

#include "engine/Reflect.h"

namespace cs {

MMMsgObj::MMMsgObj(Value value, std::string instructions, std::string type)
    : nInstructions(std::move(instructions)), nValue(std::move(value)), nType(std::move(type)) {}

std::shared_ptr<MMMsgObj> MMMsgObj::Creator() {
    return std::make_shared<MMMsgObj>();
}

std::shared_ptr<MMMsgObj> MMMsgObj::Creator(Value paramValue, std::string instructions, std::string type) {
    return std::make_shared<MMMsgObj>(std::move(paramValue), std::move(instructions), std::move(type));
}

CS_REFLECT(MMMsgObj, "MMMsgObj",
           "A bus message: its instruction (nInstructions), its value (nValue) and a free type tag") {
    t.Base<Object>();
    t.Field("nInstructions", &MMMsgObj::nInstructions);
    t.Field("nValue", &MMMsgObj::nValue);
    t.Field("nType", &MMMsgObj::nType);
    // Creator is overloaded, so each form is wrapped in a lambda that selects it: no arguments
    // give the empty payload, three give a filled one.
    t.StaticMethod("Creator", [] { return MMMsgObj::Creator(); });
    t.StaticMethod("Creator", [](Value paramValue, std::string instructions, std::string type) {
         return MMMsgObj::Creator(std::move(paramValue), std::move(instructions), std::move(type));
     }).Args({"paramValue", "instructions", "type"});
}

}  // namespace cs
