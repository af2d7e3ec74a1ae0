/*
 * Pins down how the static message bus delivers, queues and drops messages, plus the small
 * registration and id types around it. A send goes straight to the event's shell listeners;
 * without any, a message with retries left waits in a queue that CheckUntreatedMsgFunc walks,
 * delivering what has found a listener and counting down the rest. Sub-game listeners live in
 * tables of their own per kid, with -1 as the shell's key, and their messages skip the queue. The
 * tests observe this through two ordered lists, the handler calls and the logged warnings, so the
 * order of the entries matters as much as their text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <stdexcept>

#include "core/MM.h"
#include "core/MMIDCreator.h"
#include "support/EngineFixture.h"

namespace cs::test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A fresh bus per test, with the warnings it logs.
class MMTest : public EngineTest {
protected:
    // The reset comes before the listener is added, so the warnings start with the test's own. Log
    // lines of other types are left out, which lets tests compare the whole list.
    MMTest() {
        MM::ResetForTests();
        _logListener = Log::AddListener([this](const std::string& message, const std::string&, LogType type) {
            if (type == LogType::Warning) warnings.push_back(message);
        });
    }
    // The listener captures this fixture and must go before the fixture does. The reset then drops
    // handlers that capture the fixture or locals of a finished test body.
    ~MMTest() override {
        Log::RemoveListener(_logListener);
        MM::ResetForTests();
    }

    // The instruction comes first here because nearly every test needs it, while Creator takes the
    // value first; the arguments are reordered in between.
    static std::shared_ptr<MMMsgObj> Msg(std::string instruction, Value value = {}, std::string type = "") {
        return MMMsgObj::Creator(std::move(value), std::move(instruction), std::move(type));
    }

    // A handler that writes "tag:instruction:id" into `calls`.
    MMAction Recorder(std::string tag) {
        // The tag is captured by value, so the handler can outlive this call. With tag "a",
        // instruction "PopWinTipPopWin" and id 7 the entry reads "a:PopWinTipPopWin:7".
        return [this, tag](std::shared_ptr<MMMsgObj> msg, int id) {
            calls.push_back(tag + ":" + msg->nInstructions + ":" + std::to_string(id));
        };
    }

    // Any shell registration: from then on queued messages count their retries down.
    static void OpenShell() {
        // No test sends the Anchor event, so this handler adds nothing to the recorded calls.
        MM::RegEvent(
            "Anchor", "Anchor", [](std::shared_ptr<MMMsgObj>, int) {}, 0);
    }

    static void Poll(int times = 1) {
        for (int i = 0; i < times; ++i) MM::CheckUntreatedMsgFunc();
    }

    // Both lists grow through the whole test; a test clears them between phases so that the next
    // comparison covers only the new entries.
    std::vector<std::string> calls;
    std::vector<std::string> warnings;

private:
    int _logListener = 0;
};

TEST_F(MMTest, DeliversInRegistrationOrderUntilTheLastListenerGoes) {
    MM::RegEvent("A", "PopWin", Recorder("a"), 0);
    MM::RegEvent("B", "PopWin", Recorder("b"), 0);
    MM::RegEvent("A", "PopWin", Recorder("a2"), 0);  // no duplicate check: called twice per message
    std::shared_ptr<MMMsgObj> received;
    MM::RegEvent(
        "C", "PopWin", [&](std::shared_ptr<MMMsgObj> msg, int) { received = msg; }, 0);

    // The id 7 is handed to the handlers unchanged. The last argument, 10, is the retry count and
    // plays no part while the event has listeners.
    auto sent = Msg("PopWinTipPopWin");
    MM::SendMsg("PopWin", sent, 7, 10);
    EXPECT_THAT(calls, ElementsAre("a:PopWinTipPopWin:7", "b:PopWinTipPopWin:7", "a2:PopWinTipPopWin:7"));
    EXPECT_EQ(received, sent) << "handlers get the sender's payload itself";

    MM::SendMsg("PopWin", nullptr, 0, 10);
    ASSERT_NE(received, nullptr) << "an absent payload arrives as the empty one";
    EXPECT_EQ(received->nInstructions, "");
    EXPECT_EQ(received->nType, "");
    EXPECT_TRUE(received->nValue.IsNil());

    calls.clear();
    MM::RemoveEvent("A");
    MM::RemoveEvent("C");
    MM::SendMsg("PopWin", Msg("x"), 0, 10);
    EXPECT_THAT(calls, ElementsAre("b:x:0")) << "both registrations of A are gone";
    EXPECT_THAT(warnings, IsEmpty());

    // B was the last listener, so the same send now takes the queuing path: the calls stay as they
    // were and a warning appears.
    MM::RemoveEvent("B");
    MM::SendMsg("PopWin", Msg("x"), 0, 10);
    EXPECT_THAT(calls, ElementsAre("b:x:0"));
    EXPECT_THAT(warnings, ElementsAre("没有发现PopWin事件的注册信息 进入10次轮询规则"))
        << "the event name left the table with its last listener";
}

// The message id is 0 in every send, so a registration's own id can only show through its tag:
// "Own1" is owner Own with id 1. Each case lists the registrations that must still answer, those
// of E1 first and then those of E2.
TEST_F(MMTest, RemovalVariantsMatchOwnerIdAndEvent) {
    struct Case {
        const char* what;
        std::function<void()> remove;
        std::vector<std::string> left;
    } cases[] = {
        {"owner", [] { MM::RemoveEvent("Own"); }, {"Other1:E1:0"}},
        {"owner and event", [] { MM::RemoveEvent("Own", std::string("E1")); }, {"Other1:E1:0", "Own1:E2:0"}},
        {"owner and id", [] { MM::RemoveEvent("Own", 1); }, {"Own0:E1:0", "Other1:E1:0"}},
        {"owner, id and event",
         [] { MM::RemoveEvent("Own", 1, "E2"); },
         {"Own0:E1:0", "Own1:E1:0", "Other1:E1:0"}},
        {"sub-game removal under the shell key", [] { MM::SubGameRemoveEvent(-1, "Own"); }, {"Other1:E1:0"}},
        {"owner names are case-sensitive",
         [] { MM::RemoveEvent("own"); },
         {"Own0:E1:0", "Own1:E1:0", "Other1:E1:0", "Own1:E2:0"}},
        {"another kid's removal leaves the shell alone",
         [] { MM::SubGameRemoveEvent(3, "Own"); },
         {"Own0:E1:0", "Own1:E1:0", "Other1:E1:0", "Own1:E2:0"}},
    };
    // Example for owner and id: removing Own with id 1 takes the second and the fourth
    // registration, across both events, and leaves Own0 and Other1 on E1.
    for (const Case& c : cases) {
        MM::ResetForTests();
        calls.clear();
        MM::RegEvent("Own", "E1", Recorder("Own0"), 0);
        MM::RegEvent("Own", "E1", Recorder("Own1"), 1);
        MM::RegEvent("Other", "E1", Recorder("Other1"), 1);
        MM::RegEvent("Own", "E2", Recorder("Own1"), 1);
        c.remove();
        // A retry count of 0 keeps an event that lost all its listeners from being queued, as E2
        // does when the whole owner is removed.
        MM::SendMsg("E1", Msg("E1"), 0, 0);
        MM::SendMsg("E2", Msg("E2"), 0, 0);
        EXPECT_EQ(calls, c.left) << c.what;
    }
}

TEST_F(MMTest, UnheardMessageIsDroppedOnTheEleventhPoll) {
    OpenShell();
    MM::SendMsg("Nobody", Msg("n", Value(1), "tag"), 0, 10);
    MM::SendMsg("NoPayload", nullptr, 0, 10);
    EXPECT_THAT(warnings, ElementsAre("没有发现Nobody事件的注册信息 进入10次轮询规则",
                                      "没有发现NoPayload事件的注册信息 进入10次轮询规则"));
    warnings.clear();

    // Ten retries last for ten silent polls. The eleventh finds none left, drops both entries in
    // queue order and logs the type, which is empty for the message without a payload.
    Poll(10);
    EXPECT_THAT(warnings, IsEmpty());
    Poll();
    EXPECT_THAT(warnings, ElementsAre("MM 重新尝试次数使用完成 移除事件: Nobody Type: tag",
                                      "MM 重新尝试次数使用完成 移除事件: NoPayload Type: "));

    MM::RegEvent("Late", "Nobody", Recorder("late"), 0);
    Poll();
    EXPECT_THAT(calls, IsEmpty()) << "the dropped message is gone";
}

TEST_F(MMTest, ListenerRegisteringBeforeTheLastPollGetsTheMessageOnTheNextPoll) {
    OpenShell();
    MM::SendMsg("Late", Msg("LateHello", Value(5)), 42, 10);
    // After ten polls the retries are used up but the entry is still queued. The next poll looks
    // for a listener before it drops anything, so a registration made now is just in time.
    Poll(10);
    Value value;
    MM::RegEvent(
        "L", "Late",
        [&](std::shared_ptr<MMMsgObj> msg, int id) {
            calls.push_back(msg->nInstructions + ":" + std::to_string(id));
            value = msg->nValue;
        },
        0);
    Poll();
    EXPECT_THAT(calls, ElementsAre("LateHello:42"));
    EXPECT_EQ(value, Value(5));
    Poll(20);
    EXPECT_EQ(calls.size(), 1u) << "a delivered entry leaves the queue";
    EXPECT_EQ(warnings.size(), 1u) << "only the queuing warning";
}

TEST_F(MMTest, QueuedDuplicatesKeepOnlyTheNewest) {
    OpenShell();
    // A duplicate has the same event and the same instruction. The third send removes i1 with
    // value 1 and appends i1 with value 3, so the queue holds i2=2 and then i1=3.
    MM::SendMsg("E", Msg("i1", Value(1)), 0, 10);
    MM::SendMsg("E", Msg("i2", Value(2)), 0, 10);
    MM::SendMsg("E", Msg("i1", Value(3)), 0, 10);
    MM::SendMsg("F", Msg("f"), 0, 10);
    MM::SendMsg("F", nullptr, 0, 10);  // no payload: any queued message of the event is a duplicate
    MM::SendMsg("G", Msg("g"), 0, 10);
    MM::SendMsg("G", Msg("g"), 0, 0);  // not queued, but still drops the older copy
    // The removal of the old copy is logged before the queuing of the new one. The second send of
    // G has only the removal line, since its retry count of 0 leaves nothing to queue.
    EXPECT_THAT(
        warnings,
        ElementsAre("没有发现E事件的注册信息 进入10次轮询规则", "没有发现E事件的注册信息 进入10次轮询规则",
                    "发现重复事件E, nInstructions: i1并已经删除", "没有发现E事件的注册信息 进入10次轮询规则",
                    "没有发现F事件的注册信息 进入10次轮询规则", "发现重复事件F, 并已经删除",
                    "没有发现F事件的注册信息 进入10次轮询规则", "没有发现G事件的注册信息 进入10次轮询规则",
                    "发现重复事件G, nInstructions: g并已经删除"));

    // Registering does not deliver what is queued; that waits for the poll, so the order of these
    // registrations does not decide the order of the calls.
    for (const char* event : {"E", "F", "G"}) {
        MM::RegEvent(
            "L", event,
            [this](std::shared_ptr<MMMsgObj> msg, int) {
                calls.push_back(msg->nInstructions + "=" + msg->nValue.ToString());
            },
            0);
    }
    Poll();
    // The bare "=" is the F message without a payload: its instruction and its value both print as
    // empty text. G has no entry because its second send left the queue empty.
    EXPECT_THAT(calls, ElementsAre("i2=2", "i1=3", "=")) << "queue order, newest copy of each";
}

TEST_F(MMTest, DirectDeliveryDropsTheQueuedCopy) {
    OpenShell();
    // The three messages are queued before their listeners exist. Nothing is delivered until the
    // sends and the poll further down.
    MM::SendMsg("E", Msg("i"), 0, 10);
    MM::SendMsg("E", Msg("other"), 0, 10);
    MM::SendMsg("Q", nullptr, 0, 10);
    MM::RegEvent("L", "E", Recorder("e"), 0);
    MM::RegEvent("L", "Q", Recorder("q"), 0);
    warnings.clear();

    // Ids 1 and 2 mark the direct deliveries; the queued copies carry 0 and would show up as such
    // if they were delivered too.
    MM::SendMsg("E", Msg("i"), 1, 10);
    // An absent payload is replaced by the empty one before the duplicate check.
    MM::SendMsg("Q", nullptr, 2, 10);
    // The Q line names an empty instruction, unlike the line logged when a message without a
    // payload is sent to an event nobody listens to, which leaves the instruction part out.
    EXPECT_THAT(warnings, ElementsAre("发现重复事件E, nInstructions: i并已经删除",
                                      "发现重复事件Q, nInstructions: 并已经删除"));
    Poll();
    EXPECT_THAT(calls, ElementsAre("e:i:1", "q::2", "e:other:0")) << "only the other instruction was left";
}

TEST_F(MMTest, QueuedMessagesWaitWithoutSpendingRetriesUntilTheShellRegisters) {
    // With a single retry the message would be gone after two counted polls, so surviving sixty
    // shows that none of them was counted.
    MM::SendMsg("W", Msg("w"), 0, 1);
    Poll(30);
    // The listener sits in the table of kid 5. A shell message does not look there, so this
    // handler is not called although the event name matches.
    MM::SubGameRegEvent(5, "Game", "W", Recorder("game"), 0);
    Poll(30);
    EXPECT_EQ(warnings.size(), 1u) << "a sub-game registration does not start the countdown";

    // The shell's table, once made, stays even when emptied again.
    OpenShell();
    MM::RemoveEvent("Anchor");
    // The first counted poll spends the one retry, and the second drops the message with its
    // warning.
    Poll();
    EXPECT_EQ(warnings.size(), 1u);
    Poll();
    EXPECT_EQ(warnings.back(), "MM 重新尝试次数使用完成 移除事件: W Type: ");
    EXPECT_THAT(calls, IsEmpty());
}

TEST_F(MMTest, FailingHandlerEndsTheDeliveryAndReachesTheSender) {
    bool failing = true;
    MM::RegEvent("A", "E", Recorder("a"), 0);
    MM::RegEvent(
        "B", "E",
        [&](std::shared_ptr<MMMsgObj>, int) {
            if (failing) throw std::runtime_error("boom");
        },
        0);
    MM::RegEvent("C", "E", Recorder("c"), 0);
    // The exception passes through SendMsg unchanged. A ran before B threw, and C, registered
    // after B, is not reached.
    EXPECT_THROW(MM::SendMsg("E", Msg("direct"), 0, 10), std::runtime_error);
    EXPECT_THAT(calls, ElementsAre("a:direct:0")) << "later handlers are not called";

    // In a poll the failure ends the poll; the entry stays queued and is tried again.
    MM::ResetForTests();
    calls.clear();
    OpenShell();
    // The retry count of 1 is lower than the five failing polls below, so an attempt that throws
    // must not use up a retry; otherwise the entry would be dropped before the handler recovers.
    MM::SendMsg("E", Msg("queued"), 0, 1);
    // This entry stands behind the failing one. It has a listener too, yet it is not reached while
    // the exception ends each poll early.
    MM::SendMsg("Later", Msg("after"), 0, 1);
    MM::RegEvent(
        "B", "E",
        [&](std::shared_ptr<MMMsgObj>, int) {
            if (failing) throw std::runtime_error("boom");
            calls.push_back("e");
        },
        0);
    MM::RegEvent("Later", "Later", Recorder("later"), 0);
    for (int i = 0; i < 5; ++i) EXPECT_THROW(Poll(), std::runtime_error);
    EXPECT_THAT(calls, IsEmpty());
    failing = false;
    // With the handler working, one poll delivers both entries in queue order and removes them, so
    // the poll after it adds no call.
    Poll();
    EXPECT_THAT(calls, ElementsAre("e", "later:after:0"));
    Poll();
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(MMTest, HandlersMaySendRegisterAndRemoveDuringADelivery) {
    // The flag limits Adder to one registration. Without it each send of E would add another Late
    // listener and lengthen the next delivery.
    bool added = false;
    MM::RegEvent(
        "Self", "E",
        [this](std::shared_ptr<MMMsgObj>, int) {
            calls.push_back("self");
            MM::RemoveEvent("Self");
        },
        0);
    MM::RegEvent(
        "Adder", "E",
        [&](std::shared_ptr<MMMsgObj>, int) {
            calls.push_back("adder");
            if (!added) MM::RegEvent("Late", "E", Recorder("late"), 0);
            added = true;
        },
        0);
    MM::RegEvent(
        "Sender", "E",
        [this](std::shared_ptr<MMMsgObj>, int) {
            // A nested send is delivered before it returns, which puts "inner" ahead of "sender"
            // in the list.
            MM::SendMsg("Inner", Msg("in"), 0, 10);
            calls.push_back("sender");
        },
        0);
    MM::RegEvent("InnerL", "Inner", Recorder("inner"), 0);

    MM::SendMsg("E", nullptr, 0, 10);
    EXPECT_THAT(calls, ElementsAre("self", "adder", "inner:in:0", "sender"))
        << "the delivery goes to exactly the listeners it started with";
    calls.clear();
    MM::SendMsg("E", nullptr, 0, 10);
    // Self has removed itself, and Late, added during the first delivery, now answers last because
    // it registered last.
    EXPECT_THAT(calls, ElementsAre("adder", "inner:in:0", "sender", "late::0"));
    EXPECT_THAT(warnings, IsEmpty());
}

TEST_F(MMTest, HandlerMayReplaceTheActionOfItsOwnRegistration) {
    // The record starts with an empty action because its handler needs the address of the finished
    // record.
    auto info = std::make_shared<MegRegInfo>("Own", "E", MMAction(), 0);
    auto tag = std::make_shared<std::string>("first");
    // The record is captured as a raw pointer: a shared_ptr held inside the record's own action
    // would form a cycle and keep the record alive forever.
    info->action = [this, record = info.get(), tag](std::shared_ptr<MMMsgObj>, int) {
        record->action = Recorder("second");  // drops the record's copy of this very handler
        calls.push_back(*tag);                // its captures are still alive
    };
    // InsertRoot puts a ready-made record under the shell key -1, so both sends read the action
    // from this very object and the second one finds the replacement.
    MM::InsertRoot(-1, "E", info);
    MM::SendMsg("E", nullptr, 0, 0);
    MM::SendMsg("E", nullptr, 0, 0);
    EXPECT_THAT(calls, ElementsAre("first", "second::0"));
}

TEST_F(MMTest, PollWorksOnACopyOfTheQueue) {
    OpenShell();
    // A is queued ahead of B, so the poll runs LA first even though LB registered earlier. LA's
    // handler then changes the queue while the poll is still working through its copy.
    MM::SendMsg("A", Msg("a"), 0, 10);
    MM::SendMsg("B", Msg("b"), 0, 10);
    MM::RegEvent("LB", "B", Recorder("b"), 0);
    MM::RegEvent(
        "LA", "A",
        [this](std::shared_ptr<MMMsgObj>, int) {
            calls.push_back("a");
            MM::SendMsg("B", Msg("b"), 9, 10);  // delivered now; the queued B is superseded
            MM::SendMsg("C", Msg("c"), 0, 10);  // queued: waits for the next poll
        },
        0);
    warnings.clear();

    Poll();
    // The id 9 identifies the direct send. The queued B carried 0, so a second delivery would add
    // "b:b:0".
    EXPECT_THAT(calls, ElementsAre("a", "b:b:9")) << "the superseded entry is not delivered again";
    EXPECT_THAT(warnings, ElementsAre("发现重复事件B, nInstructions: b并已经删除",
                                      "没有发现C事件的注册信息 进入10次轮询规则"));
    warnings.clear();
    // C keeps its full ten retries after the poll that queued it: ten silent polls, then the drop.
    // Had that first poll counted, the drop would come one poll sooner.
    Poll(10);
    EXPECT_THAT(warnings, IsEmpty()) << "C spent no retry in the poll that queued it";
    Poll();
    EXPECT_THAT(warnings, ElementsAre("MM 重新尝试次数使用完成 移除事件: C Type: "));
}

TEST_F(MMTest, SubGameDeliveryGoesToTheKidThenToTheShell) {
    MM::RegEvent("Shell", "E", Recorder("shell"), 0);
    MM::SubGameRegEvent(7, "Game", "E", Recorder("kid1"), 0);
    MM::SubGameRegEvent(7, "Game", "E", Recorder("kid2"), 0);
    MM::RegEvent("Shell", "F", Recorder("shellF"), 0);

    // The kid's listeners answer in registration order, and the shell's listeners to the same
    // event follow with the same id.
    MM::SubGameSendEventsMeesage(7, "E", Msg("m"), 3, 10);
    EXPECT_THAT(calls, ElementsAre("kid1:m:3", "kid2:m:3", "shell:m:3"));
    calls.clear();

    MM::SubGameSendEventsMeesage(7, "F", Msg("m"), 0, 10);
    MM::SubGameSendEventsMeesage(9, "E", Msg("m"), 0, 10);
    EXPECT_THAT(calls, IsEmpty()) << "a kid without the event reaches nobody, not even the shell";
    // The two warnings tell the failures apart: kid 7 is known but has no F, while kid 9 has no
    // table at all. Neither mentions polling, since nothing is queued.
    EXPECT_THAT(warnings, ElementsAre("没有发现F事件的注册信息", "没有发现KID: 9事件的注册信息"));
    Poll(20);
    EXPECT_THAT(calls, IsEmpty()) << "sub-game messages are never queued";

    MM::SubGameSendEventsMeesage(-1, "E", nullptr, 0, 10);
    EXPECT_THAT(calls, ElementsAre("shell::0")) << "the shell key reaches the shell once";
    calls.clear();

    warnings.clear();
    // Kid 7 loses both its listeners but keeps its table, so the warning names the event and not
    // the kid. The shell still listens to E and is not called either.
    MM::SubGameRemoveEvent(7, "Game");
    MM::SubGameSendEventsMeesage(7, "E", Msg("m"), 0, 10);
    EXPECT_THAT(calls, IsEmpty());
    EXPECT_THAT(warnings, ElementsAre("没有发现E事件的注册信息")) << "the kid's map stays";
}

TEST_F(MMTest, SubGameHandlersChangingTheirListAffectTheNextMessage) {
    // First removes Second and adds Third in the middle of a delivery. That delivery still runs
    // with the list it began with, so Second answers once more and Third has to wait for the next
    // message.
    bool added = false;
    MM::SubGameRegEvent(
        7, "First", "E",
        [&](std::shared_ptr<MMMsgObj>, int) {
            calls.push_back("first");
            MM::SubGameRemoveEvent(7, "Second");
            if (!added) MM::SubGameRegEvent(7, "Third", "E", Recorder("third"), 0);
            added = true;
        },
        0);
    MM::SubGameRegEvent(7, "Second", "E", Recorder("second"), 0);
    MM::SubGameSendEventsMeesage(7, "E", Msg("m"), 0, 0);
    EXPECT_THAT(calls, ElementsAre("first", "second:m:0"));
    calls.clear();
    MM::SubGameSendEventsMeesage(7, "E", Msg("m"), 0, 0);
    EXPECT_THAT(calls, ElementsAre("first", "third:m:0"));
}

TEST_F(MMTest, ScriptsReachTheBusThroughTheRegistry) {
    const TypeInfo* mm = TypeRegistry::Instance().Find("MM");
    ASSERT_NE(mm, nullptr);
    // A script function receives the bus arguments as values: the message object first, then the
    // id. The instruction "fail" makes it throw before it records anything.
    Value handler = Value::FromFunction([this](std::span<const Value> args) {
        auto* msg = dynamic_cast<MMMsgObj*>(args[0].AsObject());
        if (msg->nInstructions == "fail") throw std::runtime_error("script error");
        calls.push_back("script:" + msg->nInstructions + ":" + args[1].ToString());
        return Value();
    });
    // The arguments follow RegEvent's own order: owner, event, handler, id.
    Value reg[] = {Value("Script"), Value("PopWin"), handler, Value(0)};
    ASSERT_TRUE(mm->Invoke(nullptr, "RegEvent", reg).Ok());

    Value creatorArgs[] = {Value(1), Value("PopWinTipPopWin"), Value("")};
    Outcome payload = MMMsgObj::StaticType().Invoke(nullptr, "Creator", creatorArgs);
    ASSERT_TRUE(payload.Ok()) << payload.error;
    Value send[] = {Value("PopWin"), payload.value, Value(5), Value(10)};
    ASSERT_TRUE(mm->Invoke(nullptr, "SendMsg", send).Ok());
    EXPECT_THAT(calls, ElementsAre("script:PopWinTipPopWin:5"));

    Value fail[] = {Value("PopWin"), Value(Msg("fail")), Value(0), Value(10)};
    EXPECT_THROW(mm->Invoke(nullptr, "SendMsg", fail), std::runtime_error)
        << "a script error reaches the sender";

    // The kind of the second argument selects the removal: text matches an event, a number matches
    // an id. A boolean is neither, and the error names the argument.
    Value wrongKind[] = {Value("Script"), Value(true)};
    EXPECT_THAT(mm->Invoke(nullptr, "RemoveEvent", wrongKind).error, ::testing::HasSubstr("argument 2"));
    Value byEvent[] = {Value("Script"), Value("Other")};
    Value byId[] = {Value("Script"), Value(1)};
    Value byOwnId[] = {Value("Script"), Value(0)};
    ASSERT_TRUE(mm->Invoke(nullptr, "RemoveEvent", byEvent).Ok());
    ASSERT_TRUE(mm->Invoke(nullptr, "RemoveEvent", byId).Ok());
    // This send is the second recorded call, which shows that the handler survived the removals by
    // a foreign event and a foreign id.
    ASSERT_TRUE(mm->Invoke(nullptr, "SendMsg", send).Ok());
    EXPECT_EQ(calls.size(), 2u) << "neither removal matched";
    ASSERT_TRUE(mm->Invoke(nullptr, "RemoveEvent", byOwnId).Ok());
    // The matching removal took the last listener, so this message is queued with its ten retries.
    // That gives the single warning checked below and leaves an entry for the poll at the end.
    ASSERT_TRUE(mm->Invoke(nullptr, "SendMsg", send).Ok());
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_THAT(warnings, ElementsAre("没有发现PopWin事件的注册信息 进入10次轮询规则"));

    // A record built by a script, its handler set through the registry.
    auto info = std::make_shared<MegRegInfo>();
    ASSERT_TRUE(MegRegInfo::StaticType().Set(info.get(), "action", handler).Ok());
    // The key -1 places the record in the shell's table, where the poll looks for listeners of the
    // queued message.
    Value insert[] = {Value(-1), Value("PopWin"), Value(info)};
    ASSERT_TRUE(mm->Invoke(nullptr, "InsertRoot", insert).Ok());
    ASSERT_TRUE(mm->Invoke(nullptr, "CheckUntreatedMsgFunc", {}).Ok());
    EXPECT_EQ(calls.back(), "script:PopWinTipPopWin:5") << "the queued message reached the inserted record";
}

TEST(MegRegInfoTest, ActionNameComesFromTheHandler) {
    auto noop = [](std::shared_ptr<MMMsgObj>, int) {};
    EXPECT_EQ(MegRegInfo("Owner", "E", MMAction(noop), 0).actionName, "function");
    EXPECT_EQ(MegRegInfo("Owner", "E", MMAction("OnPopWin", noop), 0).actionName, "OnPopWin");
    // This record starts without a handler. The conversion writes a script function into its
    // action, which then counts as set and bears the generic name.
    MegRegInfo fromScript("Owner", "E", MMAction(), 3);
    std::string error;
    ASSERT_TRUE(ValueConv<MMAction>::From(Value::FromFunction([](std::span<const Value>) { return Value(); }),
                                          fromScript.action, error));
    EXPECT_EQ(fromScript.action.Name(), "function");
    EXPECT_TRUE(static_cast<bool>(fromScript.action));
}

TEST(MMIDCreatorTest, IdsWrapOneBelowTheLargestInt) {
    // The first id handed out equals the start value. From 2147483644 the ids are 2147483644 and
    // 2147483645, then 0, so 2147483646 is not given out.
    struct Case {
        int start;
        std::vector<int> ids;
    } cases[] = {
        {2147483644, {2147483644, 2147483645, 0, 1}},
        {INT_MAX, {0, 1}},  // a value a script set past the wrap point restarts too
        {0, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        // The counter is static and shared by the process, so each case sets it, and it is put
        // back to 0 at the end for other tests.
        MMIDCreator::golbalID = c.start;
        std::vector<int> ids;
        for (size_t i = 0; i < c.ids.size(); ++i) ids.push_back(MMIDCreator::CreatorMMID());
        EXPECT_EQ(ids, c.ids) << "from " << c.start;
    }
    MMIDCreator::golbalID = 0;
}

}  // namespace cs::test
