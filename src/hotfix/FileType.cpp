/*
 * Publishes the FileType enumeration to scripts through an empty class that serves only to carry
 * the registration.
 */
#include "hotfix/FileType.h"

#include "engine/Reflect.h"

namespace cs {

namespace {

// What scripts see of the enumeration: a class of read-only int constants.
class FileTypeType {
    CS_STATIC_CLASS(FileTypeType)
};

}  // namespace

// Registered as FileType, so scripts do not meet the C++ name FileTypeType.
CS_REFLECT(FileTypeType, "FileType", "The kind of a content file in the version manifest") {
    using enum FileType;
    // The list is kept by hand: a kind added to the enumeration has no name in scripts until it
    // gets a pair here. The numbers come from the enumerators themselves, so MainGame_Panel_Res is
    // 7 on both sides.
    t.EnumConstants<FileType>({{"MainGame_Script_Res", MainGame_Script_Res},
                               {"MainGame_Config_Res", MainGame_Config_Res},
                               {"MainGame_Config_Lang", MainGame_Config_Lang},
                               {"MainGame_Panel_Res", MainGame_Panel_Res},
                               {"MainGame_Prefab_Res", MainGame_Prefab_Res},
                               {"PanelGroup_Prefab_Res", PanelGroup_Prefab_Res},
                               {"SubGame_Scene_Res", SubGame_Scene_Res},
                               {"SubGame_Scripts_Res", SubGame_Scripts_Res},
                               {"SubGame_Panel_Res", SubGame_Panel_Res},
                               {"SubGame_Prefabs_Res", SubGame_Prefabs_Res},
                               {"SubGame_Battle_Record_Res", SubGame_Battle_Record_Res}});
}

}  // namespace cs
