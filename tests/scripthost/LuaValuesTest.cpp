/*
 * Sends values between native code and Lua in both directions and checks what arrives: kind,
 * content and, for functions and script objects, identity. The fixture defines a Lua class whose
 * functions echo, classify, call or store what they are given, and the tests reach it through
 * Call. Conversions that lose the original kind have a test of their own, as do values that are
 * refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "scripthost/ScriptFixture.h"

namespace cs::test {

using ::testing::HasSubstr;
using Args = std::vector<Value>;

// Kind and rendering, so lists and maps compare by content.
std::string Shape(const Value& v) {
    // The kind is part of the text so that two values that print alike but differ in kind do not
    // compare equal.
    return std::string(v.KindName()) + ":" + v.ToString();
}

// Loads the probe class for each test. Its functions are declared with a dot and take no self, so
// the first element of args is their first parameter.
class LuaValuesTest : public ScriptTest {
protected:
    LuaValuesTest() {
        Run(R"(
            local V = class("Values.Probe")
            function V.Echo(v) return v end
            function V.Kind(v) return math.type(v) or type(v) end
            function V.Apply(f, x) return f(x) end
            V.saved = function() end
            function V.Saved() return V.saved end
            function V.IsSaved(f) return f == V.saved end
            function V.Keep(o) V.kept = o end
            function V.Kept() return V.kept end
        )");
    }
    Value Call(const char* method, Args args) { return domain.Invoke("Values.Probe", method, Value(), args); }
};

TEST_F(LuaValuesTest, ValuesRoundTripWithTheirKinds) {
    struct Case {
        Value value;
        const char* luaType;
    };
    // The smallest 64-bit integer sits next to the floats to show that integers keep their kind.
    // The string with a zero byte is given its length of 10, because construction from a plain
    // literal would stop at that byte. The list with an empty middle must keep three entries.
    const Case cases[] = {
        {Value(), "nil"},
        {Value(true), "boolean"},
        {Value(false), "boolean"},
        {Value(3), "integer"},
        {Value(3.0), "float"},
        {Value(0.5), "float"},
        {Value(std::numeric_limits<int64_t>::min()), "integer"},
        {Value("text"), "string"},
        {Value(std::string("nul\0inside", 10)), "string"},
        {Value::MakeList({Value(1), Value("a"), Value::MakeList({Value(2.5)})}), "table"},
        {Value::MakeList({Value(1), Value(), Value(3)}), "table"},
        {Value::MakeMap({{"a", Value(1)}, {"b", Value::MakeList({Value(true)})}}), "table"},
        {Value::MakeList(), "table"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shape(Call("Echo", {c.value})), Shape(c.value)) << Shape(c.value);
        EXPECT_EQ(Call("Kind", {c.value}), Value(c.luaType)) << Shape(c.value);
    }
}

TEST_F(LuaValuesTest, OneWayConversionsAreDocumentedOnes) {
    struct Case {
        const char* lua;
        Value expected;
    };
    // A small gap is filled with nil, so keys 1 and 3 become a list of three. A lone key of
    // 1000000 would need a huge list, so that table becomes a map, as does one that mixes
    // positions and names; their integer keys turn into strings.
    const Case cases[] = {
        {"return {}", Value::MakeList()},  // an empty table is an empty list
        {"return {[1] = 'a', [3] = 'c'}", Value::MakeList({Value("a"), Value(), Value("c")})},
        {"return {[1000000] = 1}", Value::MakeMap({{"1000000", Value(1)}})},
        {"return {1, x = 2}", Value::MakeMap({{"1", Value(1)}, {"x", Value(2)}})},
        {"return Component", Value("Component")},
        {"return Values.Probe", Value("Values.Probe")},
    };
    for (const Case& c : cases) EXPECT_EQ(Shape(Eval(c.lua)), Shape(c.expected)) << c.lua;
    // Bytes arrive in Lua as a string and come back as one, so their own kind is lost on the way.
    EXPECT_EQ(Call("Kind", {Value(Bytes{0, 1, 255})}), Value("string"));
    EXPECT_EQ(Call("Echo", {Value(Bytes{'h', 'i'})}), Value("hi"));
}

TEST_F(LuaValuesTest, ValuesWithoutAFormAreRefusedNotMangled) {
    auto cyclic = std::make_shared<List>();
    cyclic->push_back(Value(cyclic));
    EXPECT_THROW(Call("Echo", {Value(cyclic)}), ScriptError);
    // The list holds a shared pointer to itself and would never be freed unless this cycle were
    // broken.
    cyclic->clear();
    // The "and" expression evaluates to t, so the table that contains itself is what gets
    // returned. The conversion stops at a depth limit instead of recursing forever.
    EXPECT_THAT(ErrorOf("local t = {} t.me = t return Values.Probe.Kind and t"),
                HasSubstr("nested more than"));
    EXPECT_THAT(ErrorOf("return {[true] = 1}"), HasSubstr("boolean keys"));
    // The bridge refuses; the script's own pcall sees the refusal as an error.
    EXPECT_EQ(Eval("local t = {} t.me = t local ok = pcall(DoOnMainThread.Add, function() end, t) return ok"),
              Value(false));
}

TEST_F(LuaValuesTest, FunctionsCrossBothWaysAndKeepTheirIdentity) {
    const Value joined = Eval("return function(a, b) return a .. b end");
    ASSERT_TRUE(joined.IsCallable());
    EXPECT_EQ(joined.Call(Args{"x", "y"}), Value("xy"));
    const Value failing = Eval("return function() error('inner') end");
    EXPECT_THROW(failing.Call(), ScriptError);

    // Counted by reference from inside the callable, to show that Lua called it exactly once.
    int calls = 0;
    const Value native = Value::FromFunction([&](std::span<const Value> args) {
        ++calls;
        return Value(args[0].AsInt() + 1);
    });
    EXPECT_EQ(Call("Apply", {native, Value(41)}), Value(42));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Call("Echo", {native}), native) << "a native callable comes back as itself";
    // The function goes out to native code and back in, and Lua's == then finds it to be the
    // stored function itself rather than a new wrapper.
    EXPECT_EQ(Call("IsSaved", {Call("Saved", {})}), Value(true)) << "a Lua function comes back as itself";
}

TEST_F(LuaValuesTest, ATableIsOneScriptObjectWhileItsWrapperLives) {
    Run("class('Values.Thing')");
    // Here the object is made by native code, and thing keeps its wrapper alive while Lua stores
    // the table and hands it back.
    const ScriptObjectPtr thing = domain.MakeObject("Values.Thing");
    Call("Keep", {Value(thing)});
    EXPECT_EQ(Call("Kept", {}).AsScriptObject(), thing);
    EXPECT_EQ(Call("Echo", {Value(thing)}).AsScriptObject(), thing);

    // This time Lua makes the object. Holding fresh keeps the wrapper alive, which is what makes
    // comparing raw pointers below meaningful.
    const Value fresh = Eval("local o = Values.Thing.New() Values.Probe.Keep(o) return o");
    const ScriptObject* first = fresh.AsScriptObject().get();
    EXPECT_EQ(Call("Kept", {}).AsScriptObject().get(), first);
    EXPECT_EQ(first->TypeName(), "Values.Thing");
}

}  // namespace cs::test
