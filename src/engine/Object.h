#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ObjectRef.h"
#include "engine/TypeInfo.h"

namespace cs {

// Declares the runtime type of an engine class and its reflection hook
// (defined in the .cpp with CS_REFLECT). Leaves the class body in public.
#define CS_OBJECT(T)                                                                         \
public:                                                                                      \
    static const ::cs::TypeInfo& StaticType() { return ::cs::TypeInfoOf<T>(); }              \
    const ::cs::TypeInfo& GetType() const override { return ::cs::TypeInfoOf<T>(); }         \
    static void Reflect(::cs::TypeBuilder<T>& t);

// Base of every engine object: a runtime type, a name, an instance id and a
// cell shared with its weak handles. Objects are owned by the engine (scenes
// own scene objects, scene objects own components); everything else holds
// handles.
class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    static const TypeInfo& StaticType() { return TypeInfoOf<Object>(); }
    virtual const TypeInfo& GetType() const { return TypeInfoOf<Object>(); }
    static void Reflect(TypeBuilder<Object>& t);

    const std::string& GetName() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    int64_t GetInstanceID() const { return _instanceId; }
    ObjectRef Ref() const { return ObjectRef(_hasCell.load(std::memory_order_acquire) ? _cell : MakeCell()); }

    // Set once destruction was requested; the object goes at the end of the frame.
    bool IsDestroying() const { return _destroying; }

    bool IsA(const TypeInfo& type) const { return GetType().IsA(type); }

    // Objects of every kind alive in the process (scene objects, components, assets, records).
    static int64_t LiveCount();

protected:
    friend class Engine;
    friend class SceneObject;
    // Components extend it to take themselves out of the frame loop at once.
    virtual void MarkDestroying() { _destroying = true; }

private:
    const std::shared_ptr<ObjectCell>& MakeCell() const;

    // Made by the first Ref(): most records (a received packet, a bus
    // payload) never get a handle, and so cost no allocation for one.
    // _cell is written once, before _hasCell is set.
    mutable std::shared_ptr<ObjectCell> _cell;
    mutable std::atomic<bool> _hasCell = false;
    int64_t _instanceId;
    std::string _name;
    bool _destroying = false;
};

// A typed weak handle: reads as null once the object is destroyed.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(const T* object) : _ref(object ? object->Ref() : ObjectRef()) {}
    // Accepts the reference only when it points at a T (else an empty handle).
    static Handle From(const ObjectRef& ref) {
        Handle h;
        if (dynamic_cast<T*>(ref.Get())) h._ref = ref;
        return h;
    }

    T* Get() const { return static_cast<T*>(_ref.Get()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    const ObjectRef& Ref() const { return _ref; }

    friend bool operator==(const Handle& a, const Handle& b) { return a._ref == b._ref; }
    friend bool operator==(const Handle& a, const T* b) { return a.Get() == b; }

private:
    ObjectRef _ref;
};

}  // namespace cs
