#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Reflect.h"
#include "engine/Routine.h"
#include "engine/Value.h"
#include "scripthost/ScriptDomain.h"

namespace cs {

// Reads and writes configuration resource files: .NET resource files whose
// entries are named "_" + item name. Values map to entries as follows
// (docs/formats-content.md, "Configuration file resconf"):
//   string <-> String; bytes <-> ByteArray (a Stream or Decimal reads as
//   bytes too); nil <-> Null; bool <-> Boolean; int -> Int32 (Int64 beyond
//   it), every integer kind -> int; float -> Double, Single and Double ->
//   float; a table <-> a String in the table text form (TableText).
// A table is a map from row id (decimal text) to a row, a row a map from
// column index (decimal text, column 0 = TID = the row id) to text.
class ResParser {
    CS_STATIC_CLASS(ResParser)

    // Starts LoadConfigDataIEnum on the script host's frame loop, or on the
    // engine's own when there is no script host.
    static void GetAllResources(MapPtr root, std::string targetFileName, std::function<void()> act);

    // Reads the package folder's targetFileName when the script host says
    // UseLocalConfig, else the cache's, and adds every entry to root under
    // its name without the first character. A file that is missing, is not
    // a resource file, or names one item twice logs "配置表加载失败" and adds
    // nothing; act is called in every case.
    static Routine LoadConfigDataIEnum(MapPtr root, std::string targetFileName, std::function<void()> act);
    // GetAllResources as scripts call it (a redirection): a script table
    // crosses by copy, so the loaded items are written into the caller's
    // `root` table itself, before `act` runs. An empty table is accepted.
    static Value GetAllResourcesForScript(ScriptDomain& domain, RedirectedCall& call);

    // Writes objCollection to the cache's targetFileName, replacing the file
    // atomically. With overwrite false an existing file is kept and nothing
    // is written. False, with a warning, when nothing was written.
    static bool Pack(const Map& objCollection, const std::string& targetFileName, bool overwrite);

    // The value of the first entry named "_" + resName in the cache's
    // targetFileName; nil when there is none or the file does not read.
    static Value SearchResource(const std::string& resName, const std::string& targetFileName);

    // The items of a resource file (entry name without its first character,
    // value), in file order; nullopt with the reason in *error when the bytes
    // are not a resource file, an entry does not convert or two items share a name.
    static std::optional<std::vector<std::pair<std::string, Value>>> ReadItems(std::span<const uint8_t> data,
                                                                               std::string* error);
    // The resource file holding each item as "_" + name; nullopt with the
    // reason in *error for a value that has no entry form.
    static std::optional<Bytes> WriteItems(const Map& items, std::string* error);

    // The table text form: the line "cardsalon-table\t1", then one line per
    // row in ascending id order, its cells from column 0 on joined by tabs,
    // each line ending in "\n". In cells "\\", "\t", "\n" and "\r" stand for
    // a backslash, tab, line feed and carriage return; missing columns
    // before the last one are empty cells. Column indices go up to 4095.
    static std::optional<std::string> TableText(const Value& table, std::string* error);
    static std::optional<Value> TableFromText(std::string_view text, std::string* error);
    static bool IsTableText(std::string_view text);
};

}  // namespace cs
