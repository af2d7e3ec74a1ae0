/*
 * Exercises the native side's by-name access to Lua classes: calls, fields, properties, method
 * lookup, inheritance facts, construction and errors. The fixture loads a small class family in
 * which Derived extends Base, ByName extends Derived, and Panel extends a native type. Tests then
 * go through the domain from C++, or through short Lua bodies where the script's own syntax
 * matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripthost/LuaScriptMethod.h"
#include "scripthost/ScriptFixture.h"

namespace cs::test {

using ::testing::HasSubstr;
using Args = std::vector<Value>;

// Functions declared with a dot take no receiver, those with a colon do, and the get_ and set_
// pair forms the property Title. ctor counts its runs in Base.made, which stays nil until the
// first one.
constexpr const char* kClasses = R"(
local Base = class("Shop.Base")
Base.count = 7
function Base.Twice(x) return x * 2 end
function Base:ctor(prefix) self.prefix = prefix; Base.made = (Base.made or 0) + 1 end
function Base:Greet(name) return self.prefix .. name end
function Base:Pair(a, b) return a + b end
function Base:Any(...) return select('#', ...) end
function Base:get_Title() return "T:" .. self.prefix end
function Base:set_Title(v) self.prefix = v end

local Derived = class("Shop.Derived", Base)
function Derived:Greet(name) return "derived " .. name end

class("Shop.ByName", "Shop.Derived")
class("Shop.Panel", Component)
)";

class ScriptDomainTest : public ScriptTest {
protected:
    ScriptDomainTest() { Run(kClasses, "Shop/Classes.lua"); }
};

// An empty Value in the instance position means a call or access on the class itself.
TEST_F(ScriptDomainTest, CallsByNameReachMethodsPropertiesAndFields) {
    EXPECT_EQ(domain.Invoke("Shop.Base", "Twice", Value(), Args{21}), Value(42));

    const ScriptObjectPtr shop = domain.MakeObject("Shop.Base");
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->TypeName(), "Shop.Base");
    EXPECT_TRUE(domain.GetField("Shop.Base", "made", Value()).IsNil()) << "MakeObject must not run ctor";
    domain.SetField("Shop.Base", "prefix", Value("hi "), Value(shop));
    EXPECT_EQ(domain.Invoke("Shop.Base", "Greet", Value(shop), Args{"bob"}), Value("hi bob"));
    // By argument count: Pair takes two.
    EXPECT_EQ(domain.Invoke("Shop.Base", "Pair", Value(shop), Args{1, 2}), Value(3));
    // A wrong argument count finds no method and gives nil; the function is not run with b
    // missing.
    EXPECT_TRUE(domain.Invoke("Shop.Base", "Pair", Value(shop), Args{1}).IsNil());

    EXPECT_EQ(domain.GetProperty("Shop.Base", "Title", Value(shop)), Value("T:hi "));
    domain.SetProperty("Shop.Base", "Title", Value("yo"), Value(shop));
    EXPECT_EQ(domain.GetField("Shop.Base", "prefix", Value(shop)), Value("yo"));
    // Without accessors a property is a field; a class field is read through an instance too.
    EXPECT_EQ(domain.GetProperty("Shop.Derived", "count", Value()), Value(7));
    // Derived has no count of its own, so the write goes up the chain to Base, where 7 becomes 8.
    // A new field on Derived would have left Base at 7.
    domain.SetField("Shop.Derived", "count", Value(8), Value());
    EXPECT_EQ(domain.GetField("Shop.Base", "count", Value(shop)), Value(8))
        << "a static field belongs to its class";
}

TEST_F(ScriptDomainTest, MissingClassesAndMembersGiveNilAndWriteNothing) {
    EXPECT_FALSE(domain.HasType("Shop.Nope"));
    EXPECT_TRUE(domain.HasType("Shop.Base"));
    EXPECT_FALSE(domain.MakeObject("Shop.Nope"));
    EXPECT_TRUE(domain.Invoke("Shop.Nope", "Twice", Value(), Args{1}).IsNil());
    EXPECT_TRUE(domain.Invoke("Shop.Base", "Nope", Value(), {}).IsNil());
    EXPECT_TRUE(domain.GetProperty("Shop.Base", "Nope", Value()).IsNil());
    domain.SetField("Shop.Nope", "x", Value(1), Value());
    domain.SetProperty("Shop.Nope", "x", Value(1), Value());
    // A write to an unknown class must not fall through to a Lua global of the same name.
    EXPECT_TRUE(Eval("return x").IsNil());
}

// The count leaves out the implicit self: Greet(name) matches 1, not 2. A vararg method matches 0
// as well as 5, and a dot function counts its declared parameters.
TEST_F(ScriptDomainTest, FindMethodMatchesByParameterCountAlongTheChain) {
    struct Case {
        const char* cls;
        const char* name;
        int params;
        bool found;
        bool receiver;
    };
    const Case cases[] = {
        {"Shop.Base", "Twice", 1, true, false},  {"Shop.Base", "Twice", 2, false, false},
        {"Shop.Base", "Greet", 1, true, true},   {"Shop.Base", "Greet", 2, false, false},
        {"Shop.Base", "Any", 0, true, true},     {"Shop.Base", "Any", 5, true, true},
        {"Shop.Derived", "Pair", 2, true, true}, {"Shop.ByName", "Twice", 1, true, false},
        {"Shop.Base", "ctor", 1, true, true},    {"Shop.Nope", "Twice", 1, false, false},
    };
    for (const Case& c : cases) {
        const ScriptMethodPtr method = domain.FindMethod(c.cls, c.name, c.params);
        EXPECT_EQ(method != nullptr, c.found) << c.cls << "." << c.name << "/" << c.params;
        // The receiver column matters only for rows that are found; in the others it is a filler.
        if (method) {
            EXPECT_EQ(method->HasReceiver(), c.receiver) << c.cls << "." << c.name;
        }
    }
    // The nearest class's method wins.
    const ScriptObjectPtr derived = domain.MakeObject("Shop.Derived");
    const ScriptMethodPtr greet = domain.FindMethod("Shop.Derived", "Greet", 1);
    ASSERT_TRUE(greet);
    // Call takes its arguments as a pointer and a count, so the value needs a named variable that
    // lives through the call.
    const Value who("ann");
    EXPECT_EQ(domain.Call(*greet, Value(derived), {&who, 1}), Value("derived ann"));
}

TEST_F(ScriptDomainTest, ClassFactsFollowScriptAndNativeBases) {
    const ScriptObjectPtr byName = domain.MakeObject("Shop.ByName");
    const ScriptObjectPtr base = domain.MakeObject("Shop.Base");
    EXPECT_TRUE(domain.IsA(byName, "Shop.ByName"));
    EXPECT_TRUE(domain.IsA(byName, "Shop.Base"));
    EXPECT_FALSE(domain.IsA(base, "Shop.Derived"));
    EXPECT_FALSE(domain.IsA(nullptr, "Shop.Base"));
    // Panel names only Component, so reaching Object means the check goes on from the script class
    // into the native type's own bases.
    EXPECT_TRUE(domain.IsA(domain.MakeObject("Shop.Panel"), "Object")) << "native bases count";

    EXPECT_EQ(domain.NativeBaseOf("Shop.Panel"), "Component");
    EXPECT_EQ(domain.NativeBaseOf("Shop.Base"), "");
    EXPECT_EQ(domain.NativeBaseOf("Shop.Nope"), "");

    // ByName already leads through Derived to Base, so making Base extend it would close a loop
    // and leave chain walks without an end.
    EXPECT_THAT(ErrorOf("class('Shop.Base', 'Shop.ByName')"), HasSubstr("cannot derive from itself"));
    EXPECT_THAT(ErrorOf("class('Shop.Odd', 42)"), HasSubstr("not a script class or a native type"));
}

TEST_F(ScriptDomainTest, ConstructorsRunForNewAndCallButClassesStayOneTablePerName) {
    // Three ways to construct, each running ctor once, hence made is 3. Derived inherits ctor but
    // overrides Greet, so b's prefix does not show. New called with a colon also passes the class,
    // yet "c" still arrives as the prefix. Declaring Shop.Base again returns the existing table.
    const Value made = Eval(R"(
        local a = Shop.Base.New("a")
        local b = Shop.Derived("b")
        local c = Shop.Base:New("c")
        return {a.prefix, b:Greet("x"), c.prefix, Shop.Base.made, class("Shop.Base") == Shop.Base})");
    EXPECT_EQ(made.ToString(), "[a, derived x, c, 3, True]");
}

TEST_F(ScriptDomainTest, ScriptErrorsReachTheCallerWithTheLuaStack) {
    Run("local Boom = class('Shop.Boom')\nfunction Boom.Go()\n  error('kaput')\nend", "Shop/Boom.lua");
    try {
        domain.Invoke("Shop.Boom", "Go", Value(), {});
        FAIL() << "no ScriptError";
    } catch (const ScriptError& e) {
        // The chunk has error('kaput') on its third line, after the class and function lines.
        EXPECT_THAT(e.what(), HasSubstr("Shop/Boom.lua:3: kaput\nstack traceback:"));
    }
    EXPECT_EQ(domain.StackTrace(), "") << "no script is running";
}

}  // namespace cs::test
