/*
 * Pins down the surname table, which holds one-character names followed by two-character ones, by
 * its size, its order, its repeats and the way scripts read it. The position of an entry carries
 * meaning, so adding, dropping or moving one breaks these checks.
 */
#include "util/AutoName.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/TypeInfo.h"

namespace cs::test {
namespace {

// Number of characters of UTF-8 text.
size_t CharCount(const std::string& text) {
    size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so just the first byte of a character adds
    // one: "司马" is six bytes long and counts as 2.
    for (unsigned char c : text) count += (c & 0xC0) != 0x80;
    return count;
}

TEST(AutoNameTest, XingHolds443SingleThen81DoubleSurnamesInOrder) {
    const std::vector<std::string>& xing = AutoName().Xing;
    ASSERT_EQ(xing.size(), 524u);

    const std::vector<std::string> first = {"赵", "钱", "孙", "李", "周", "吴",
                                            "郑", "王", "冯", "陈", "楮", "卫"};
    EXPECT_EQ(std::vector<std::string>(xing.begin(), xing.begin() + 12), first);
    const std::vector<std::string> firstDouble = {"万俟", "司马", "上官", "欧阳", "夏侯", "诸葛"};
    EXPECT_EQ(std::vector<std::string>(xing.begin() + 443, xing.begin() + 449), firstDouble);
    const std::vector<std::string> last = {"王孙", "独孤", "闻人"};
    EXPECT_EQ(std::vector<std::string>(xing.end() - 3, xing.end()), last);

    for (size_t i = 0; i < xing.size(); ++i) {
        EXPECT_EQ(CharCount(xing[i]), i < 443 ? 1u : 2u) << i << ": " << xing[i];
    }
}

TEST(AutoNameTest, ExactlyFiveSurnamesRepeat) {
    std::map<std::string, int> counts;
    for (const std::string& name : AutoName().Xing) ++counts[name];
    std::map<std::string, int> repeated;
    for (const auto& [name, count] : counts) {
        if (count > 1) repeated[name] = count;
    }
    // Each of these occurs twice, so the 524 entries hold 519 different names; removing the
    // repeats would also move the boundary at 443.
    const std::map<std::string, int> expected = {{"郁", 2}, {"阎", 2}, {"后", 2}, {"赫连", 2}, {"闻人", 2}};
    EXPECT_EQ(repeated, expected);
}

TEST(AutoNameTest, ScriptsMakeOneAndReadXing) {
    const TypeInfo* type = TypeRegistry::Instance().Find("AutoName");
    ASSERT_NE(type, nullptr);
    auto names = type->Create();
    ASSERT_NE(names, nullptr);
    Value xing = type->Get(names.get(), "Xing").value;
    ASSERT_TRUE(xing.IsList());
    EXPECT_EQ(xing.AsList().size(), 524u);
    EXPECT_EQ(xing.At(10), Value("楮"));
}

}  // namespace
}  // namespace cs::test
