#pragma once

#include "engine/Engine.h"
#include "engine/Object.h"

namespace cs {

// The registration of a single-instance component. A second instance that
// claims the slot while a live one holds it destroys itself at once: it is
// marked for destruction, takes no further part in the lifecycle, and goes
// at the end of the frame.
template <class T>
class SingletonSlot {
public:
    T* Get() const { return _instance.Get(); }

    // Call in Awake. True when `self` is (now) the instance.
    bool Claim(T* self) {
        T* current = _instance.Get();
        if (current && current != self && !current->IsDestroying()) {
            Engine::Current().Destroy(self);
            return false;
        }
        _instance = Handle<T>(self);
        return true;
    }

    // Call in OnDestroy: clears the slot only when `self` holds it.
    void Release(const T* self) {
        if (_instance.Get() == self) _instance = Handle<T>();
    }

private:
    Handle<T> _instance;
};

}  // namespace cs
