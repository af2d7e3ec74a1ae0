/*
 * Holds the compile-time names of five configuration tables and, for each, an enumeration that
 * numbers its columns from 0. The enumerators have no explicit values, so their order is the
 * column order and has to match the table data.
 */
#pragma once

#include <cstdint>

#include "engine/Reflect.h"

namespace cs {

// Names of the configuration tables and the column indices of each
// (column 0, TID, is the row id).
class ResTable {
    CS_STATIC_CLASS(ResTable)

    static constexpr const char* IPConfig = "ipconfig";
    static constexpr const char* DollTable = "doll";
    static constexpr const char* SkillTable = "skill";
    static constexpr const char* EffectTable = "effect";
    static constexpr const char* BuffTable = "buff";

    // Adding a column anywhere but at the end renumbers those after it: one put before Port would
    // move Port from 3 to 4.
    enum class IP_Columns : int32_t { TID, Name, IP, Port, WWWIP, LocalIP, IOS_h5_Toggle };

    // Code that indexes a row needs a cast, as a scoped enumeration does not convert to int by
    // itself; Quality becomes 2.
    enum class Role_Field : int32_t {
        TID,
        Name,
        Quality,
        ModelID,
        Race,
        ShowUp_Magic,
        Keep_Magic,
        Atk_Spd,
        Move_Spd,
        Hp_Grow,
        Atk_Grow,
        Dff_Grow,
        HpMax,
        Attack,
        Defanse,
        Normal_Skill,
        Cri_Skill,
        Magic_Skill1,
        Magic_Skill2,
        Magic_Skill3,
        Secret_Skill1,
        Secret_Skill2,
        AttrTotal,
    };

    enum class Skill_Field : int32_t {
        TID,
        Name,
        Icon,
        EffectID,
        Attribute,
        CostSP,
        TargetType,
        Data_Code,
        Combo_Delay,
        Combo_Interval,
        Combo_Times,
        SkillDesc,
    };

    enum class Effect_Field : int32_t { TID, Explain, ModelID, Range, Position, Times };

    enum class Buff_Field : int32_t {
        TID,
        Name,
        EffectID,
        IconID,
        Base_Turn,
        Trigger_Type,
        Code,
        Max_Lv,
        Reduce_Turn_Mode,
        Can_Delete,
        Silent,
        Cant_Move,
        Cant_Normal_Atk,
        Forbiddent_Backstab,
        Invincible,
        Immunity,
        Desc,
    };
};

}  // namespace cs
