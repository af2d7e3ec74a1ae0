#include "engine/Object.h"

#include "engine/Reflect.h"

namespace cs {

namespace {
int64_t NextInstanceId() {
    static int64_t next = 0;
    return ++next;
}
}  // namespace

Object::Object() : _cell(std::make_shared<ObjectCell>()), _instanceId(NextInstanceId()) {
    _cell->object = this;
}

Object::~Object() {
    _cell->object = nullptr;
}

CS_REFLECT(Object, "Object") {
    t.Property("name", &Object::GetName, &Object::SetName);
    t.Property("instanceID", &Object::GetInstanceID);
}

}  // namespace cs
