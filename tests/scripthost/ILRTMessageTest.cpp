/*
 * Sends a message class written in Lua through the native wire streams and back, and checks how
 * its methods are looked up. The script's RoundTrip wraps its objects with AdaptIMessage, which
 * calls WriteTo, MergeFrom and CalculateSize on them. AdaptHelper finds such a method by class,
 * name and parameter count.
 */
#include <gtest/gtest.h>

#include "scripthost/AdaptHelper.h"
#include "scripthost/AdaptIMessage.h"
#include "scripthost/ILRTFixture.h"

namespace cs::test {

namespace {

// A tag is the field number times 8 plus the wire type: field 1 as varint gives 8, field 2 as
// length-delimited gives 18. MergeFrom compares against these and stops at tag 0, the end of the
// input.
const char* kMessages = R"(
local Login = class("Proto.Login", IMessage)
function Login:WriteTo(output)
  output:WriteTag(1, 0); output:WriteInt32(self.kind)
  output:WriteTag(2, 2); output:WriteString(self.account)
end
function Login:MergeFrom(input)
  while true do
    local tag = input:ReadTag()
    if tag == 0 then break
    elseif tag == 8 then self.kind = input:ReadInt32()
    elseif tag == 18 then self.account = input:ReadString()
    else input:SkipLastField() end
  end
end
function Login:CalculateSize()
  return 1 + CodedOutputStream.ComputeInt32Size(self.kind) + 1 + CodedOutputStream.ComputeStringSize(self.account)
end

function Login.RoundTrip(kind, account)
  local out = Login.New(); out.kind = kind; out.account = account
  local bytes = AdaptIMessage.Wrap(out):ToByteArray()
  local back = Login.New()
  AdaptIMessage.Wrap(back):MergeFromBytes(bytes)
  return {#bytes, AdaptIMessage.Wrap(out):CalculateSize(), back.kind, back.account}
end
return Login
)";

class ILRTMessageTest : public ILRTTest {
protected:
    void SetUp() override {
        WriteCode("package", "HotFixProject", "Proto/Login.lua", kMessages);
        ASSERT_EQ(Load(-1, "HotFixProject"), -1);
    }
};

TEST_F(ILRTMessageTest, AScriptMessageRoundTripsThroughTheWireStreams) {
    // The first number is the length of the bytes written and the second the size computed
    // beforehand; they have to agree.
    Value result = setup->ExecuteMethod(-1, "Proto", "Login", "RoundTrip", {}, std::vector<Value>{Value(-1), Value("游客")});
    // Two tags, -1 as an int32 in ten bytes, and the account as a length and six bytes of UTF-8.
    EXPECT_EQ(result.ToString(), "[19, 19, -1, 游客]");
}

TEST_F(ILRTMessageTest, AdaptedMethodsAreLookedUpOnceAndMissingOnesNamed) {
    ScriptDomain& domain = *LoadChildObj::identicalAppd();
    // Method starts as null and is filled by the first lookup; the second call returns the same
    // address.
    AdaptHelper::AdaptMethod writeTo{"WriteTo", 1, nullptr};
    const ScriptMethod* first = &AdaptHelper::GetMethod(domain, "Proto.Login", writeTo);
    EXPECT_NE(writeTo.Method, nullptr);
    EXPECT_EQ(&AdaptHelper::GetMethod(domain, "Proto.Login", writeTo), first);

    AdaptHelper::AdaptMethod missing{"Parse", 2, nullptr};
    try {
        AdaptHelper::GetMethod(domain, "Proto.Login", missing);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& e) {
        // The text names class, method and parameter count, enough to find the gap in the script.
        EXPECT_STREQ(e.what(), "can't find the method: Proto.Login.Parse:IMessage, paramCount=2");
    }
}

}  // namespace

}  // namespace cs::test
