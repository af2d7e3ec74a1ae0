/*
 * Runs the components that tie a scene object to a script class, against a small code file loaded
 * for each test. ILRTAssistant is checked through a log that the script classes write: which
 * methods it calls, with what values and in what order. ILRTMsgForwarder is checked by sending bus
 * messages, which it stores until Forward replays them into a script object. The code file has to
 * be loaded before a component that names one of its classes is activated.
 */
#include <gtest/gtest.h>

#include "core/GodGame.h"
#include "core/MM.h"
#include "engine/Reflect.h"
#include "scripthost/ILRTAssistant.h"
#include "scripthost/ILRTFixture.h"
#include "scripthost/ILRTMsgForwarder.h"

namespace cs::test {

namespace {

// A native component whose fields an assistant hands over to its script object.
class ILRTTestNative : public Component {
    CS_OBJECT(ILRTTestNative)
public:
    std::string _title = "Lobby";
    int _count = 3;
};
// The registered names are the ones the tests use: _nativeScriptName finds the class, and
// _fieldNameList finds its fields.
CS_REFLECT(ILRTTestNative, "ILRTTestNative") {
    t.Base<Component>();
    t.Field("_title", &ILRTTestNative::_title);
    t.Field("_count", &ILRTTestNative::_count);
}

// View receives a handed over field through a method named after it, as in _title_Method, and
// math.type records whether a number arrived as integer or float. Sink reacts to two flags set by
// the tests: echo sends one more message from inside ReceiveMessage and is cleared first, so it
// happens once; fail raises an error after the message has been logged.
const char* kScripts = R"(
local Calls = class("HotFix.Calls")
Calls.log = {}
local function note(text) Calls.log[#Calls.log + 1] = text end
function Calls.Boot() note("Boot") end

local View = class("HotFix.View")
function View.AddMonoScript(go) note("AddMonoScript:" .. go.name); local v = View.New(); v.log = {}; return v end
function View:_title_Method(v) note("_title=" .. v) end
function View:_count_Method(v) note("_count=" .. math.type(v) .. ":" .. v) end
function View:InitMMSys(s) note("InitMMSys[" .. s .. "]") end

local Sink = class("HotFix.Sink")
function Sink:ReceiveMessage(msg, id)
  self.log[#self.log + 1] = msg.nInstructions .. ":" .. id
  if self.echo then self.echo = false; GodGame.SendMessage("Evt", "echo", nil, 99, "", 0) end
  if self.fail then error("boom") end
end
return Calls
)";

class ILRTComponentsTest : public ILRTTest {
protected:
    void SetUp() override {
        WriteCode("package", "HotFixProject", "HotFix/Main.lua", kScripts);
        // Load returns the kid passed to the callback, so -1 here means success; without a
        // callback it would be -1000.
        ASSERT_EQ(Load(-1, "HotFixProject"), -1);
    }

    // An inactive object with the component; fields are set, then it is activated.
    template <class T>
    T& Make(const std::string& name, std::map<std::string, Value> fields) {
        SceneObject& go = engine->CreateObject(name);
        go.SetActive(false);
        T& component = go.AddComponent<T>();
        // The map yields the fields sorted by name, so a test cannot depend on the order in which
        // it lists them.
        for (const auto& [field, value] : fields) {
            Outcome set = T::StaticType().Set(&component, field, value);
            EXPECT_TRUE(set.Ok()) << set.error;
        }
        go.SetActive(true);
        return component;
    }

    // The empty last argument reads log from the class itself, not from an instance.
    Value CallsLog() { return setup->GetFieldValue(-1, "HotFix", "Calls", "log", {}); }
    static Value Strings(std::vector<std::string> items) {
        List list;
        for (auto& s : items) list.push_back(Value(s));
        return Value::MakeList(std::move(list));
    }
};

TEST_F(ILRTComponentsTest, PlainModeCallsTheEntryAtWakeOrAtStart) {
    // _callMainMethod and _callByStart keep their defaults here, which gives the call at wake.
    Make<ILRTAssistant>("Awake", {{"_nameSpace", Value("HotFix")}, {"_clazzTypeName", Value("Calls")},
                                  {"_mainMethodName", Value("Boot")}});
    EXPECT_EQ(CallsLog().ToString(), "[Boot]");
    // A start call needs only _callByStart, whatever _callMainMethod says.
    Make<ILRTAssistant>("Start", {{"_nameSpace", Value("HotFix")}, {"_clazzTypeName", Value("Calls")},
                                  {"_mainMethodName", Value("Boot")}, {"_callMainMethod", Value(false)},
                                  {"_callByStart", Value(true)}});
    EXPECT_EQ(CallsLog().ToString(), "[Boot]");
    // The log is unchanged after activation and gains its second "Boot" only once a frame has run.
    Step();
    EXPECT_EQ(CallsLog().ToString(), "[Boot, Boot]");
}

TEST_F(ILRTComponentsTest, ComponentModeBindsHandsOverFieldsAndInitialisesTheBus) {
    SceneObject& go = engine->CreateObject("Hall");
    go.SetActive(false);
    // The native component has to be on the same object before activation, because the assistant
    // looks for it there when it wakes; this is why Make is not used.
    go.AddComponent<ILRTTestNative>();
    auto& assistant = go.AddComponent<ILRTAssistant>();
    for (const auto& [field, value] :
         std::map<std::string, Value>{{"_nameSpace", Value("HotFix")}, {"_clazzTypeName", Value("View")},
                                      {"_isComponentMode", Value(true)}, {"_nativeScriptName", Value("ILRTTestNative")},
                                      {"_fieldNameList", Strings({"_title", "_count"})}, {"_isInitMMSys", Value(true)},
                                      {"_destroyNativeScript", Value(true)}})
        ASSERT_TRUE(ILRTAssistant::StaticType().Set(&assistant, field, value).Ok()) << field;
    go.SetActive(true);

    // The order is fixed: create the script object, hand over the fields in list order, then
    // initialise the bus. The count stays an integer on its way into Lua.
    EXPECT_EQ(CallsLog().ToString(), "[AddMonoScript:Hall, _title=Lobby, _count=integer:3, InitMMSys[]]");
    EXPECT_TRUE(assistant.GetDllIns().IsScriptObject());
    // The native component is gone after one frame; its values were already handed over during
    // activation.
    Step();
    EXPECT_EQ(go.GetComponent<ILRTTestNative>(), nullptr);
}

TEST_F(ILRTComponentsTest, AnUnknownNativeClassStopsBeforeTheBusInitialisation) {
    // The script object is still created, but the failed lookup ends the sequence, so InitMMSys is
    // not reached even though it was asked for.
    Make<ILRTAssistant>("Hall", {{"_nameSpace", Value("HotFix")}, {"_clazzTypeName", Value("View")},
                                 {"_isComponentMode", Value(true)}, {"_nativeScriptName", Value("NoSuchClass")},
                                 {"_isInitMMSys", Value(true)}});
    EXPECT_EQ(CallsLog().ToString(), "[AddMonoScript:Hall]");
}

class ForwarderTest : public ILRTComponentsTest {
protected:
    void SetUp() override {
        // The base loads the code file that defines HotFix.Sink, so it has to run before
        // MakeObject below.
        ILRTComponentsTest::SetUp();
        forwarder = &Make<ILRTMsgForwarder>(
            "Forwarder", {{"_nameSpace", Value("HotFix")}, {"_clazzTypeName", Value("Sink")},
                          {"_clazzNameForMM", Value("Sink")}, {"_eventNameList", Strings({"Evt", "Other"})}});
        sink = Value(LoadChildObj::identicalAppd()->MakeObject("HotFix.Sink"));
        // ReceiveMessage appends to self.log, so the object needs a list of its own before the
        // first replay.
        setup->SetFieldValue(-1, "HotFix", "Sink", "log", Value::MakeList(), sink);
    }
    // The instruction becomes msg.nInstructions and the id the second argument, so Send("Evt",
    // "a", 1) is logged as "a:1".
    static void Send(const std::string& event, const std::string& instruction, int id) {
        GodGame::SendMessage(event, instruction, Value(), id, "", 0);
    }
    std::string SinkLog() { return setup->GetFieldValue(-1, "HotFix", "Sink", "log", sink).ToString(); }

    // The engine owns the component; the pointer is no longer valid once its object has been
    // destroyed.
    ILRTMsgForwarder* forwarder = nullptr;
    Value sink;
};

TEST_F(ForwarderTest, ReplaysStoredDeliveriesInSendingOrderWithTheirIds) {
    // Two event names alternate so that a separate store for each name would show: it would replay
    // a, c, b.
    Send("Evt", "a", 1);
    Send("Other", "b", 2);
    Send("Evt", "c", 3);
    EXPECT_EQ(SinkLog(), "[]");
    forwarder->Forward(sink);
    EXPECT_EQ(SinkLog(), "[a:1, b:2, c:3]");
    // A replayed delivery is removed from the store, so a second call has nothing to pass on.
    forwarder->Forward(sink);
    EXPECT_EQ(SinkLog(), "[a:1, b:2, c:3]");
}

TEST_F(ForwarderTest, ADeliveryDuringTheReplayWaitsForTheNextForward) {
    setup->SetFieldValue(-1, "HotFix", "Sink", "echo", Value(true), sink);
    Send("Evt", "a", 1);
    forwarder->Forward(sink);
    EXPECT_EQ(SinkLog(), "[a:1]");
    // The one left is the echo; "a" was removed although a new delivery arrived during its replay.
    EXPECT_EQ(forwarder->CachedCount(), 1u);
    forwarder->Forward(sink);
    EXPECT_EQ(SinkLog(), "[a:1, echo:99]");
}

TEST_F(ForwarderTest, AFailingReplayKeepsTheDeliveriesAndDestructionUnregisters) {
    setup->SetFieldValue(-1, "HotFix", "Sink", "fail", Value(true), sink);
    Send("Evt", "a", 1);
    // The Lua error passes through Forward to the caller as ScriptError.
    EXPECT_THROW(forwarder->Forward(sink), ScriptError);
    EXPECT_EQ(forwarder->CachedCount(), 1u);

    // Removal is by owner name: a second forwarder under the same name goes deaf too.
    auto& second = Make<ILRTMsgForwarder>("Second", {{"_clazzNameForMM", Value("Sink")},
                                                     {"_eventNameList", Strings({"Evt"})}});
    engine->Destroy(&forwarder->GetSceneObject());
    // The unregistering is checked after a frame has carried out the destruction.
    Step();
    Send("Evt", "b", 2);
    EXPECT_EQ(second.CachedCount(), 0u);
}

}  // namespace

}  // namespace cs::test
