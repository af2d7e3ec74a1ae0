/*
 * Finds the members of a type by name and runs them. Get, Set and Invoke take the same path: find
 * the entry along the base chain, see that it can be used, check the object with CheckTarget, then
 * call the function stored in the entry. A refusal comes back as an Outcome with a text. The
 * registry keeps pointers to types it does not own, and FloatsFrom reads groups of numbers for the
 * converters in ValueConv.h.
 */
#include "engine/TypeInfo.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "engine/Object.h"
#include "engine/Reflect.h"

namespace cs {

bool TypeInfo::IsA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->_base)
        if (t == &other) return true;
    return false;
}

const FieldInfo* TypeInfo::FindField(std::string_view name) const {
    for (const TypeInfo* t = this; t; t = t->_base)
        for (const auto& f : t->_fields)
            if (f.name == name) return &f;
    return nullptr;
}

const PropertyInfo* TypeInfo::FindProperty(std::string_view name) const {
    for (const TypeInfo* t = this; t; t = t->_base)
        for (const auto& p : t->_properties)
            if (p.name == name) return &p;
    return nullptr;
}

// An exact argument count wins over a variadic method wherever it sits in the chain. Say a type
// has a variadic Log and its base a Log of two arguments: a call with two runs the base's, a call
// with three the variadic one. Among variadic methods the nearest is kept.
const MethodInfo* TypeInfo::FindMethod(std::string_view name, size_t argCount) const {
    const MethodInfo* variadic = nullptr;
    for (const TypeInfo* t = this; t; t = t->_base) {
        for (const auto& m : t->_methods) {
            if (m.name != name) continue;
            if (m.arity == static_cast<int>(argCount)) return &m;
            if (m.arity < 0 && !variadic) variadic = &m;
        }
    }
    return variadic;
}

bool TypeInfo::HasMethod(std::string_view name) const {
    for (const TypeInfo* t = this; t; t = t->_base)
        for (const auto& m : t->_methods)
            if (m.name == name) return true;
    return false;
}

std::vector<const FieldInfo*> TypeInfo::AllFields() const {
    std::vector<const TypeInfo*> chain;
    // The chain is gathered from this type upwards and then read backwards. The result points into
    // the _fields vectors, so adding a field later may invalidate it.
    for (const TypeInfo* t = this; t; t = t->_base) chain.push_back(t);
    std::vector<const FieldInfo*> fields;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        for (const auto& f : (*it)->_fields)
            if (!f.isStatic) fields.push_back(&f);
    return fields;
}

// The object is measured against the type that declared the member, not against this one, so an
// inherited member works on any object derived from its owner. A static member passes before the
// object is looked at.
bool TypeInfo::CheckTarget(const Object* object, const TypeInfo* owner, bool isStatic,
                           std::string_view member, std::string& error) const {
    if (isStatic) return true;
    if (!object) {
        error = fmt::format("{}.{} needs an object", _name, member);
        return false;
    }
    if (!object->IsA(*owner)) {
        error = fmt::format("{}.{}: object is a {}", owner->Name(), member, object->GetType().Name());
        return false;
    }
    return true;
}

Outcome TypeInfo::Get(const Object* object, std::string_view member) const {
    const FieldInfo* f = FindField(member);
    // A field anywhere in the chain hides a property of the same name, even one on a nearer type.
    if (!f) f = FindProperty(member);
    if (!f) return Outcome::Fail(fmt::format("{} has no member {}", _name, member));
    if (!f->get) return Outcome::Fail(fmt::format("{}.{} cannot be read", _name, member));
    std::string error;
    if (!CheckTarget(object, f->owner, f->isStatic, member, error)) return Outcome::Fail(error);
    return Outcome{f->get(object), {}};
}

Outcome TypeInfo::Set(Object* object, std::string_view member, const Value& value) const {
    const FieldInfo* f = FindField(member);
    if (!f) f = FindProperty(member);
    if (!f) return Outcome::Fail(fmt::format("{} has no member {}", _name, member));
    if (!f->set) return Outcome::Fail(fmt::format("{}.{} is read-only", _name, member));
    std::string error;
    if (!CheckTarget(object, f->owner, f->isStatic, member, error)) return Outcome::Fail(error);
    error = f->set(object, value);
    if (!error.empty()) return Outcome::Fail(fmt::format("{}.{}: {}", _name, member, error));
    return {};
}

Outcome TypeInfo::Invoke(Object* object, std::string_view method, std::span<const Value> args) const {
    const MethodInfo* m = FindMethod(method, args.size());
    if (!m) {
        if (HasMethod(method))
            return Outcome::Fail(fmt::format("{}.{} takes no {} arguments", _name, method, args.size()));
        return Outcome::Fail(fmt::format("{} has no method {}", _name, method));
    }
    std::string error;
    if (!CheckTarget(object, m->owner, m->isStatic, method, error)) return Outcome::Fail(error);
    // Exceptions other than ArgumentError pass through to the caller.
    try {
        return Outcome{m->invoke(object, args), {}};
    } catch (const ArgumentError& e) {
        return Outcome::Fail(fmt::format("{}.{}: {}", _name, method, e.what()));
    }
}

TypeRegistry& TypeRegistry::Instance() {
    // Built on first use, so a type may register during static initialization.
    static TypeRegistry registry;
    return registry;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
    auto it = _types.find(name);
    return it == _types.end() ? nullptr : it->second;
}

std::vector<const TypeInfo*> TypeRegistry::All() const {
    std::vector<const TypeInfo*> all;
    for (const auto& [name, type] : _types) all.push_back(type);
    return all;
}

void TypeRegistry::Add(const TypeInfo& type) {
    // Adding the same type again changes nothing; a different type under a taken name stops the
    // process.
    auto [it, inserted] = _types.emplace(type.Name(), &type);
    if (!inserted && it->second != &type) {
        std::fprintf(stderr, "type %s registered twice\n", type.Name().c_str());
        std::abort();
    }
}

namespace detail {
// The caller provides one slot per key, already holding the defaults, because an absent optional
// key leaves its slot alone. With required 2 and keys x, y, z, the map {x: 1, y: 2} fills two
// slots and keeps the third. On failure some slots may already be written.
bool FloatsFrom(const Value& v, std::initializer_list<const char*> keys, float* out, size_t required,
                const char* name, std::string& error) {
    size_t i = 0;
    if (v.IsMap()) {
        for (const char* key : keys) {
            Value c = v.Get(key);
            if (auto f = c.ToFloat()) {
                if (!FloatFrom(*f, out[i], error)) return false;
            } else if (!c.IsNil() || i < required) {
                // An optional key may be absent or nil, but if it holds anything else it must be a
                // number.
                error = fmt::format("{} needs a number for {}", name, key);
                return false;
            }
            ++i;
        }
        return true;
    }
    if (v.IsList()) {
        const List& list = v.AsList();
        if (list.size() < required || list.size() > keys.size()) {
            error = fmt::format("{} needs {} to {} numbers", name, required, keys.size());
            return false;
        }
        for (; i < list.size(); ++i) {
            auto f = list[i].ToFloat();
            if (!f) return Mismatch("number", list[i], error);
            if (!FloatFrom(*f, out[i], error)) return false;
        }
        return true;
    }
    return Mismatch(name, v, error);
}
}  // namespace detail

}  // namespace cs
