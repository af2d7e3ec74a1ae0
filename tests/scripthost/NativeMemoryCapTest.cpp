// What native code makes for a script counts against the script memory cap,
// and sizes a script passes to native members are bounded before anything
// is allocated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Reflect.h"
#include "net/CodedOutputStream.h"
#include "scripthost/LuaCore.h"
#include "scripthost/ScriptFixture.h"

namespace cs::test {

namespace {

using ::testing::HasSubstr;

// Keeps every callback a script hands it, as a registration does.
class NativeHoard {
    CS_STATIC_CLASS(NativeHoard)
public:
    static std::vector<CallablePtr>& Kept() {
        static std::vector<CallablePtr> kept;
        return kept;
    }
};
CS_REFLECT(NativeHoard, "NativeHoard") {
    t.StaticMethod("Keep", [](CallablePtr callback) { NativeHoard::Kept().push_back(std::move(callback)); });
}

constexpr size_t kCap = size_t{2} << 20;
constexpr double kCapAndSlackKiB = double(kCap + ScriptDomain::Core::kBridgeSlack) / 1024;

class NativeMemoryCapTest : public ScriptTest {
protected:
    NativeMemoryCapTest() : ScriptTest(ScriptDomain::Options{kCap}) {}
    ~NativeMemoryCapTest() override { NativeHoard::Kept().clear(); }

    // Runs a loop that sets `ok`, `err` and `most` (the most heap seen, in
    // KiB) and allocates little of its own: it must stop with a memory error
    // under the cap and its slack. The result table is made before the loop.
    void ExpectStoppedUnderTheCap(const std::string& loop) {
        const Value result = Eval("local most, ok, err, result = 0, true, nil, {false, 0}\n" + loop +
                                  "\nresult[1], result[2] = ok or err, most\nreturn result");
        ASSERT_TRUE(result.IsList()) << result.ToString();
        EXPECT_THAT(result.At(0).ToString(), HasSubstr("not enough memory"));
        EXPECT_LE(result.At(1).ToFloat().value_or(1e12), kCapAndSlackKiB);
        EXPECT_LE(domain.MemoryInUse(), kCap + ScriptDomain::Core::kBridgeSlack);
    }
};

TEST_F(NativeMemoryCapTest, AStringANativeMemberMakesCountsAgainstTheCap) {
    // Each pass makes a string about four times as long ("120-" for each byte).
    ExpectStoppedUnderTheCap(R"(
local s = string.rep("x", 1000)
for i = 1, 8 do
  ok, err = pcall(VarekTools.ToHexString, s)
  if ok then s = err end
  most = math.max(most, collectgarbage("count"))
  if not ok then break end
end
s = nil)");
    EXPECT_EQ(Eval("return 40 + 2"), Value(int64_t{42})) << "the domain goes on";
}

TEST_F(NativeMemoryCapTest, BookkeepingAScriptMakesGrowCountsAgainstTheCap) {
    // Every registration keeps a reference to the function in the registry;
    // the loop itself allocates nothing.
    ExpectStoppedUnderTheCap(R"(
local f = function() end
for i = 1, 1000000 do
  ok, err = pcall(NativeHoard.Keep, f)
  if i % 1000 == 0 then most = math.max(most, collectgarbage("count")) end
  if not ok then break end
end)");
}

TEST_F(NativeMemoryCapTest, AHugeErrorMessageIsCutInTheTraceback) {
    const std::string error = ErrorOf("error(string.rep('x', 1 << 19))");
    ASSERT_LT(error.size(), size_t{70} << 10);
    EXPECT_NE(error.find("xxx... (524305 bytes)\nstack traceback:"), std::string::npos)
        << error.substr(error.size() - 200);
}

TEST_F(NativeMemoryCapTest, CaptureSizesAreBoundedBeforeAnythingIsAllocated) {
    struct Case {
        const char* rect;
        const char* says;  // "" when it succeeds
    } cases[] = {
        {"{x = 0, y = 0, width = 16000, height = 16000}", "outside 1..8192 on a side"},
        {"{x = 0, y = 0, width = 8192, height = 8192}", "more than 16777216 pixels"},
        {"{x = 0, y = 0, width = 1e300, height = 1}", "1e+300 is out of range"},
        {"{x = 0, y = 0, width = 0/0, height = 4}", "outside 1..8192 on a side"},
        {"{x = 0, y = 0, width = 64, height = 32}", ""},
        {"{x = 0, y = 0, width = 8192, height = 2048}", ""},
        {"{x = 0, y = 0, width = 0, height = 32}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect);
        const std::string body = std::string("local p = LoadChildObj.CaptureCamera(nil, ") + c.rect +
                                 ")\nreturn p and p.width or 'none'";
        if (*c.says) {
            EXPECT_THAT(ErrorOf(body), HasSubstr("LoadChildObj.CaptureCamera: "));
            EXPECT_THAT(ErrorOf(body), HasSubstr(c.says));
        } else {
            EXPECT_NO_THROW(Eval(body));
        }
    }
}

TEST_F(NativeMemoryCapTest, AnOutputStreamStopsAtItsLimitAndWritesNothingPartial) {
    const Value result = Eval(R"(
local out = CodedOutputStream.New()
local s = string.rep("x", 1 << 19)
local ok, err
for i = 1, 200 do
  ok, err = pcall(out.WriteBytes, out, s)
  if not ok then break end
end
return {tostring(err), out.Position})");
    ASSERT_TRUE(result.IsList()) << result.ToString();
    EXPECT_THAT(result.At(0).ToString(), HasSubstr("would pass the limit of 67108864 bytes"));
    const int64_t field = 3 + (1 << 19);  // the length's 3 bytes and the bytes
    EXPECT_EQ(result.At(1).AsInt(), int64_t(CodedOutputStream::kMaxSize) / field * field);
}

}  // namespace

}  // namespace cs::test
