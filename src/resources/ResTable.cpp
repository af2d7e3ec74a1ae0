/*
 * Makes the table names and column enumerations of ResTable visible to scripts through the
 * engine's reflection macro. ResTable itself is registered with string properties, and each nested
 * enumeration is registered as int constants on a small class of its own, named "ResTable." plus
 * the enumeration's name. The numbers come from the enumerators in the header, but the names
 * scripts see are string literals typed here, so the lists and the header have to be changed
 * together. No table is opened or read in this code.
 */
#include "resources/ResTable.h"

#include <string>

namespace cs {

namespace {

// What scripts see of the column enumerations: classes of read-only int
// constants named after the nested types ("ResTable.IP_Columns").
class IPColumnsType {
    // The class has no members of its own beyond the macro; it gives CS_REFLECT a distinct C++
    // type to register under. Being in the unnamed namespace, it cannot be named from another
    // source file.
    CS_STATIC_CLASS(IPColumnsType)
};
class RoleFieldType {
    CS_STATIC_CLASS(RoleFieldType)
};
class SkillFieldType {
    CS_STATIC_CLASS(SkillFieldType)
};
class EffectFieldType {
    CS_STATIC_CLASS(EffectFieldType)
};
class BuffFieldType {
    CS_STATIC_CLASS(BuffFieldType)
};

}  // namespace

// The property names are those of the C++ constants, not of the tables: a script that reads
// DollTable gets "doll". The getters build a new std::string at each read, so what is handed over
// is text and not the constant's pointer.
CS_REFLECT(ResTable, "ResTable", "Names of the configuration tables") {
    t.StaticProperty("IPConfig", [] { return std::string(ResTable::IPConfig); });
    t.StaticProperty("DollTable", [] { return std::string(ResTable::DollTable); });
    t.StaticProperty("SkillTable", [] { return std::string(ResTable::SkillTable); });
    t.StaticProperty("EffectTable", [] { return std::string(ResTable::EffectTable); });
    t.StaticProperty("BuffTable", [] { return std::string(ResTable::BuffTable); });
}

// The using enum declaration is confined to this body. TID and Name occur in several of the
// enumerations, so a shared scope would make them ambiguous; here TID can only mean
// IP_Columns::TID.
CS_REFLECT(IPColumnsType, "ResTable.IP_Columns", "Column indices of the \"ipconfig\" table") {
    using enum ResTable::IP_Columns;
    // A column left out of this list still compiles, but scripts do not see it. The values run
    // from TID = 0 to IOS_h5_Toggle = 6.
    t.EnumConstants<ResTable::IP_Columns>({{"TID", TID},
                                           {"Name", Name},
                                           {"IP", IP},
                                           {"Port", Port},
                                           {"WWWIP", WWWIP},
                                           {"LocalIP", LocalIP},
                                           {"IOS_h5_Toggle", IOS_h5_Toggle}});
}

CS_REFLECT(RoleFieldType, "ResTable.Role_Field", "Column indices of the role table") {
    using enum ResTable::Role_Field;
    // Scripts look these constants up by the spelling in the literal, so "Defanse" is part of the
    // script interface and correcting it would break its users. The values run from TID = 0 to
    // AttrTotal = 22.
    t.EnumConstants<ResTable::Role_Field>({{"TID", TID},
                                           {"Name", Name},
                                           {"Quality", Quality},
                                           {"ModelID", ModelID},
                                           {"Race", Race},
                                           {"ShowUp_Magic", ShowUp_Magic},
                                           {"Keep_Magic", Keep_Magic},
                                           {"Atk_Spd", Atk_Spd},
                                           {"Move_Spd", Move_Spd},
                                           {"Hp_Grow", Hp_Grow},
                                           {"Atk_Grow", Atk_Grow},
                                           {"Dff_Grow", Dff_Grow},
                                           {"HpMax", HpMax},
                                           {"Attack", Attack},
                                           {"Defanse", Defanse},
                                           {"Normal_Skill", Normal_Skill},
                                           {"Cri_Skill", Cri_Skill},
                                           {"Magic_Skill1", Magic_Skill1},
                                           {"Magic_Skill2", Magic_Skill2},
                                           {"Magic_Skill3", Magic_Skill3},
                                           {"Secret_Skill1", Secret_Skill1},
                                           {"Secret_Skill2", Secret_Skill2},
                                           {"AttrTotal", AttrTotal}});
}

CS_REFLECT(SkillFieldType, "ResTable.Skill_Field", "Column indices of the skill table") {
    using enum ResTable::Skill_Field;
    // The same name can mean another column in another table: EffectID is 3 here but 2 in
    // Buff_Field, so the constants are not interchangeable between tables.
    t.EnumConstants<ResTable::Skill_Field>({{"TID", TID},
                                            {"Name", Name},
                                            {"Icon", Icon},
                                            {"EffectID", EffectID},
                                            {"Attribute", Attribute},
                                            {"CostSP", CostSP},
                                            {"TargetType", TargetType},
                                            {"Data_Code", Data_Code},
                                            {"Combo_Delay", Combo_Delay},
                                            {"Combo_Interval", Combo_Interval},
                                            {"Combo_Times", Combo_Times},
                                            {"SkillDesc", SkillDesc}});
}

CS_REFLECT(EffectFieldType, "ResTable.Effect_Field", "Column indices of the effect table") {
    using enum ResTable::Effect_Field;
    // This table has Explain at index 1, where the other four have Name.
    t.EnumConstants<ResTable::Effect_Field>({{"TID", TID},
                                             {"Explain", Explain},
                                             {"ModelID", ModelID},
                                             {"Range", Range},
                                             {"Position", Position},
                                             {"Times", Times}});
}

CS_REFLECT(BuffFieldType, "ResTable.Buff_Field", "Column indices of the buff table") {
    using enum ResTable::Buff_Field;
    // The values run from TID = 0 to Desc = 16.
    t.EnumConstants<ResTable::Buff_Field>({{"TID", TID},
                                           {"Name", Name},
                                           {"EffectID", EffectID},
                                           {"IconID", IconID},
                                           {"Base_Turn", Base_Turn},
                                           {"Trigger_Type", Trigger_Type},
                                           {"Code", Code},
                                           {"Max_Lv", Max_Lv},
                                           {"Reduce_Turn_Mode", Reduce_Turn_Mode},
                                           {"Can_Delete", Can_Delete},
                                           {"Silent", Silent},
                                           {"Cant_Move", Cant_Move},
                                           {"Cant_Normal_Atk", Cant_Normal_Atk},
                                           {"Forbiddent_Backstab", Forbiddent_Backstab},
                                           {"Invincible", Invincible},
                                           {"Immunity", Immunity},
                                           {"Desc", Desc}});
}

}  // namespace cs
