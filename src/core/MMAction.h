#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/MMMsgObj.h"
#include "engine/ValueConv.h"

namespace cs {

class MMAction;

// Anything a handler can be made from: a native function or lambda taking
// (payload, message id).
template <class F>
concept MMActionSource = !std::same_as<std::remove_cvref_t<F>, MMAction> &&
                         std::constructible_from<std::function<void(std::shared_ptr<MMMsgObj>, int)>, F>;

// A bus handler: called with (payload, message id). The function is held by
// shared reference, so a call survives the handler reassigning or removing
// the registration that holds it. The name is for diagnostics only.
class MMAction {
public:
    using Fn = std::function<void(std::shared_ptr<MMMsgObj>, int)>;

    MMAction() = default;
    // A handler without a name of its own reads as "function".
    template <MMActionSource F>
    MMAction(F&& fn) : MMAction("function", Fn(std::forward<F>(fn))) {}
    MMAction(std::string name, Fn fn)
        : _name(std::move(name)), _fn(fn ? std::make_shared<const Fn>(std::move(fn)) : nullptr) {}

    explicit operator bool() const { return _fn != nullptr; }
    const std::string& Name() const { return _name; }
    const Fn* Function() const { return _fn.get(); }

    // An empty handler does nothing. The local reference keeps the function
    // alive even if the call replaces this MMAction.
    void operator()(const std::shared_ptr<MMMsgObj>& payload, int id) const {
        if (std::shared_ptr<const Fn> fn = _fn) (*fn)(payload, id);
    }

private:
    std::string _name;
    std::shared_ptr<const Fn> _fn;
};

// A callable Value (a script function) becomes a handler; a handler becomes a callable Value.
template <>
struct ValueConv<MMAction> {
    static const char* Name() { return "function"; }
    static std::string ScriptType() { return "fun(msg: MMMsgObj?, id: integer)"; }
    static Value To(const MMAction& action) {
        return action ? ValueConv<MMAction::Fn>::To(*action.Function()) : Value();
    }
    static bool From(const Value& v, MMAction& out, std::string& error) {
        MMAction::Fn fn;
        if (!ValueConv<MMAction::Fn>::From(v, fn, error)) return false;
        out = MMAction(std::move(fn));
        return true;
    }
};

}  // namespace cs
