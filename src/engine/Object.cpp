#include "engine/Object.h"

#include <atomic>

#include "engine/Reflect.h"

namespace cs {

namespace {
// Atomic, so a record made on a worker thread never shares an id.
int64_t NextInstanceId() {
    static std::atomic<int64_t> next = 0;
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
