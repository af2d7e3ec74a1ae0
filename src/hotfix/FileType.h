#pragma once

#include <cstdint>

namespace cs {

// The kind of a manifest entry (FileMD5Obj::type). The hot-update manager
// compares the numbers; any other value is a plain bundle with no further
// handling. The manifest's control line uses kind 99 (VersionManifest::kControlType).
enum class FileType : int32_t {
    MainGame_Script_Res = 0,         // lobby code package
    MainGame_Config_Res = 1,         // configuration tables ("resconf")
    MainGame_Config_Lang = 2,        // bundle with the localisation table
    MainGame_Panel_Res = 7,          // lobby bundle, tested for scenes when opened
    MainGame_Prefab_Res = 8,         // lobby main bundle
    PanelGroup_Prefab_Res = 9,       // lobby panel-group bundle
    SubGame_Scene_Res = 10,          // sub-game scene bundle, named "<key>_..."
    SubGame_Scripts_Res = 20,        // sub-game code package
    SubGame_Panel_Res = 30,          // sub-game panel bundle
    SubGame_Prefabs_Res = 40,        // sub-game object-template bundle
    SubGame_Battle_Record_Res = 50,  // sub-game record bundle
};

}  // namespace cs
