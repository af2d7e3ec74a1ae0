#pragma once

#include <string>
#include <string_view>

#include "engine/Reflect.h"
#include "session/SettingKey.h"

namespace cs {

// Every persistent key-value setting the shell uses; all other session state
// is memory only.
class SettingKeys {
    CS_STATIC_CLASS(SettingKeys)

    // Volumes of SystemData, written and loaded by the audio manager.
    static const SettingKey<float> BGMVolume;
    static const SettingKey<float> SEVolume;
    // The developer address panel's overrides of DataCenter.ServerIP (when
    // not empty) and DataCenter.ServerPort (when not 0).
    static const SettingKey<std::string> TestInvokeIP;
    static const SettingKey<int> TestInvokePort;
    // Versions of a sub-game's cached code and templates, by its file name;
    // 0 when nothing is cached.
    static SettingKey<int> SubGameCodeCache(std::string_view fileName);
    static SettingKey<int> SubGamePrefabCache(std::string_view fileName);

    // Wipes every setting (the boot's clean-cache switch). False when the write failed.
    static bool DeleteAll();
};

}  // namespace cs
