// What native services hold of a script domain's code once the domain is closed (a live reload
// of the lobby): bus handlers and timed calls made from its functions are dropped, native ones stay.
#include <gtest/gtest.h>

#include <memory>

#include "core/MM.h"
#include "engine/SceneObject.h"
#include "schedule/TimeInvokeMgr.h"
#include "scripthost/LuaCore.h"
#include "scripthost/ScriptDomain.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

class ClosedDomainTest : public EngineTest {
protected:
    ClosedDomainTest() { MM::ResetForTests(); }
    ~ClosedDomainTest() override { MM::ResetForTests(); }
};

TEST_F(ClosedDomainTest, BusHandlersAndTimedCallsOfAClosedDomainAreDroppedAndNativeOnesStay) {
    auto& timers = engine->CreateObject("Timers").AddComponent<TimeInvokeMgr>();
    int native = 0;
    MM::RegEvent(
        "Native", "Area", [&](const std::shared_ptr<MMMsgObj>&, int) { ++native; }, 0);
    timers.StartInvoke(
        Value("Native"), "tick", 10, -1, [](const ListPtr&) {}, nullptr);

    std::weak_ptr<ScriptDomain::Core> core;
    {
        ScriptDomain domain({});
        ASSERT_EQ(domain.LoadChunk("Test/Reg.lua", R"(
            MM.RegEvent("Script", "Area", function(msg, id) end, 0)
            MM.SubGameRegEvent(101, "Script", "Area", function(msg, id) end, 0)
            TimeInvokeMgr.ins:StartInvoke("Script", "tick", 10, -1, function() end, nil)
        )"),
                  "");
        EXPECT_EQ(MM::RemoveExpired(), 0) << "the handlers of an open domain stay";
        EXPECT_EQ(timers.StopExpired(), 0);
        core = domain.GetCore();
    }
    EXPECT_EQ(MM::RegistrationCount(), 3u);
    EXPECT_EQ(MM::RemoveExpired(), 2) << "the shell's and the sub-game's";
    EXPECT_EQ(MM::RegistrationCount(), 1u);
    EXPECT_EQ(timers.StopExpired(), 1);
    EXPECT_EQ(timers.GetRoot().size(), 1u);
    Step(1);
    EXPECT_TRUE(core.expired()) << "something still holds the closed domain";

    MM::SendMsg("Area", MMMsgObj::Creator(), 0, 0);
    EXPECT_EQ(native, 1);
}

}  // namespace
}  // namespace cs::test
