#pragma once

#include <cstdint>
#include <memory>

namespace cs {

class Object;

// Shared between an object and every handle to it; the object clears it when
// it is destroyed, so handles read as null instead of dangling.
struct ObjectCell {
    Object* object = nullptr;
};

// An untyped weak handle to an engine object.
class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(std::shared_ptr<ObjectCell> cell) : _cell(std::move(cell)) {}

    Object* Get() const { return _cell ? _cell->object : nullptr; }
    explicit operator bool() const { return Get() != nullptr; }
    // True when the handle once pointed at an object that is now gone.
    bool IsDangling() const { return _cell && !_cell->object; }
    const ObjectCell* Cell() const { return _cell.get(); }

    friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a._cell == b._cell; }

private:
    std::shared_ptr<ObjectCell> _cell;
};

}  // namespace cs
