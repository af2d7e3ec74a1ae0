/*
 * Drives ILRTSetup as native code does: it loads code files into the shared script domain and
 * reaches their classes by kid, namespace, class and member name. The tests also cross the
 * boundary the other way, with Lua code that sends bus messages, logs, adds components and opens a
 * socket. SetUp loads the main file under kid -1, which the helper Call relies on. What a script
 * function stores in a field of Main is read back with GetFieldValue.
 */
#include <gtest/gtest.h>

#include <asio.hpp>

#include "core/GodGame.h"
#include "core/MM.h"
#include "engine/Reflect.h"
#include "net/GameSocket.h"
#include "scripthost/ILRTFixture.h"
#include "support/Wait.h"

namespace cs::test {

namespace {

// Lets a script ask which thread it runs on.
class ILRTTestThread {
    CS_STATIC_CLASS(ILRTTestThread)
};
CS_REFLECT(ILRTTestThread, "ILRTTestThread") {
    // The answer is taken at the moment of the call, so a script function that asks reports its
    // own thread.
    t.StaticMethod("OnMain", [] { return Log::OnMainThread(); });
}

// Functions defined with a dot are called without an instance, those with a colon on one. get_Tag
// and set_Tag together form the property Tag. Listen and Connect leave their results in fields of
// Main, since their callbacks run later and have no return value to hand back.
const char* kLobby = R"(
local Main = class("HotFix.Main")
Main.staticField = 7
function Main.Add(a) return a + 1 end
function Main:Greet(name) return "hi " .. name .. " from " .. self.tag end
function Main:get_Tag() return "<" .. self.tag .. ">" end
function Main:set_Tag(v) self.tag = v end

function Main.Listen()
  MM.RegEvent("Main", "ToScript", function(msg, id) Main.received = {msg.nValue, id} end, 0)
end
function Main.Send()
  GodGame.SendMessage("ToNative", "fromLua", {1, 2.5, true, "s", {3}}, 9, "", 0)
end
function Main.LogX()
  Log.Info("x")
end

local Panel = class("HotFix.Panel", Component)
function Panel:Awake() self.awoke = true end
local Other = class("HotFix.Other", Component)

function Main.AddPanel(go)
  local p = go:AddComponent(Panel)
  return {p.awoke == true, rawequal(p, go:GetComponent(Panel)), go:GetComponent(Other) == nil,
          go:GetComponent(Button) == nil, rawequal(p, go:GetComponent("HotFix.Panel")),
          go:GetComponent("Transform") ~= nil}
end

function Main.Connect(port)
  local socket = GameSocket.New()
  socket:Initialize("127.0.0.1", port, function(status, err) Main.onMain = ILRTTestThread.OnMain() end,
                    function(packet) end, true)
  Main.socket = socket
end
return Main
)";

class ILRTSetupTest : public ILRTTest {
protected:
    void SetUp() override {
        WriteCode("package", "HotFixProject", "HotFix/Main.lua", kLobby);
        ASSERT_EQ(Load(-1, "HotFixProject"), -1);
    }
    // An empty ins makes a static call; an instance is passed as self.
    Value Call(const std::string& method, std::vector<Value> args = {}, const Value& ins = {}) {
        return setup->ExecuteMethod(-1, "HotFix", "Main", method, ins, args);
    }
};

TEST_F(ILRTSetupTest, ASecondCodeFileSharesTheDomainAndGetsItsOwnKid) {
    // The raw pointer is kept only to compare identity after the second load.
    ScriptDomain* domain = LoadChildObj::identicalAppd().get();
    ASSERT_NE(domain, nullptr);
    EXPECT_TRUE(LoadChildObj::identicalAppdInit());
    WriteCode("package", "7_Poker_code", "Poker/Main.lua", "class('Poker.Main').Ping = function() return 'pong' end");
    EXPECT_EQ(Load(7, "7_Poker_code"), 7);
    EXPECT_EQ(LoadChildObj::identicalAppd().get(), domain);
    EXPECT_EQ(setup->ExecuteMethod(7, "Poker", "Main", "Ping", {}, {}), Value("pong"));

    // A known kid only calls back, at once, and loads nothing again.
    int again = 0;
    // No frame is stepped here, so the callback must run inside LoadDll itself.
    setup->LoadDll(7, "7_Poker_code", [&](int k) { again = k; });
    EXPECT_EQ(again, 7);
}

TEST_F(ILRTSetupTest, CallsByNameReachStaticAndInstanceMembers) {
    EXPECT_EQ(Call("Add", {Value(41)}), Value(42));
    Value ins = Value(LoadChildObj::identicalAppd()->MakeObject("HotFix.Main"));
    // The field is set on the instance, where Greet and get_Tag read it as self.tag.
    setup->SetFieldValue(-1, "HotFix", "Main", "tag", Value("A"), ins);
    EXPECT_EQ(Call("Greet", {Value("Bob")}, ins), Value("hi Bob from A"));
    // The property runs get_Tag and gives "<A>", while the plain field would give "A"; the two
    // paths can be told apart by the brackets.
    EXPECT_EQ(setup->GetPropertyValue(-1, "HotFix", "Main", "Tag", ins), Value("<A>"));
    setup->SetPropertyValue(-1, "HotFix", "Main", "Tag", Value("B"), ins);
    EXPECT_EQ(setup->GetFieldValue(-1, "HotFix", "Main", "tag", ins), Value("B"));
    EXPECT_EQ(setup->GetFieldValue(-1, "HotFix", "Main", "staticField", {}), Value(7));

    // An unknown method or class yields nil instead of an exception, so a caller has to check the
    // result.
    EXPECT_TRUE(Call("NoSuchMethod").IsNil());
    EXPECT_TRUE(setup->ExecuteMethod(-1, "HotFix", "NoSuchClass", "Add", {}, {}).IsNil());
}

TEST_F(ILRTSetupTest, CodeThatDoesNotLoadIsReportedAndNeverCallsBack) {
    // The doubled equals sign is a syntax error, so the file is readable but its chunk does not
    // compile.
    WriteCode("package", "8_Broken_code", "Broken/Main.lua", "local x = = 1");
    // -1000 is the value Load starts with; it is still there after ten frames, so the callback was
    // not run.
    EXPECT_EQ(Load(8, "8_Broken_code"), -1000);
    // Only the start of the message is compared, because the rest is the detail of the load error.
    bool reported = false;
    for (const auto& line : logs)
        reported |= line.type == LogType::Error &&
                    line.message.rfind("hotfix failed: code file 8_Broken_code did not load: ", 0) == 0;
    EXPECT_TRUE(reported);
}

TEST_F(ILRTSetupTest, AnUnknownKidWarnsAndGivesNothing) {
    // No file has been loaded under kid 5, so even a class and method that exist under -1 are not
    // found.
    EXPECT_TRUE(setup->ExecuteMethod(5, "HotFix", "Main", "Add", {}, {}).IsNil());
    EXPECT_TRUE(Logged(LogType::Warning, "没有找到KID为5的热更代码块"));
}

TEST_F(ILRTSetupTest, BusMessagesCrossTheBoundaryBothWaysIntact) {
    Call("Listen");
    GodGame::SendMessage("ToScript", "fromNative", Value::MakeList({Value(1), Value(2.5), Value(true), Value("s")}), 4,
                         "", 0);
    Value received = setup->GetFieldValue(-1, "HotFix", "Main", "received", {});
    ASSERT_TRUE(received.IsList());
    EXPECT_EQ(received.At(0).ToString(), "[1, 2.5, True, s]");
    // Lua keeps integers and floats apart, and so must the crossing: 1 stays an int and 2.5 a
    // float.
    EXPECT_TRUE(received.At(0).At(0).IsInt());
    EXPECT_TRUE(received.At(0).At(1).IsFloat());
    EXPECT_EQ(received.At(1), Value(4));

    Value fromLua;
    int id = 0;
    // The handler writes to locals of this test, so "ToNative" must not be sent once the body has
    // ended.
    MM::RegEvent(
        "Native", "ToNative", [&](std::shared_ptr<MMMsgObj> msg, int mmid) { fromLua = msg->nValue, id = mmid; }, 0);
    Call("Send");
    ASSERT_TRUE(fromLua.IsList());
    // The nested table {3} arrives as a list within the list.
    EXPECT_EQ(fromLua.ToString(), "[1, 2.5, True, s, [3]]");
    EXPECT_TRUE(fromLua.At(0).IsInt());
    EXPECT_TRUE(fromLua.At(1).IsFloat());
    EXPECT_TRUE(fromLua.At(2).IsBool());
    EXPECT_EQ(id, 9);
}

TEST_F(ILRTSetupTest, AScriptLogLineCarriesTheScriptStack) {
    // Loading may have logged lines already; after clearing, the last entry belongs to LogX.
    logs.clear();
    Call("LogX");
    ASSERT_FALSE(logs.empty());
    const std::string& line = logs.back().message;
    EXPECT_EQ(logs.back().type, LogType::Log);
    // The script's own text comes first, then a line break and the stack, which names the chunk
    // with its line.
    EXPECT_EQ(line.rfind("x\n", 0), 0u) << line;
    EXPECT_NE(line.find("HotFix/Main.lua:"), std::string::npos) << line;
}

TEST_F(ILRTSetupTest, ScriptComponentsAreCreatedAwakeAndFoundAgain) {
    SceneObject& go = engine->CreateObject("Panel");
    Value result = Call("AddPanel", {Value(static_cast<const Object*>(&go))});
    // In the order of AddPanel's list: Awake ran before AddComponent returned, lookup by class
    // gives the very same object, an absent script class and an absent native class give nil, and
    // lookup by name works for script and native components.
    EXPECT_EQ(result.ToString(), "[True, True, True, True, True, True]");
}

TEST_F(ILRTSetupTest, ASocketResultFunctionRunsOnTheMainThread) {
    asio::io_context io;
    // Port 0 lets the system choose a free port. The acceptor only needs to listen: the system
    // completes the connection without an accept call.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    Call("Connect", {Value(static_cast<int>(acceptor.local_endpoint().port()))});
    EXPECT_TRUE(WaitUntil(
        [&] {
            // The result function is handed to the main thread and runs during a frame, so waiting
            // without stepping would time out.
            Step();
            return !setup->GetFieldValue(-1, "HotFix", "Main", "onMain", {}).IsNil();
        },
        std::chrono::seconds(5)));
    // The field is nil until the result function has run, and then holds what OnMain returned
    // inside it.
    EXPECT_EQ(setup->GetFieldValue(-1, "HotFix", "Main", "onMain", {}), Value(true));
    Value socket = setup->GetFieldValue(-1, "HotFix", "Main", "socket", {});
    // The socket is shut down while the listener and the engine still exist.
    if (auto* s = dynamic_cast<GameSocket*>(socket.AsObject())) s->SocketShutdownMethod();
}

}  // namespace

}  // namespace cs::test
