#pragma once

#include <functional>

#include "engine/ValueConv.h"
#include "engine/ui/UiEvent.h"

namespace cs {

// A UI event whose arguments have C++ types: native code adds typed
// listeners and invokes with typed values; scripts see a plain UiEvent.
template <class... A>
class TypedEvent final : public UiEvent {
public:
    using UiEvent::AddListener;
    using UiEvent::Invoke;

    int AddListener(std::function<void(A...)> listener) {
        if (!listener) return 0;
        if constexpr (sizeof...(A) == 0) {
            return AddListener(Value::FromFunction([listener](std::span<const Value>) {
                                   listener();
                                   return Value();
                               }).AsCallable());
        } else {
            return AddListener(ValueConv<std::function<void(A...)>>::To(listener).AsCallable());
        }
    }

    void Invoke(const A&... args) {
        const Value values[] = {ValueConv<A>::To(args)..., Value()};
        UiEvent::Invoke(std::span<const Value>(values, sizeof...(A)));
    }
};

}  // namespace cs
