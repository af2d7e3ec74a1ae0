/*
 * Reads and writes one typed setting through the store behind Application::GetSettings(), choosing
 * the store call from T at compile time. Nothing is cached here, so each call goes to the store
 * again.
 */
#include "session/SettingKey.h"

#include <cstdint>
#include <limits>

#include "engine/Application.h"
#include "engine/Settings.h"

namespace cs {

template <class T>
bool SettingKey<T>::Exists() const {
    return Application::GetSettings().HasKey(key);
}

template <class T>
T SettingKey<T>::Get() const {
    const Settings& settings = Application::GetSettings();
    if constexpr (std::is_same_v<T, int>) {
        int64_t stored = settings.GetInt(key, defaultValue);
        // The store returns 64 bits, so the range is checked before narrowing: 3000000000 is above
        // 2147483647 and yields defaultValue, not a wrapped number.
        if (stored < std::numeric_limits<int>::min() || stored > std::numeric_limits<int>::max())
            return defaultValue;
        return static_cast<int>(stored);
    } else if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(settings.GetFloat(key, defaultValue));
    } else {
        return settings.GetString(key, defaultValue);
    }
}

template <class T>
bool SettingKey<T>::Set(const T& value) const {
    Settings& settings = Application::GetSettings();
    if constexpr (std::is_same_v<T, int>) {
        return settings.SetInt(key, value);
    } else if constexpr (std::is_same_v<T, float>) {
        return settings.SetFloat(key, value);
    } else {
        return settings.SetString(key, value);
    }
}

template <class T>
bool SettingKey<T>::Delete() const {
    return Application::GetSettings().DeleteKey(key);
}

// The member bodies are visible in this source file alone. A new T needs a line here, or its users
// fail to link, and its own branches above, since anything but int and float takes the string
// path.
template struct SettingKey<int>;
template struct SettingKey<float>;
template struct SettingKey<std::string>;

}  // namespace cs
