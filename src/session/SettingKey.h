#pragma once

#include <string>

namespace cs {

// One persistent key-value setting: its key and the value it reads as when
// missing. T is int, float or std::string; reads and writes go to
// Application::GetSettings().
template <class T>
struct SettingKey {
    std::string key;
    T defaultValue;

    bool Exists() const;
    // The default when the key is missing, holds another kind, or (for int)
    // holds a number outside the int range.
    T Get() const;
    // False when the write failed (logged by the settings store).
    bool Set(const T& value) const;
    bool Delete() const;
};

extern template struct SettingKey<int>;
extern template struct SettingKey<float>;
extern template struct SettingKey<std::string>;

}  // namespace cs
