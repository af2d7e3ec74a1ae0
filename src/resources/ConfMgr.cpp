/*
 * Keeps the configuration tables in one process-wide state and answers lookups in them. LoadAllRes
 * hands the root map to ResParser to be filled, and the lookups build on each other: a cell is
 * sought in its row, the row in its table, the table in the root. A result of the wrong type
 * counts as missing at every step, so callers get nil or an empty string and need no checks in
 * between.
 */
#include "resources/ConfMgr.h"

#include <utility>

#include "resources/ResParser.h"

namespace cs {

namespace {

struct State {
    // Replaced, never cleared, by Reset: a load still running fills the map it started with.
    MapPtr resRoot = std::make_shared<Map>();
    // Set when loading starts, not when it ends, so true does not prove that the tables are there.
    bool loaded = false;
};

State& Conf() {
    static State state;
    return state;
}

}  // namespace

bool ConfMgr::loaded() {
    return Conf().loaded;
}

void ConfMgr::LoadAllRes(std::function<void()> callback) {
    if (Conf().loaded) {
        if (callback) callback();
        return;
    }
    // Set before the load begins, so a further call made meanwhile, even from within the load,
    // does not start a second one.
    Conf().loaded = true;
    ResParser::GetAllResources(Conf().resRoot, kFileName, std::move(callback));
}

Value ConfMgr::GetTableAllData(const std::string& tableName) {
    const Value table = Value(Conf().resRoot).Get(tableName);
    return table.IsMap() ? table : Value();
}

Value ConfMgr::GetTableRowData(const std::string& tableName, int id) {
    // Row keys are text, so id 12 is looked up as "12"; a key written as "012" would not match.
    const Value row = GetTableAllData(tableName).Get(std::to_string(id));
    return row.IsMap() ? row : Value();
}

std::string ConfMgr::GetSearchData(const std::string& tableName, int id, int col) {
    const Value cell = GetTableRowData(tableName, id).Get(std::to_string(col));
    return cell.IsString() ? cell.AsString() : std::string();
}

void ConfMgr::Reset() {
    Conf() = State{};
}

CS_REFLECT(ConfMgr, "ConfMgr", "The configuration tables: lookups by table name, row id and column") {
    t.StaticProperty("loaded", [] { return ConfMgr::loaded(); }).Doc("Whether the tables are loaded");
    t.StaticMethod("LoadAllRes", [](std::function<void()> callback) {
         ConfMgr::LoadAllRes(std::move(callback));
     }).Doc("Loads the tables (\"resconf\") once; callback() when they are there", {"callback"});
    t.StaticMethod("LoadAllRes", [] { ConfMgr::LoadAllRes(nullptr); });
    t.StaticMethod("GetSearchData", [](std::string tableName, int id,
                                       int col) { return ConfMgr::GetSearchData(tableName, id, col); })
        .Doc("The text of a table at row id and column index; \"\" when any is missing",
             {"tableName", "id", "column"});
    t.StaticMethod("GetTableAllData", [](std::string tableName) {
         return ConfMgr::GetTableAllData(tableName);
     }).Doc("A table: row id (decimal text) -> row; nil when missing", {"tableName"});
    t.StaticMethod("GetTableRowData", [](std::string tableName, int id) {
         return ConfMgr::GetTableRowData(tableName, id);
     }).Doc("A row: column index (decimal text) -> text; nil when missing", {"tableName", "id"});
}

}  // namespace cs
