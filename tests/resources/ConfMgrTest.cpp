/*
 * Loads the configuration tables from a "resconf" file in the cache and checks lookups before,
 * during and after the load. LoadAllRes starts the read and returns, so the tests step frames
 * through StepUntil until the callback has run. The tables are static state, which the fixture
 * resets around each test. Failed loads must call back too, but leave no table behind.
 */
#include "resources/ConfMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "resources/ConfigLoadFixture.h"
#include "resources/ResParser.h"
#include "resources/ResTable.h"
#include "resources/ResourceFile.h"

namespace cs::test {
namespace {

using Bytes = std::vector<uint8_t>;

// "resconf" as the packer writes it: ipconfig rows 1 and 2, buff row 1001.
Bytes Resconf() {
    ResourceWriter writer;
    writer.AddString("_ipconfig",
                     "cardsalon-table\t1\n"
                     "1\t本地服务器\t127.0.0.1\t9301\n"
                     "2\t测试服务器\t10.0.0.2\t9302\n");
    writer.AddString("_buff", "cardsalon-table\t1\n1001\t沉默\n");
    writer.AddString("_note", "a plain string is no table");
    return writer.Generate();
}

class ConfMgrTest : public ConfigLoadTest {};

TEST_F(ConfMgrTest, AnswersLookupsOnceLoaded) {
    cache.Write("resconf", Resconf());
    const int ip = static_cast<int>(ResTable::IP_Columns::IP);
    EXPECT_EQ(ConfMgr::GetSearchData(ResTable::IPConfig, 1, ip), "") << "nothing before loading";
    EXPECT_FALSE(ConfMgr::loaded());

    LogRecorder warnings(LogType::Warning);
    int calls = 0;
    ConfMgr::LoadAllRes([&] { ++calls; });
    // True as soon as a load has been requested, not when the tables are ready: the lookup a few
    // lines below still finds nothing.
    EXPECT_TRUE(ConfMgr::loaded());
    int early = 0;
    // The value tells when the callback ran: 1 if at once while calls is still 0, 2 if after the
    // first load's callback, 0 if not at all.
    ConfMgr::LoadAllRes([&] { early = calls + 1; });
    EXPECT_EQ(early, 1) << "a second call answers at once, before the first load ends";
    EXPECT_EQ(ConfMgr::GetSearchData(ResTable::IPConfig, 1, ip), "");
    ASSERT_TRUE(StepUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(warnings.Count("配置表加载成功"), 1);
    EXPECT_EQ(warnings.Count(cache.File("resconf")), 1) << "the path is logged";

    EXPECT_EQ(ConfMgr::GetSearchData("ipconfig", 1, 2), "127.0.0.1");
    EXPECT_EQ(ConfMgr::GetSearchData("ipconfig", 2, 3), "9302");
    EXPECT_EQ(ConfMgr::GetSearchData("ipconfig", 2, 0), "2");
    EXPECT_EQ(ConfMgr::GetSearchData(ResTable::BuffTable, 1001, 1), "沉默") << "\"_buff\" became \"buff\"";
    // In order: an unknown row, a column past the last, a negative column, an unknown table, an
    // item that is plain text, and a table asked for with its leading character still on.
    const std::tuple<const char*, int, int> missing[] = {{"ipconfig", 3, 1},  {"ipconfig", 1, 4},
                                                         {"ipconfig", 1, -1}, {"skill", 1, 0},
                                                         {"note", 0, 0},      {"_buff", 1001, 1}};
    for (const auto& [table, id, col] : missing)
        EXPECT_EQ(ConfMgr::GetSearchData(table, id, col), "") << table << id << col;

    // A whole row is keyed by the column number written as text.
    EXPECT_EQ(ConfMgr::GetTableRowData("ipconfig", 2).Get("2").AsString(), "10.0.0.2");
    EXPECT_TRUE(ConfMgr::GetTableRowData("ipconfig", 9).IsNil());
    EXPECT_EQ(ConfMgr::GetTableAllData("ipconfig").AsMap().size(), 2u);
    EXPECT_TRUE(ConfMgr::GetTableAllData("note").IsNil()) << "a plain string is not a table";
    EXPECT_TRUE(ConfMgr::GetTableAllData("doll").IsNil());
}

// A file that cannot be used ends the load with the failure line and still calls back.
TEST_F(ConfMgrTest, UnusableFilesEndTheLoadWithAFailure) {
    // Both names become buff once the first character is dropped, so the two items collide.
    ResourceWriter twice;
    twice.AddString("_buff", "cardsalon-table\t1\n1\ta\n");
    twice.AddString("xbuff", "cardsalon-table\t1\n1\tb\n");
    ResourceWriter badTable;
    // This table reads well on its own; the lookup at the end shows that it is discarded together
    // with the bad one.
    badTable.AddString("_ipconfig", "cardsalon-table\t1\n1\tfine\n");
    badTable.AddString("_buff", "cardsalon-table\t1\nnot-an-id\n");
    const std::pair<const char*, std::optional<Bytes>> cases[] = {
        {"missing file", std::nullopt},
        {"not a resource file", Bytes{'P', 'K', 3, 4}},
        {"one item twice", twice.Generate()},
        {"a table that does not read", badTable.Generate()},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Without the reset, LoadAllRes would treat the tables as already requested and call back
        // at once without reading the new file.
        ConfMgr::Reset();
        std::filesystem::remove(cache.File("resconf"));
        if (bytes) cache.Write("resconf", *bytes);
        LogRecorder warnings(LogType::Warning);
        bool called = false;
        ConfMgr::LoadAllRes([&] { called = true; });
        ASSERT_TRUE(StepUntil([&] { return called; }));
        EXPECT_EQ(warnings.Count("配置表加载失败"), 1);
        EXPECT_EQ(warnings.Count("配置表加载成功"), 0);
        EXPECT_GE(warnings.lines.size(), 3u) << "path, the reason and the failure line";
        EXPECT_EQ(ConfMgr::GetSearchData("ipconfig", 1, 1), "") << "nothing of a failed file is kept";
        EXPECT_TRUE(ConfMgr::GetTableAllData("buff").IsNil());
    }
}

}  // namespace
}  // namespace cs::test
