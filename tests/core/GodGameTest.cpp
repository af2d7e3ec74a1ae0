/*
 * Runs the GodGame root behaviour in a test engine whose clock moves only by Step, and checks its
 * start-up, the retry of unheard messages, the network watch, panel copies, the install referral
 * and HTTP retries. The fixture replaces the device's reachability with a chosen value and
 * collects warnings and popup messages as the visible trace of what the root did. Times are
 * counted in frames: 0.1 s by default, 0.25 s for the network tests. GodGame and the bus are
 * static state, so both are reset before and after a test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "core/GodGame.h"
#include "core/MM.h"
#include "core/MMMsgObj.h"
#include "engine/Device.h"
#include "engine/HttpRequest.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "platform/InstallReferralClient.h"
#include "schedule/DelayMainThread.h"
#include "schedule/TimeInvokeMgr.h"
#include "session/DataCenter.h"
#include "support/EngineFixture.h"
#include "support/ListenThread.h"

namespace cs::test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class GodGameTest : public EngineTest {
protected:
    // The override keeps the result independent of the network of the machine running the tests; a
    // test that needs an outage changes it afterwards.
    GodGameTest() {
        GodGame::ResetForTests();
        MM::ResetForTests();
        Device::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
        logId = Log::AddListener([this](const std::string& m, const std::string&, LogType t) {
            if (t == LogType::Warning) warnings.push_back(m);
        });
    }
    // The log listener captures this, so it has to go before the members and the base fixture are
    // destroyed.
    ~GodGameTest() override {
        Log::RemoveListener(logId);
        Device::SetReachabilityOverride(std::nullopt);
        GodGame::ResetForTests();
        MM::ResetForTests();
    }

    // Builds the root while its object is inactive, so the behaviour wakes at SetActive(true) with
    // its fields already in place.
    GodGame& MakeRoot(std::function<void(GodGame&)> configure = nullptr) {
        SceneObject& o = engine->CreateObject("GodGame");
        o.SetActive(false);  // set the fields first, as a scene file does
        GodGame& g = o.AddComponent<GodGame>();
        // Set before configure runs, so that a test can choose another interval, as
        // ReachabilityIsReadOnceAnInterval does.
        g._reachabilityInterval = 0;  // every frame reads the (overridden) reachability
        if (configure) configure(g);
        o.SetActive(true);
        return g;
    }

    // Listens to the popup area like the popup manager does.
    void ListenPopWin() {
        MM::RegEvent(
            "Test", "PopWin",
            [this](std::shared_ptr<MMMsgObj> m, int) { popWin.push_back(m->nInstructions); }, 0);
    }

    // Warning texts in the order logged. Tests that compare the whole list must first clear what
    // start-up wrote.
    std::vector<std::string> warnings;
    std::vector<std::string> popWin;
    int logId = 0;
};

TEST_F(GodGameTest, FirstRootWinsAndSelectsTheServer) {
    GodGame& first = MakeRoot([](GodGame& g) {
        g._version = "1.2.3";
        g._port = 9001;
        g._frameReset = 30;
        g.ServerIPToggleLocal = false;
        g.ServerIPToggleTest = true;
        // Test and release are both on. The order is local, test, release, so the test address is
        // the one expected.
        g.ServerIPToggleRelease = true;
        g._testServerAddress = "10.9.8.7";
    });
    EXPECT_EQ(GodGame::Ins(), &first);
    EXPECT_TRUE(GodGame::IsInit());
    EXPECT_TRUE(GodGame::IMEStatus);
    EXPECT_EQ(engine->GetTime().targetFrameRate, 30);
    EXPECT_EQ(first._linkAddress, "10.9.8.7") << "the first set toggle in order wins";
    EXPECT_EQ(DataCenter::GetIns()->ServerIP, "10.9.8.7");
    EXPECT_EQ(DataCenter::GetIns()->ServerPort, 9001);
    EXPECT_EQ(DataCenter::GetIns()->Version, "1.2.3");

    GodGame& second = MakeRoot([](GodGame& g) {
        g._frameReset = 10;
        g._version = "9.9.9";
    });
    // The second root marks itself for destruction while waking, but the object lives until the
    // frame ends. The handle is taken now because the plain reference must not be used after Step.
    EXPECT_TRUE(second.IsDestroying());
    Handle<GodGame> secondHandle(&second);
    Step();
    EXPECT_EQ(GodGame::Ins(), &first) << "a later root object removes its own root behaviour";
    EXPECT_FALSE(secondHandle);
    // The second root's 10 and 9.9.9 must not have reached the engine or DataCenter, so it has to
    // give up before applying its fields.
    EXPECT_EQ(engine->GetTime().targetFrameRate, 30);
    EXPECT_EQ(DataCenter::GetIns()->Version, "1.2.3");
}

TEST_F(GodGameTest, UnheardMessageIsDroppedOnTheEleventhPoll) {
    MakeRoot();
    MM::RegEvent(
        "Test", "Other", [](std::shared_ptr<MMMsgObj>, int) {}, 0);  // the bus has a shell registration
    GodGame::SendMessage("Nobody", "NobodyHello", Value(1), 0, "", 10);
    // 0.1 s frames: polls at 0.5, 1.0, ... The 11th poll (5.5 s) drops it.
    Step(54);
    // 54 frames are 5.4 s, one frame before the 11th poll. The text searched for says that the
    // retries are used up.
    EXPECT_THAT(warnings, ::testing::Not(::testing::Contains(HasSubstr("重新尝试次数使用完成"))));
    Step(1);
    EXPECT_THAT(warnings, ::testing::Contains("MM 重新尝试次数使用完成 移除事件: Nobody Type: "));
}

TEST_F(GodGameTest, ListenerRegisteringBeforeTheLastPollGetsTheMessage) {
    MakeRoot();
    MM::RegEvent(
        "Test", "Other", [](std::shared_ptr<MMMsgObj>, int) {}, 0);
    GodGame::SendMessage("Late", "LateHello", Value(7), 0, "", 10);
    // 4.0 s is the 8th poll, still within the limit. The listener registers right after it, so 4
    // more frames (4.4 s) bring nothing and the 5th reaches the 9th poll at 4.5 s.
    Step(40);
    std::vector<Value> got;
    MM::RegEvent(
        "Test", "Late", [&](std::shared_ptr<MMMsgObj> m, int) { got.push_back(m->nValue); }, 0);
    Step(4);
    EXPECT_TRUE(got.empty()) << "delivery waits for the next poll";
    Step(1);
    EXPECT_THAT(got, ElementsAre(Value(7)));
    GodGame::Ins()->StopUntreatedMsg();
    GodGame::SendMessage("Nobody", "NobodyHello", Value(), 0, "", 10);
    // 10 s is well past the 5.5 s at which a running poll would have dropped the message with a
    // warning.
    Step(100);
    EXPECT_THAT(warnings, ::testing::Not(::testing::Contains(HasSubstr("重新尝试次数使用完成"))))
        << "the poll stopped";
}

// Frames of 0.25 s keep the outage arithmetic exact in single precision.
class ReachabilityTest : public GodGameTest {
protected:
    // Adds the two schedulers whose work the watch drops, with the template that the timer manager
    // needs for its invocations. One frame lets the root start, and its warnings are then cleared
    // so that tests can compare exact lists. popWin is not cleared, so those comparisons also show
    // that start-up closes no popup.
    ReachabilityTest() {
        SceneObject& host = engine->CreateObject("Dispatch");
        host.AddComponent<DelayMainThread>();
        SceneObject& tpl = engine->CreateObject("InvokeTemplate");
        tpl.SetActive(false);
        tpl.AddComponent<InvokeObjScript>();
        TimeInvokeMgr& timers = host.AddComponent<TimeInvokeMgr>();
        EXPECT_TRUE(TimeInvokeMgr::StaticType().Set(&timers, "_invokePrefab", Value(&tpl)).Ok());
        root = &MakeRoot();
        ListenPopWin();
        Frames(1);
        warnings.clear();
    }

    void Frames(int n) { Step(n, 0.25); }
    void Net(NetworkReachability r) { Device::SetReachabilityOverride(r); }
    // Schedules work that the watch may drop: a delayed action and a timed invocation.
    void Pending() {
        // The delay of 1000 outlasts the few seconds a test simulates, so an empty scheduler means
        // the work was dropped and not that it ran.
        DelayMainThread::GetIns()->Add(
            1000, [](const Value&) {}, Value());
        TimeInvokeMgr::ins()->StartInvoke(
            Value(1), "t", 1000, 0, [](ListPtr) {}, nullptr);
        Frames(1);
        // Exactly one action is expected, so Pending may be called again only after the earlier
        // work was dropped. A failed ASSERT here leaves just this helper, not the test. The frame
        // above also adds 0.25 s to a running outage.
        ASSERT_EQ(DelayMainThread::GetIns()->ActiveCount(), 1u);
        ASSERT_FALSE(TimeInvokeMgr::ins()->GetRoot().empty());
    }
    // True only when both schedulers are empty.
    bool Dropped() const {
        return DelayMainThread::GetIns()->ActiveCount() == 0 && TimeInvokeMgr::ins()->GetRoot().empty();
    }

    GodGame* root = nullptr;
};

// The return is seen on the 9th frame, at 2.25 s and so below the 3 s limit. The warnings say that
// an outage was noticed and timing began, then that the network is back.
TEST_F(ReachabilityTest, ShortOutageOnlyClosesThePopups) {
    Pending();
    Net(NetworkReachability::NotReachable);
    Frames(8);  // 2 s
    Net(NetworkReachability::ReachableViaLocalAreaNetwork);
    Frames(1);
    EXPECT_THAT(warnings, ElementsAre("检测到无网络状态，开始计时3秒超时时间...", "网络恢复..."));
    EXPECT_THAT(popWin, ElementsAre("PopWinSingleTipsClose", "PopWinLoadingClose"));
    EXPECT_FALSE(Dropped());
}

TEST_F(ReachabilityTest, OutagePastTheTimeOutDropsWorkTwice) {
    Pending();
    Net(NetworkReachability::NotReachable);
    // The frame that notices the outage already counts its 0.25 s: 11 frames give 2.75 s, and the
    // 12th gives exactly 3 s.
    Frames(11);  // 2.75 s
    EXPECT_FALSE(Dropped());
    Frames(1);  // 3 s: the mark
    EXPECT_TRUE(Dropped());
    EXPECT_THAT(warnings, ElementsAre("检测到无网络状态，开始计时3秒超时时间...", "无网络状态计时超时3秒...",
                                      "DelayMainThread->ClearAll()"));
    Frames(4);
    // Pending itself checks that the new work survives a frame, which shows that the drop at the 3
    // s mark happens once and is not repeated while offline.
    Pending();  // scheduled while still offline
    Net(NetworkReachability::ReachableViaLocalAreaNetwork);
    Frames(1);
    EXPECT_TRUE(Dropped()) << "the return finds the elapsed time still past the time-out";
    EXPECT_THAT(warnings, ElementsAre("检测到无网络状态，开始计时3秒超时时间...", "无网络状态计时超时3秒...",
                                      "DelayMainThread->ClearAll()", "网络恢复...",
                                      "网络已恢复，但是计时已经超时3秒...", "DelayMainThread->ClearAll()"));

    // A later change between the two reachable kinds drops work again: the time was never reset.
    Pending();
    popWin.clear();
    Net(NetworkReachability::ReachableViaCarrierDataNetwork);
    Frames(1);
    EXPECT_THAT(popWin, ElementsAre("PopWinSingleTipsClose", "PopWinLoadingClose"));
    EXPECT_TRUE(Dropped());
}

// Any change to a reachable kind is handled as a return, even without an outage before it: the
// popups close and the same warning appears. The work stays because no outage time has built up.
TEST_F(ReachabilityTest, ChangeBetweenReachableKindsWithoutOutageDropsNothing) {
    Pending();
    Net(NetworkReachability::ReachableViaCarrierDataNetwork);
    Frames(1);
    EXPECT_THAT(popWin, ElementsAre("PopWinSingleTipsClose", "PopWinLoadingClose"));
    EXPECT_THAT(warnings, ElementsAre("网络恢复..."));
    EXPECT_FALSE(Dropped());
}

// An outage is timed from a change to unreachable, and here there is none. After 10 s offline
// nothing is logged, and the return brings no time-out warning either.
TEST_F(GodGameTest, StartWithoutNetworkTimesNothing) {
    Device::SetReachabilityOverride(NetworkReachability::NotReachable);
    MakeRoot();
    ListenPopWin();
    warnings.clear();  // the start-up lines of the root object
    Step(40, 0.25);
    EXPECT_TRUE(warnings.empty());
    Device::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
    Step(1, 0.25);
    EXPECT_THAT(popWin, ElementsAre("PopWinSingleTipsClose", "PopWinLoadingClose"));
    EXPECT_THAT(warnings, ElementsAre("网络恢复..."));
}

// With the default interval the reachability is read once a second of frame
// time, not every frame: a change is seen at the next reading, and the outage
// is timed from there, as before.
TEST_F(GodGameTest, ReachabilityIsReadOnceAnInterval) {
    // Counting frames from the start, readings fall on frames 1, 5, 9, 13, 17 and 21. The outage
    // is noticed on frame 5 and reaches 3 s on frame 16, between two readings, so the elapsed time
    // has to advance on every frame and not only when the network is read.
    GodGame& root = MakeRoot([](GodGame& g) { g._reachabilityInterval = 1; });
    ListenPopWin();
    Step(1, 0.25);  // Start reads; the next reading is 1 s later
    warnings.clear();
    Device::SetReachabilityOverride(NetworkReachability::NotReachable);
    Step(3, 0.25);
    EXPECT_TRUE(warnings.empty()) << "0.75 s since the last reading";
    EXPECT_EQ(root.curNetStatus, NetworkReachability::ReachableViaLocalAreaNetwork);
    Step(1, 0.25);
    EXPECT_THAT(warnings, ElementsAre("检测到无网络状态，开始计时3秒超时时间..."));
    Step(10, 0.25);
    EXPECT_EQ(warnings.size(), 1u) << "2.75 s of the outage";
    Step(1, 0.25);
    EXPECT_THAT(warnings,
                ElementsAre("检测到无网络状态，开始计时3秒超时时间...", "无网络状态计时超时3秒..."));

    Step(1, 0.25);  // a reading, still without network
    Device::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
    // Frames 18 to 20 hold no reading, so the return stays unnoticed until frame 21.
    Step(3, 0.25);
    EXPECT_TRUE(popWin.empty());
    Step(1, 0.25);
    EXPECT_THAT(popWin, ElementsAre("PopWinSingleTipsClose", "PopWinLoadingClose"));
    EXPECT_THAT(warnings, ElementsAre("检测到无网络状态，开始计时3秒超时时间...", "无网络状态计时超时3秒...",
                                      "网络恢复...", "网络已恢复，但是计时已经超时3秒..."));
}

TEST_F(GodGameTest, PanelsAndCopies) {
    SceneObject& canvas = engine->CreateObject("Canvas");
    SceneObject& live = engine->CreateObject("Live", &canvas);
    EXPECT_EQ(GodGame::CreatePanel(&live, &canvas), &live) << "a live panel comes back unchanged";

    SceneObject& tpl = engine->CreateObject("Tpl");
    tpl.SetActive(false);
    tpl.GetTransform().SetAnchorMin({0, 0});
    tpl.GetTransform().SetAnchorMax({1, 1});
    tpl.GetTransform().SetOffsetMin({5, 6});
    tpl.GetTransform().SetOffsetMax({-7, -8});
    // The offsets and the scale differ from each other and from the defaults, so a value lost or
    // swapped when the copy is placed under the canvas shows up.
    tpl.GetTransform().SetLocalScale({2, 2, 1});
    SceneObject* panel = GodGame::CreatePanel(&tpl, &canvas);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetParent(), &canvas);
    EXPECT_EQ(panel->GetTransform().GetOffsetMin(), (Vector2{5, 6}));
    EXPECT_EQ(panel->GetTransform().GetOffsetMax(), (Vector2{-7, -8}));
    EXPECT_EQ(panel->GetTransform().GetLocalScale(), (Vector3{2, 2, 1}));

    // Moved off the origin so that the position check does not compare two defaults.
    live.GetTransform().SetLocalPosition({3, 4, 0});
    SceneObject* copy = GodGame::CloneGO(&live);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), &canvas);
    EXPECT_EQ(copy->GetTransform().GetPosition(), live.GetTransform().GetPosition());
    // The cast picks the pointer type, since CloneGO also accepts a Transform, as the next line
    // shows.
    EXPECT_EQ(GodGame::CloneGO(static_cast<SceneObject*>(nullptr)), nullptr);
    EXPECT_EQ(GodGame::CloneGO(&live.GetTransform())->GetSceneObject().GetParent(), &canvas);
}

TEST_F(GodGameTest, InstallReferralAnswersWithThreeFields) {
    SceneObject& sdk = engine->CreateObject("InstallReferral");
    InstallReferralClient& client = sdk.AddComponent<InstallReferralClient>();
    client._channelCode = "ch-7";
    client._bindData = "uid=42";
    client._shouldRetry = true;
    GodGame& root = MakeRoot();
    Step();
    EXPECT_EQ(root.InstallReferralIns, &client);
    EXPECT_TRUE(client.IsInitialised());
    List got;
    int calls = 0;
    root.InstallReferralGetInstallParam([&](ListPtr list) {
        got = *list;
        ++calls;
    });
    // Three frames leave room for a late answer and would also reveal a second call. The list
    // order is fixed: channel code, bind data, retry flag.
    Step(3);
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(got, ElementsAre(Value("ch-7"), Value("uid=42"), Value(true)));
    root.SetCopyString("copied");
    EXPECT_EQ(Device::Clipboard(), "copied");
}

// A loopback server that refuses the first two requests.
TEST_F(GodGameTest, WWWRequestRetriesEveryTwoSecondsUntilItWorks) {
    httplib::Server server;
    // Atomic because the handler runs on the server's side while the test thread reads the count.
    std::atomic<int> hits = 0;
    server.Post("/data", [&](const httplib::Request& req, httplib::Response& res) {
        if (++hits <= 2) {
            res.status = 500;
            return;
        }
        res.set_content("ok:" + req.get_param_value("k"), "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving = ListenInBackground(server);

    GodGame& root = MakeRoot();
    std::vector<std::string> answers;
    // The space in the value checks that the form is encoded and decoded on the way.
    auto form = std::make_shared<Map>(Map{{"k", Value("v w")}});
    root.WWWRequest(
        fmt::format("http://127.0.0.1:{}/data", port),
        [&](std::shared_ptr<HttpRequest> r) { answers.push_back(r->Text()); }, form);
    // Frames of 0.1 s, each after a short real pause so the server can answer.
    for (int i = 0; i < 400 && answers.empty(); ++i) {
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // stop has to come before join, since the serving thread ends only when the server stops
    // listening.
    server.stop();
    serving.join();
    EXPECT_THAT(answers, ElementsAre("ok:v w"));
    // Two refusals and one success. The loop ends at the first answer, and its cap of 400 frames
    // is 40 s of engine time, ten times the 4 s that the two waits need.
    EXPECT_EQ(hits.load(), 3);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "HTTP/1.1 500 Internal Server Error"), 2);
    EXPECT_GE(engine->GetTime().time, 4.0) << "two retries, each 2 s apart";
}

}  // namespace cs::test
