#pragma once

#include <functional>
#include <string>

#include "engine/Reflect.h"
#include "engine/Value.h"

namespace cs {

// The configuration tables of the run: "resconf" is loaded once into memory
// and answers lookups by table name, row id and column index. Main thread only.
class ConfMgr {
    CS_STATIC_CLASS(ConfMgr)

    static constexpr const char* kFileName = "resconf";

    // Whether loading was started.
    static bool loaded();
    // The first call starts loading "resconf" and calls callback (may be
    // empty) when the load has ended, whether it succeeded or not; later
    // calls call it at once.
    static void LoadAllRes(std::function<void()> callback);

    // The text in that table, row and column; "" when any of them is missing.
    static std::string GetSearchData(const std::string& tableName, int id, int col);
    // The table (row id -> row) or the row (column index -> text), keys as
    // decimal text; nil when missing.
    static Value GetTableAllData(const std::string& tableName);
    static Value GetTableRowData(const std::string& tableName, int id);

    // Forgets the tables and the loaded flag, as at process start (tests).
    static void Reset();
};

}  // namespace cs
