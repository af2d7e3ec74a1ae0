/*
 * Checks the limits placed on scripts: which library functions exist, which chunks load and in
 * what environment, how files of an assembly run, and how much memory a domain may take. Most
 * tests run short Lua snippets through the fixture and compare the result or the error text.
 * Loading calls return an error as text, with an empty string for success, while Invoke throws
 * ScriptError.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripthost/LuaAssembly.h"
#include "scripthost/ScriptFixture.h"

namespace cs::test {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using LuaSandboxTest = ScriptTest;

TEST_F(LuaSandboxTest, OnlyTheSafeLibraryIsReachable) {
    const char* absent[] = {"io",         "os.execute", "os.exit", "os.remove", "os.rename", "os.getenv",
                            "os.tmpname", "package",    "dofile",  "loadfile",  "debug"};
    // The name is pasted into a Lua expression, so dotted names rely on the os table itself being
    // there; indexing a missing table would raise an error instead of giving true.
    for (const char* name : absent)
        EXPECT_EQ(Eval(std::string("return ") + name + " == nil"), Value(true)) << name;

    const char* present[] = {
        "assert",         "error",        "ipairs",      "pairs",        "next",           "pcall",
        "xpcall",         "select",       "tonumber",    "tostring",     "type",           "rawequal",
        "rawget",         "rawset",       "rawlen",      "setmetatable", "getmetatable",   "unpack",
        "string.format",  "table.concat", "math.floor",  "utf8.char",    "coroutine.wrap", "os.time",
        "os.clock",       "os.date",      "os.difftime", "print",        "load",           "require",
        "collectgarbage", "class",        "IsAlive"};
    for (const char* name : present)
        EXPECT_EQ(Eval(std::string("return ") + name + " ~= nil"), Value(true)) << name;
}

TEST_F(LuaSandboxTest, CollectGarbageTakesOnlyHarmlessOptions) {
    // The memory count is a float in Lua, unlike the results of the other options.
    EXPECT_TRUE(Eval("return collectgarbage('count')").IsFloat());
    EXPECT_EQ(Eval("collectgarbage() collectgarbage('step') return true"), Value(true));
    for (const char* option : {"stop", "incremental", "generational", "setpause"})
        EXPECT_THAT(ErrorOf(std::string("collectgarbage('") + option + "')"), HasSubstr("is not allowed"))
            << option;
}

// A finalizer could run while the bridge's own allocations are exempt from the cap.
TEST_F(LuaSandboxTest, ScriptsCannotMakeFinalizers) {
    // The two snippets try both ways to get a finalizer: through a metatable passed to
    // setmetatable, and through a class whose instances would inherit it.
    for (const char* body : {"setmetatable({}, {__gc = function() end})",
                             "local C = class('Gc.Class') C.__gc = function() end return C.New()"})
        EXPECT_THAT(ErrorOf(body), HasSubstr("finalizers (__gc) are not available")) << body;
    EXPECT_EQ(Eval("return getmetatable(setmetatable({}, {__index = {x = 1}})).__index.x"), Value(1));
    Run("class('Gc.Class')");
    // The class still carries the __gc set in the loop above, so creating an object from native
    // code gives null as well.
    EXPECT_FALSE(domain.MakeObject("Gc.Class"));
}

TEST_F(LuaSandboxTest, BinaryChunksAreRefusedEverywhere) {
    // Compiled Lua chunks start with an escape byte followed by "Lua", which is how a loader tells
    // them from source text.
    const std::string binary = "\x1bLua\x54\x00\x19\x93\r\n\x1a\n";
    EXPECT_THAT(domain.LoadChunk("Test/Binary.lua", binary), HasSubstr("precompiled"));
    // string.dump exists, but what it makes cannot be loaded back, whatever mode is asked for.
    const Value refused = Eval(R"(
        local dumped = string.dump(function() return 1 end)
        local f, message = load(dumped, "dumped", "b")
        return {f == nil, message})");
    EXPECT_EQ(refused.At(0), Value(true));
    EXPECT_THAT(refused.At(1).AsString(), HasSubstr("binary chunk"));
}

TEST_F(LuaSandboxTest, LoadedChunksRunInTheSandboxWhateverEnvironmentIsAskedFor) {
    // The fourth argument of load would normally become the chunk's environment. Here it is
    // ignored: secret reads "sandbox" rather than "own env", io stays nil, and _G is the global
    // table of the calling script.
    const Value seen = Eval(R"(
        secret = "sandbox"
        local f = load("return secret, io, _G", "=probe", "t", {secret = "own env", io = "io"})
        local s, io, g = f()
        return {s, io == nil, g == _G})");
    EXPECT_EQ(seen.At(0), Value("sandbox"));
    EXPECT_EQ(seen.At(1), Value(true));
    EXPECT_EQ(seen.At(2), Value(true));
    EXPECT_THAT(ErrorOf("setmetatable(_G, nil)"), HasSubstr("protected metatable"));
}

TEST_F(LuaSandboxTest, RequireRunsAFileOnceAndTheAssemblyLoadSkipsIt) {
    // Main runs first and pulls in Util through require. The load then reaches Util, finds that it
    // has already run, and goes on to Bare, giving "main util bare ".
    const std::vector<LuaSourceFile> files = {
        {"Game/Main.lua",
         "runs = (runs or '') .. 'main '\nlocal util = require('Game.Util')\nmainSaw = util.answer"},
        {"Game/Util.lua", "runs = (runs or '') .. 'util '\nreturn {answer = 42}"},
        {"Game/Bare.lua", "runs = runs .. 'bare '"},
    };
    ASSERT_EQ(domain.LoadAssembly(LuaAssembly::Write(files), "Game"), "");
    EXPECT_EQ(Eval("return runs"), Value("main util bare "));
    EXPECT_EQ(Eval("return mainSaw"), Value(int64_t{42}));
    // Util returns a table, so the comparison shows that both calls give the same one. Bare
    // returns nothing, and require then gives true, as in standard Lua.
    EXPECT_EQ(Eval("return require('Game.Util') == require('Game.Util') and require('Game.Bare')"),
              Value(true));
    EXPECT_EQ(Eval("return runs"), Value("main util bare "));

    EXPECT_THAT(ErrorOf("require('Game.Missing')"), HasSubstr("module 'Game.Missing' not found"));
    // A is still running when B asks for it, so there is no result to hand back and the load
    // reports the cycle instead of recursing.
    const std::vector<LuaSourceFile> loop = {{"Loop/A.lua", "require('Loop.B')"},
                                             {"Loop/B.lua", "require('Loop.A')"}};
    EXPECT_THAT(domain.LoadAssembly(LuaAssembly::Write(loop), "Loop"), HasSubstr("requires itself"));
}

TEST_F(LuaSandboxTest, AFailingFileStopsTheLoadWithItsPlace) {
    const std::vector<LuaSourceFile> files = {
        {"Bad/First.lua", "first = true"},
        {"Bad/Broken.lua", "local x = 1\nerror('broken file')"},
        {"Bad/Never.lua", "never = true"},
    };
    const std::string error = domain.LoadAssembly(LuaAssembly::Write(files), "Bad");
    EXPECT_THAT(error, StartsWith("Bad/Broken.lua:2: broken file"));
    EXPECT_THAT(error, HasSubstr("stack traceback"));
    // Files that ran before the failure keep their effects, as there is no rollback, and files
    // after it do not run.
    EXPECT_EQ(Eval("return {first, never == nil}").ToString(), "[True, True]");
    // Three bytes that do not form an assembly give an error that starts with the name passed in.
    EXPECT_THAT(domain.LoadAssembly(std::vector<uint8_t>{1, 2, 3}, "Junk"), StartsWith("Junk: "));
}

// Gives the domain a cap of 2 MiB (2 << 20 is 2097152 bytes), small enough for a runaway loop to
// reach quickly.
class LuaMemoryCapTest : public ScriptTest {
protected:
    LuaMemoryCapTest() : ScriptTest(ScriptDomain::Options{size_t{2} << 20}) {}
};

TEST_F(LuaMemoryCapTest, AScriptPastTheCapFailsAndTheDomainGoesOn) {
    EXPECT_THAT(domain.LoadChunk("Test/Hog.lua", "local t = {} for i = 1, 1e8 do t[i] = {i} end"),
                HasSubstr("not enough memory"));
    // Each step makes a new string, so memory runs out long before the loop ends.
    Run("local Hog = class('LuaTest.Hog') function Hog.Eat() local s = {} for i = 1, 1e8 do s[i] = 'x' .. i "
        "end end");
    EXPECT_THROW(
        {
            try {
                // The inner catch looks at the message and rethrows, so that EXPECT_THROW can
                // still check the exception type.
                domain.Invoke("LuaTest.Hog", "Eat", Value(), {});
            } catch (const ScriptError& e) {
                EXPECT_THAT(e.what(), HasSubstr("not enough memory"));
                throw;
            }
        },
        ScriptError);
    // The hog's table became garbage when its call failed, so the same domain has room to run
    // another script and stays within the cap.
    EXPECT_EQ(Eval("return 40 + 2"), Value(int64_t{42}));
    EXPECT_LE(domain.MemoryInUse(), size_t{2} << 20);
}

}  // namespace cs::test
