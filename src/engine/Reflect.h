#pragma once

// Registration of native types in the reflection registry. In a .cpp:
//
//   CS_REFLECT(Button, "Button", "A control that reports clicks") {
//       t.Base<Component>();
//       t.Field("interactable", &Button::_interactable).Doc("Whether it takes clicks");
//       t.Method("AddListener", &Button::AddListener).Doc("Calls the function on each click", {"action"});
//   }
//
// Reflect is a member of the class, so fields of any visibility can be named.
// The descriptions are optional; they reach script authors through the
// generated script API definitions (cardsalon --lua-api).

#include <fmt/format.h>

#include <initializer_list>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/TypeInfo.h"
#include "engine/ValueConv.h"

namespace cs {

namespace detail {

template <class T>
using Decay = std::remove_cvref_t<T>;

template <class... A, size_t... I>
std::tuple<Decay<A>...> ConvertArgs([[maybe_unused]] std::span<const Value> args, std::index_sequence<I...>) {
    std::tuple<Decay<A>...> converted;
    std::string error;
    ((ValueConv<Decay<A>>::From(args[I], std::get<I>(converted), error)
          ? void()
          : throw ArgumentError(fmt::format("argument {}: {}", I + 1, error))),
     ...);
    return converted;
}

template <class... A>
std::vector<ScriptTypeFn> ScriptTypesOf() {
    return {&ScriptTypeName<Decay<A>>...};
}
template <class R>
ScriptTypeFn ScriptResultOf() {
    if constexpr (std::is_void_v<R>) {
        return nullptr;
    } else {
        return &ScriptTypeName<Decay<R>>;
    }
}

template <class R, class F, class Tuple>
Value ApplyAndConvert(F&& f, Tuple&& args) {
    if constexpr (std::is_void_v<R>) {
        std::apply(std::forward<F>(f), std::forward<Tuple>(args));
        return Value();
    } else {
        return ValueConv<Decay<R>>::To(std::apply(std::forward<F>(f), std::forward<Tuple>(args)));
    }
}

template <class M>
struct MemberOwner;
template <class C, class R, class... A>
struct MemberOwner<R (C::*)(A...)> {
    using type = C;
};

// The per-frame hooks a component type overrides: a hook whose member
// pointer still names the root component class is not overridden.
template <class T>
uint8_t FrameHooksOf() {
    if constexpr (requires { typename T::FrameHookRoot; }) {
        using Root = typename T::FrameHookRoot;
        uint8_t hooks = 0;
        if (!std::is_same_v<typename MemberOwner<decltype(&T::Update)>::type, Root>) hooks |= TypeInfo::kUpdate;
        if (!std::is_same_v<typename MemberOwner<decltype(&T::FixedUpdate)>::type, Root>)
            hooks |= TypeInfo::kFixedUpdate;
        if (!std::is_same_v<typename MemberOwner<decltype(&T::LateUpdate)>::type, Root>)
            hooks |= TypeInfo::kLateUpdate;
        return hooks;
    } else {
        return 0;
    }
}

template <class F>
struct LambdaTraits : LambdaTraits<decltype(&F::operator())> {};
template <class L, class R, class... A>
struct LambdaTraits<R (L::*)(A...) const> {
    using Result = R;
    using Args = std::tuple<A...>;
};
template <class L, class R, class... A>
struct LambdaTraits<R (L::*)(A...)> {
    using Result = R;
    using Args = std::tuple<A...>;
};


}  // namespace detail

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : _info(info) {}

    // Called once per type, at start-up, by CS_REFLECT.
    static bool Register(const char* name, const char* description = "") {
        TypeInfo& info = TypeInfoOf<T>();
        info._name = name;
        info._description = description;
        if constexpr (std::is_base_of_v<Object, T> && std::is_default_constructible_v<T> &&
                      !std::is_abstract_v<T>) {
            info._factory = [] { return std::unique_ptr<Object>(new T()); };
        }
        info._frameHooks = detail::FrameHooksOf<T>();
        TypeBuilder<T> builder(info);
        T::Reflect(builder);
        TypeRegistry::Instance().Add(info);
        return true;
    }

    template <class B>
    TypeBuilder& Base() {
        static_assert(std::is_base_of_v<B, T>);
        _info._base = &TypeInfoOf<B>();
        return *this;
    }

    // A data member: copied by object copies and set by scene files.
    template <class F>
    TypeBuilder& Field(std::string name, F T::*member) {
        FieldInfo f = MakeInfo(std::move(name), ValueConv<F>::Name(), &ScriptTypeName<F>, false);
        f.get = [member](const Object* o) { return ValueConv<F>::To(static_cast<const T*>(o)->*member); };
        f.set = [member](Object* o, const Value& v) {
            std::string error;
            F value{};
            if (!ValueConv<F>::From(v, value, error)) return error;
            static_cast<T*>(o)->*member = std::move(value);
            return std::string();
        };
        _info._fields.push_back(std::move(f));
        _last = kLastField;
        return *this;
    }

