/*
 * Defines the fixed setting keys with their defaults and builds the per-sub-game keys from a file
 * name. C++ callers get SettingKey objects that can read and write; scripts get the key text
 * alone, without the default.
 */
#include "session/SettingKeys.h"

#include "engine/Application.h"
#include "engine/Settings.h"

namespace cs {

// Built at program start in no fixed order relative to other source files, so a static initialiser
// elsewhere must not read them.
const SettingKey<float> SettingKeys::BGMVolume{"BGMVolume", 1.0f};
const SettingKey<float> SettingKeys::SEVolume{"SEVolume", 1.0f};
const SettingKey<std::string> SettingKeys::TestInvokeIP{"TestInvokeIP", ""};
const SettingKey<int> SettingKeys::TestInvokePort{"TestInvokePort", 0};

// The name is put in unchanged: "Poker" gives the key "SubGamePokerCodeCache" with default 0.
SettingKey<int> SettingKeys::SubGameCodeCache(std::string_view fileName) {
    return {"SubGame" + std::string(fileName) + "CodeCache", 0};
}

// Differs from the code key in its suffix, so both versions of one sub-game are stored side by
// side.
SettingKey<int> SettingKeys::SubGamePrefabCache(std::string_view fileName) {
    return {"SubGame" + std::string(fileName) + "PrefabCache", 0};
}

bool SettingKeys::DeleteAll() {
    return Application::GetSettings().DeleteAll();
}

// Scripts see the key texts.
CS_REFLECT(SettingKeys, "SettingKeys", "The keys of the persistent settings the shell uses") {
    t.StaticProperty("BGMVolume", [] { return BGMVolume.key; });
    t.StaticProperty("SEVolume", [] { return SEVolume.key; });
    t.StaticProperty("TestInvokeIP", [] { return TestInvokeIP.key; });
    t.StaticProperty("TestInvokePort", [] { return TestInvokePort.key; });
    t.StaticMethod("SubGameCodeCache", [](std::string fileName) {
         return SubGameCodeCache(fileName).key;
     }).Args({"fileName"});
    t.StaticMethod("SubGamePrefabCache", [](std::string fileName) {
         return SubGamePrefabCache(fileName).key;
     }).Args({"fileName"});
}

}  // namespace cs
