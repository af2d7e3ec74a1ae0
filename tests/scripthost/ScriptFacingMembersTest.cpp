/*
 * Uses native members the way scripts do, through a loaded code package: timers, object keys,
 * resource loading and routines. Set-up creates the components that carry the singletons and then
 * loads a package defining one script class. Tests run further Lua chunks in the same domain, step
 * the engine and read results back as text. State passes between chunks in Lua globals, so the
 * order of the chunks within a test matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/GodGame.h"
#include "engine/ui/CanvasGroup.h"
#include "resources/ResourceFile.h"
#include "schedule/DelayMainThread.h"
#include "schedule/TimeInvokeMgr.h"
#include "scripthost/ILRTFixture.h"

namespace cs::test {

namespace {

// Each timer callback looks up the global `fired` when it fires. A test can therefore assign a
// fresh table between steps and see only the later firings.
const char* kScripts = R"(
local Panel = class("HotFix.Panel")
function Panel:ctor(name) self.name = name end
function Panel:Tick(id)
  TimeInvokeMgr.ins:StartInvoke(self, id, 0, 0.1, function() fired[#fired + 1] = self.name .. ":" .. id end, nil)
end
function Panel:Stop(id) TimeInvokeMgr.ins:StopInvoke(self, id) end
function Panel:StopAll() TimeInvokeMgr.ins:StopInvoke(self) end
function Panel:Key() return TimeInvokeMgr.GetHashCode(self) end
fired = {}
)";

}  // namespace

// Native members as the lobby code reaches them, with the one-time registrations made.
class ScriptFacingMembersTest : public ILRTTest {
protected:
    void SetUp() override {
        // Clears what an earlier test may have left before new components are created. They are
        // created ahead of the package load, so scripts find the singletons in place.
        GodGame::ResetForTests();
        engine->CreateObject("TimeInvokeMgr").AddComponent<TimeInvokeMgr>();
        engine->CreateObject("DelayMainThread").AddComponent<DelayMainThread>();
        engine->CreateObject("GodGame").AddComponent<GodGame>();
        WriteCode("package", "HotFixProject", "HotFix/Main.lua", kScripts);
        ASSERT_EQ(Load(-1, "HotFixProject"), -1);
    }
    void TearDown() override { GodGame::ResetForTests(); }

    void Run(const std::string& source) {
        ASSERT_EQ(LoadChildObj::identicalAppd()->LoadChunk("Test/Run.lua", source), "");
    }
    // The expression's value is parked in a static field of HotFix.Panel and fetched by the
    // setup's field access, then turned into text. Numbers and booleans are therefore compared as
    // strings.
    std::string Eval(const std::string& expression) {
        Run("HotFix.Panel.result = " + expression);
        return setup->GetFieldValue(-1, "HotFix", "Panel", "result", {}).ToString();
    }
    // tostring makes an unset global read as "nil", which the polling loops below compare against.
    std::string Global(const std::string& name) { return Eval("tostring(" + name + ")"); }
};

TEST_F(ScriptFacingMembersTest, TimersOwnedByScriptObjectsStopExactlyTheirOwn) {
    Run(R"(
        a, b = HotFix.Panel.New("a"), HotFix.Panel.New("b")
        a:Tick("tick") b:Tick("tick") a:Tick("other")
    )");
    Step(2);
    // Three timers fire once in each of the two steps, in the order they were started.
    EXPECT_EQ(Eval("table.concat(fired, ' ')"), "a:tick b:tick a:other a:tick b:tick a:other");
    EXPECT_EQ(TimeInvokeMgr::ins()->GetRoot().size(), 2u) << "one key per object";

    // Both a and b have a timer named "tick"; only a's stops, because the owner is part of the
    // match.
    Run("fired = {} a:Stop('tick')");
    Step();
    EXPECT_EQ(Eval("table.concat(fired, ' ')"), "b:tick a:other");
    Run("fired = {} a:StopAll()");
    Step();
    EXPECT_EQ(Eval("table.concat(fired, ' ')"), "b:tick");
    Run("b:StopAll()");
    // An owner's entry goes away with its last timer, so nothing is left once both objects have
    // stopped theirs.
    EXPECT_TRUE(TimeInvokeMgr::ins()->GetRoot().empty());
}

TEST_F(ScriptFacingMembersTest, AScriptObjectKeepsItsKeyForItsLifeAndNeverSharesIt) {
    // Collecting garbage in every pass frees each object before the next is made, so memory is
    // likely to be used again. A key taken from the address would then repeat and set `reused`.
    // The `seen` table holds a's key, b's key and each new one, so a match with any earlier object
    // counts.
    Run(R"(
        a, b = HotFix.Panel.New("a"), HotFix.Panel.New("b")
        keyA = a:Key()
        same = keyA == a:Key() and keyA == TimeInvokeMgr.GetHashCode(a)
        distinct = keyA ~= b:Key()
        -- Objects made after a is gone never take its key, nor each other's.
        a = nil
        collectgarbage()
        seen, reused = {[keyA] = true, [b:Key()] = true}, false
        for i = 1, 50 do
            local key = HotFix.Panel.New("n" .. i):Key()
            reused = reused or seen[key] ~= nil
            seen[key] = true
            collectgarbage()
        end
    )");
    EXPECT_EQ(Global("same"), "true");
    EXPECT_EQ(Global("distinct"), "true");
    EXPECT_EQ(Global("reused"), "false");
}

TEST_F(ScriptFacingMembersTest, GetAllResourcesFillsTheCallersTable) {
    ResourceWriter writer;
    writer.AddString("_buff", "cardsalon-table\t1\n1001\t沉默\n");
    writer.AddString("_note", "plain text");
    const Bytes bytes = writer.Generate();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // script asks for it.
    std::ofstream(_dir + "/data/resconf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    Run(R"(
        empty, kept, calls = {}, {keep = 1}, 0
        ResParser.GetAllResources(empty, "resconf", function() calls = calls + 1 end)
        ResParser.GetAllResources(kept, "resconf")
        ResParser.GetAllResources(nil, "resconf", function() calls = calls + 1 end)
    )");
    // Loading finishes over later frames, and ten steps bound the wait. Two callbacks are
    // expected: the first call's and the one with a nil table, which still reports completion. The
    // middle call passes none.
    for (int i = 0; i < 10 && Global("calls") != "2"; ++i) Step();
    EXPECT_EQ(Global("calls"), "2");
    // The leading underscore is gone from the names. In the table text, the header line names
    // column "1" and the row begins with its key, so 1001 and "1" lead to the cell.
    EXPECT_EQ(Eval("empty.note .. ' ' .. empty.buff['1001']['1']"), "plain text 沉默");
    EXPECT_EQ(Eval("kept.keep .. ' ' .. kept.note"), "1 plain text") << "entries already there stay";
    // {1} is a list, not a map. pcall returns false and then the message, and select(2, ...) picks
    // the message.
    EXPECT_NE(
        Eval("select(2, pcall(ResParser.GetAllResources, {1}, 'resconf'))").find("expected map, got list"),
        std::string::npos);
}

TEST_F(ScriptFacingMembersTest, MembersThatTakeARoutineRunScriptAndNativeRoutines) {
    SceneObject& dialog = engine->CreateObject("Dialog");
    // Gives the script a native object through a static field, which the second chunk reads as
    // HotFix.Panel.dialog.
    setup->SetFieldValue(-1, "HotFix", "Panel", "dialog", Value(&dialog), {});
    Run(R"(
        steps = {}
        local function routine(tag)
            return coroutine.create(function()
                steps[#steps + 1] = tag .. "1"
                coroutine.yield()
                steps[#steps + 1] = tag .. "2"
            end)
        end
        GodGame.Ins:UseIEnum(routine("g"))
        agentId = DelayMainThread.AgentStartCoroutine(routine("d"))
        ILRTSetup.Ins:ExecuteCoroutine(routine("e"))
    )");
    // All three members run the routine to its first yield within the call, so the first halves
    // are there before any frame passes.
    EXPECT_EQ(Eval("table.concat(steps, ' ')"), "g1 d1 e1");
    EXPECT_NE(Global("agentId"), "0");
    Step();
    EXPECT_EQ(Eval("table.concat(steps, ' ')"), "g1 d1 e1 g2 d2 e2");

    // A native routine handed to a script runs where the script puts it, once.
    Run(R"(
        local dialog = HotFix.Panel.dialog
        fadeIn = CoroutineTools.Instance:FadeInAnim(dialog, function() faded = "in" end)
        GodGame.Ins:UseIEnum(fadeIn)
        GodGame.Ins:UseIEnum(fadeIn)
        ILRTSetup.Ins:ExecuteCoroutine(coroutine.create(function()
            coroutine.yield(Wait.Until(function() return faded == "in" end))
            coroutine.yield(CoroutineTools.Instance:FadeOutAnim(dialog, function() faded = "out" end))
            after = faded
        end))
    )");
    for (int i = 0; i < 40 && Global("after") == "nil"; ++i) Step();
    // The fade-out callback sets `faded` before `after` copies it. Had the yield returned early,
    // `after` would hold "in".
    EXPECT_EQ(Global("after"), "out") << "the fade-out ran inside the script routine, to its end";
    // The test adds no CanvasGroup itself; finding one shows that the fades put it on the dialog.
    CanvasGroup* group = dialog.GetComponent<CanvasGroup>();
    ASSERT_NE(group, nullptr);
    EXPECT_LE(group->GetAlpha(), 0.0f);

    // pcall takes the function and its arguments apart, so the receiver GodGame.Ins is passed by
    // hand.
    EXPECT_NE(Eval("select(2, pcall(GodGame.Ins.UseIEnum, GodGame.Ins, 'text'))").find("expected routine"),
              std::string::npos);
}

}  // namespace cs::test