    // A static variable of the class.
    template <class F>
    TypeBuilder& StaticField(std::string name, F* variable) {
        FieldInfo f = MakeInfo(std::move(name), ValueConv<F>::Name(), &ScriptTypeName<F>, true);
        f.get = [variable](const Object*) { return ValueConv<F>::To(*variable); };
        f.set = [variable](Object*, const Value& v) {
            std::string error;
            F value{};
            if (!ValueConv<F>::From(v, value, error)) return error;
            *variable = std::move(value);
            return std::string();
        };
        _info._fields.push_back(std::move(f));
        _last = kLastField;
        return *this;
    }

    // A property from a getter and an optional setter (member functions or
    // lambdas taking the object first).
    template <class G>
    TypeBuilder& Property(std::string name, G getter) {
        return Property(std::move(name), getter, nullptr);
    }

    template <class G, class S>
    TypeBuilder& Property(std::string name, G getter, S setter) {
        using R = detail::Decay<decltype(std::invoke(getter, std::declval<const T&>()))>;
        PropertyInfo p = MakeInfo(std::move(name), ValueConv<R>::Name(), &ScriptTypeName<R>, false);
        p.get = [getter](const Object* o) {
            return ValueConv<R>::To(std::invoke(getter, *static_cast<const T*>(o)));
        };
        if constexpr (!std::is_null_pointer_v<S>) {
            p.set = [setter](Object* o, const Value& v) {
                std::string error;
                R value{};
                if (!ValueConv<R>::From(v, value, error)) return error;
                std::invoke(setter, *static_cast<T*>(o), std::move(value));
                return std::string();
            };
        }
        _info._properties.push_back(std::move(p));
        _last = kLastProperty;
        return *this;
    }

    // A static property from free functions or lambdas.
    template <class G>
    TypeBuilder& StaticProperty(std::string name, G getter) {
        return StaticProperty(std::move(name), getter, nullptr);
    }

    template <class G, class S>
    TypeBuilder& StaticProperty(std::string name, G getter, S setter) {
        using R = detail::Decay<decltype(getter())>;
        PropertyInfo p = MakeInfo(std::move(name), ValueConv<R>::Name(), &ScriptTypeName<R>, true);
        p.get = [getter](const Object*) { return ValueConv<R>::To(getter()); };
        if constexpr (!std::is_null_pointer_v<S>) {
            p.set = [setter](Object*, const Value& v) {
                std::string error;
                R value{};
                if (!ValueConv<R>::From(v, value, error)) return error;
                setter(std::move(value));
                return std::string();
            };
        }
        _info._properties.push_back(std::move(p));
        _last = kLastProperty;
        return *this;
    }

    // An enumeration's members as read-only int constants (how scripts see enums).
    template <class E>
    TypeBuilder& EnumConstants(std::initializer_list<std::pair<const char*, E>> members) {
        for (const auto& member : members) {
            const E value = member.second;  // clang 14 cannot capture a structured binding
            StaticProperty(member.first, [value] { return static_cast<int64_t>(value); });
            _info._properties.back().isEnumConstant = true;
        }
        return *this;
    }

    // A member function.
    template <class C, class R, class... A>
    TypeBuilder& Method(std::string name, R (C::*fn)(A...)) {
        return AddMember<R, A...>(std::move(name), [fn](T& self, detail::Decay<A>&... a) -> R {
            return (self.*fn)(std::move(a)...);
        });
    }
    template <class C, class R, class... A>
    TypeBuilder& Method(std::string name, R (C::*fn)(A...) const) {
        return AddMember<R, A...>(std::move(name), [fn](T& self, detail::Decay<A>&... a) -> R {
            return (self.*fn)(std::move(a)...);
        });
    }
    // A lambda taking the object (T&) first, then its arguments.
    template <class L>
        requires(!std::is_member_function_pointer_v<L>)
    TypeBuilder& Method(std::string name, L lambda) {
        using Traits = detail::LambdaTraits<L>;
        return MethodFromTuple<typename Traits::Result>(std::move(name), lambda,
                                                        static_cast<typename Traits::Args*>(nullptr));
    }

    // A method taking any number of Values (default arguments, overloads by kind).
    TypeBuilder& VariadicMethod(std::string name, std::function<Value(T&, std::span<const Value>)> fn) {
        MethodInfo m{std::move(name), &_info, false, -1, nullptr, {}, &ScriptTypeName<Value>, {}, {}};
        m.invoke = [fn](Object* o, std::span<const Value> args) { return fn(*static_cast<T*>(o), args); };
        return AddMethod(std::move(m));
    }

