#include "engine/Object.h"

#include <atomic>
#include <mutex>

#include "engine/Reflect.h"

namespace cs {

namespace {
// Atomic, so a record made on a worker thread never shares an id.
int64_t NextInstanceId() {
    static std::atomic<int64_t> next = 0;
    return ++next;
}
std::atomic<int64_t> gLive = 0;
}  // namespace

Object::Object() : _instanceId(NextInstanceId()) {
    gLive.fetch_add(1, std::memory_order_relaxed);
}

Object::~Object() {
    gLive.fetch_sub(1, std::memory_order_relaxed);
    if (_hasCell.load(std::memory_order_acquire)) _cell->object = nullptr;
}

int64_t Object::LiveCount() {
    return gLive.load(std::memory_order_relaxed);
}

const std::shared_ptr<ObjectCell>& Object::MakeCell() const {
    // Taken once per object that gets a handle; threads asking at once make one cell.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!_hasCell.load(std::memory_order_relaxed)) {
        _cell = std::make_shared<ObjectCell>();
        _cell->object = const_cast<Object*>(this);
        _hasCell.store(true, std::memory_order_release);
    }
    return _cell;
}

CS_REFLECT(Object, "Object", "Base of every engine object: a name, a type and an instance id") {
    t.Property("name", &Object::GetName, &Object::SetName);
    t.Property("instanceID", &Object::GetInstanceID);
}

}  // namespace cs