    // A static function (free function pointer or capture-less lambda).
    template <class R, class... A>
    TypeBuilder& StaticMethod(std::string name, R (*fn)(A...)) {
        MethodInfo m{std::move(name),
                     &_info,
                     true,
                     static_cast<int>(sizeof...(A)),
                     nullptr,
                     detail::ScriptTypesOf<A...>(),
                     detail::ScriptResultOf<R>(),
                     {},
                     {}};
        m.invoke = [fn](Object*, std::span<const Value> args) {
            auto converted = detail::ConvertArgs<A...>(args, std::index_sequence_for<A...>{});
            return detail::ApplyAndConvert<R>(fn, std::move(converted));
        };
        return AddMethod(std::move(m));
    }
    template <class L>
        requires(!std::is_pointer_v<L>)
    TypeBuilder& StaticMethod(std::string name, L lambda) {
        return StaticMethod(std::move(name), +lambda);
    }
    TypeBuilder& StaticVariadicMethod(std::string name, std::function<Value(std::span<const Value>)> fn) {
        MethodInfo m{std::move(name), &_info, true, -1, nullptr, {}, &ScriptTypeName<Value>, {}, {}};
        m.invoke = [fn](Object*, std::span<const Value> args) { return fn(args); };
        return AddMethod(std::move(m));
    }

    // Describes the member registered last (before any member: the type), for script
    // authors; `params` names a method's arguments ("name", or "name: type" to give or
    // override the type, as a variadic method needs).
    TypeBuilder& Doc(std::string text, std::initializer_list<const char*> params = {}) {
        std::string* description = &_info._description;
        if (_last == kLastField) description = &_info._fields.back().description;
        if (_last == kLastProperty) description = &_info._properties.back().description;
        if (_last == kLastMethod) {
            MethodInfo& m = _info._methods.back();
            description = &m.description;
            if (params.size() > 0) m.paramNames.assign(params.begin(), params.end());
        }
        *description = std::move(text);
        return *this;
    }
    // Names the arguments of the method registered last, as Doc does, without a description.
    TypeBuilder& Args(std::initializer_list<const char*> params) {
        if (_last == kLastMethod) _info._methods.back().paramNames.assign(params.begin(), params.end());
        return *this;
    }

private:
    enum Last { kLastType, kLastField, kLastProperty, kLastMethod };

    TypeBuilder& AddMethod(MethodInfo m) {
        _info._methods.push_back(std::move(m));
        _last = kLastMethod;
        return *this;
    }

    FieldInfo MakeInfo(std::string name, const char* typeName, ScriptTypeFn scriptType, bool isStatic) {
        FieldInfo f;
        f.name = std::move(name);
        f.typeName = typeName;
        f.scriptType = scriptType;
        f.owner = &_info;
        f.isStatic = isStatic;
        return f;
    }

    template <class R, class First, class... A, class L>
    TypeBuilder& MethodFromTuple(std::string name, L lambda, std::tuple<First, A...>*) {
        static_assert(std::is_same_v<detail::Decay<First>, T>, "a method lambda takes the object first");
        return AddMember<R, A...>(std::move(name), [lambda](T& self, detail::Decay<A>&... a) -> R {
            return lambda(self, std::move(a)...);
        });
    }

    template <class R, class... A, class Call>
    TypeBuilder& AddMember(std::string name, Call call) {
        MethodInfo m{std::move(name),
                     &_info,
                     false,
                     static_cast<int>(sizeof...(A)),
                     nullptr,
                     detail::ScriptTypesOf<A...>(),
                     detail::ScriptResultOf<R>(),
                     {},
                     {}};
        m.invoke = [call](Object* o, std::span<const Value> args) {
            auto converted = detail::ConvertArgs<A...>(args, std::index_sequence_for<A...>{});
            T& self = *static_cast<T*>(o);
            return detail::ApplyAndConvert<R>(
                [&](detail::Decay<A>&... a) -> R { return call(self, a...); }, converted);
        };
        return AddMethod(std::move(m));
    }

    TypeInfo& _info;
    Last _last = kLastType;
};

#define CS_CONCAT_INNER(a, b) a##b
#define CS_CONCAT(a, b) CS_CONCAT_INNER(a, b)

// Registers T under NAME (with an optional short description for script
// authors) and opens the body of T::Reflect(TypeBuilder<T>& t).
#define CS_REFLECT(T, NAME, ...)                                         \
    static const bool CS_CONCAT(csRegistered_, __LINE__) =               \
        ::cs::TypeBuilder<T>::Register(NAME __VA_OPT__(, ) __VA_ARGS__); \
    void T::Reflect(::cs::TypeBuilder<T>& t)

// For static classes (no instances): declares the reflection hook.
#define CS_STATIC_CLASS(T) \
public:                    \
    static void Reflect(::cs::TypeBuilder<T>& t);

}  // namespace cs
