/*
 * Covers PlatformToolsManager in both directions: calls it makes on the social, tools and activity
 * objects, and messages the native side sends back, which it logs and republishes on the
 * "GameInvokeArea" bus. Simulated answers need engine frames, while payment requests also need
 * real time, so those tests use RunWithRequests() instead of Run(). The payment tests follow a
 * purchase from the key request over HTTP to the payment screen and its result on the bus. They
 * also check that no payment key is logged whole.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <thread>

#include "devserver/DevHttpServer.h"
#include "engine/HttpClient.h"
#include "platform/NativeMessages.h"
#include "platform/PlatformFixture.h"
#include "platform/PlatformToolsManager.h"
#include "platform/desktop/DesktopObject.h"

namespace cs::test {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

using Bus = std::vector<std::pair<std::string, std::string>>;

// The manager on its scene object "PlatformToolsManager", as the native side addresses it.
class PlatformToolsManagerTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // Created after the base SetUp, which installs the platform that the manager uses when it
        // starts. The frame that follows lets it start and register itself as the callback object.
        manager = &engine->CreateObject("PlatformToolsManager").AddComponent<PlatformToolsManager>();
        Step();
    }

    // Frames of 0.1 s with a short real pause, until no request runs and `seconds` have passed.
    void RunWithRequests(double seconds) {
        for (int i = 0; i < 2000; ++i) {
            Step();
            if (i >= seconds * 10 && HttpClient::Instance().ActiveCount() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "requests still running";
    }

    PlatformToolsManager* manager = nullptr;
};

TEST_F(PlatformToolsManagerTest, NativeCallbacksAreLoggedAndRepublished) {
    EXPECT_EQ(PlatformToolsManager::Ins(), manager);
    EXPECT_EQ(platform->CallbackObject(), "PlatformToolsManager");
    LogCapture log;
    // Pairs a native method with the instruction it publishes. A nullptr marks a method that is
    // logged but not put on the bus.
    const std::pair<const char*, const char*> calls[] = {
        {"OpenIDHold", "XL_OpenIDHold"},
        {"NeekNameHold", "XL_NeekNameHold"},
        {"HeadImgUrlHold", "XL_HeadImgUrlHold"},
        {"SexHold", "XL_SexHold"},
        {"ShareOpenID", "XL_ShareOpenID"},
        {"ShareRoomID", "XL_ShareRoomID"},
        {"ShareRoomToken", "XL_ShareRoomToken"},
        {"CallBackFunc", "XL_CallBackFunc"},
        {"EAPayResult", "EAPayResult"},
        {"LogStr", nullptr},
        {"ShowEasebuzzLog", nullptr},
    };
    // From another thread, as a native layer may call.
    std::thread native([&] {
        for (const auto& [method, _] : calls)
            NativeMessages::Send("PlatformToolsManager", method, std::string("v-") + method);
    });
    // Joining first makes the empty bus below meaningful: everything has been sent by then, and it
    // still waits for a frame on the main thread.
    native.join();
    EXPECT_THAT(bus, IsEmpty());
    Step();
    Bus expected;
    for (const auto& [method, instruction] : calls)
        if (instruction) expected.emplace_back(instruction, std::string("v-") + method);
    // Comparing whole lists also checks that the messages keep the order in which they were sent.
    EXPECT_EQ(bus, expected);
    EXPECT_THAT(log.Of(LogType::Warning), Contains("OpenIDHold: v-OpenIDHold"));
    EXPECT_THAT(log.Of(LogType::Warning), Contains("v-LogStr"));
    EXPECT_THAT(log.Of(LogType::Log), Contains("ShowEasebuzzLog: v-ShowEasebuzzLog"));
    EXPECT_THAT(log.Of(LogType::Log), Contains("EAPayResult: v-EAPayResult"));
    // ShareOpenID is kept as well as published, for use in a later ShareGame().
    EXPECT_EQ(manager->_myOpenID, "v-ShareOpenID");

    // An unknown object and an unknown method each end in a warning of their own, not in an
    // exception.
    NativeMessages::Send("NoSuchObject", "OpenIDHold", "x");
    NativeMessages::Send("PlatformToolsManager", "NoSuchMethod", "x");
    Step();
    EXPECT_THAT(log.Of(LogType::Warning), Contains(HasSubstr("no active scene object \"NoSuchObject\"")));
    EXPECT_THAT(log.Of(LogType::Warning), Contains(HasSubstr("NoSuchMethod: no component")));
}

TEST_F(PlatformToolsManagerTest, SimulatedLoginAndSharesReachTheBusForEveryResultKind) {
    PlatformConfig::Current().loginOpenID = "oid-7";
    PlatformConfig::Current().loginNickName = "牌友";
    PlatformConfig::Current().loginHeadImgUrl = "https://cardsalon.invalid/h.png";
    PlatformConfig::Current().loginSex = "1";
    // The manager has to have obtained its social object during start-up, or the logins and shares
    // below would do nothing.
    ASSERT_NE(manager->_sgJO, nullptr);
    struct Case {
        SimulatedResult result;
        // A success delivers the four profile fields first and the login result last; cancel and
        // failure deliver the result alone.
        Bus login;
        const char* share;  // the CallBackFunc suffix of a share
    } cases[] = {
        {SimulatedResult::Success,
         {{"XL_OpenIDHold", "oid-7"},
          {"XL_NeekNameHold", "牌友"},
          {"XL_HeadImgUrlHold", "https://cardsalon.invalid/h.png"},
          {"XL_SexHold", "1"},
          {"XL_CallBackFunc", "login|success"}},
         "|success"},
        {SimulatedResult::Cancel, {{"XL_CallBackFunc", "login|cancel"}}, "|cancel"},
        {SimulatedResult::Failure,
         {{"XL_CallBackFunc", "login|failure|login failed (desktop simulator)"}},
         "|failure|share failed (desktop simulator)"},
    };
    for (const Case& c : cases) {
        PlatformConfig::Current().loginResult = c.result;
        PlatformConfig::Current().shareResult = c.result;
        bus.clear();
        manager->Login();
        // Four frames stay below the 0.5 s delay, and the three after them bring the total to 0.7
        // s.
        Run(0.4);
        EXPECT_THAT(bus, IsEmpty()) << "answered before the delay";
        Run(0.3);
        EXPECT_EQ(bus, c.login) << SimulatedResultName(c.result);
        bus.clear();
        // The four shares wait at the same time. Each answer begins with the name of its own
        // share, and the answers come in the order of the calls.
        manager->ShareText();
        manager->ShareImage();
        manager->ShareLink();
        manager->ShareGame();
        Run(0.7);
        std::string s = c.share;
        EXPECT_EQ(bus, (Bus{{"XL_CallBackFunc", "shareText" + s},
                            {"XL_CallBackFunc", "shareImage" + s},
                            {"XL_CallBackFunc", "shareLink" + s},
                            {"XL_CallBackFunc", "shareGame" + s}}));
    }
}

TEST_F(PlatformToolsManagerTest, AnInvitationsOpenIdGoesIntoTheNextGameShare) {
    std::vector<std::string> shared;
    auto social = std::make_shared<DesktopObject>("test.Social");
    // Records the seven arguments of shareGame and gives no result, so nothing of this share
    // reaches the bus.
    social->AddMethod("shareGame", 7, [&](std::span<const Value> args) {
        for (const Value& a : args) shared.push_back(a.AsString());
        return Outcome{};
    });
    manager->_sgJO = social;
    // Differs from the invitation's room 5512 on purpose, to show that the share takes its room
    // from this field and not from the invitation.
    manager->_shareRoomID = "room-9";
    PlatformConfig::Current().launchInvitation = "oid-inviter|5512|tok-1";
    // Naming the callback object again makes the platform deliver the invitation, which was
    // configured after the manager had started.
    platform->SetCallbackObject("PlatformToolsManager");
    Run(0.7);
    // The invitation is split at its bars into three messages: open id, room id and room token.
    EXPECT_EQ(
        bus,
        (Bus{{"XL_ShareOpenID", "oid-inviter"}, {"XL_ShareRoomID", "5512"}, {"XL_ShareRoomToken", "tok-1"}}));
    manager->ShareGame();
    // Stops the test before the indexing below if the call did not happen or had another number of
    // arguments.
    ASSERT_EQ(shared.size(), 7u);
    EXPECT_EQ(shared[2], "oid-inviter");
    EXPECT_EQ(shared[3], "room-9");

    // Without the social object, login and shares do nothing.
    manager->_sgJO = nullptr;
    // Removes the invitation's messages, so that an empty bus means the calls below did nothing.
    bus.clear();
    manager->Login();
    manager->ShareText();
    Run(1);
    EXPECT_THAT(bus, IsEmpty());
}

TEST_F(PlatformToolsManagerTest, BatteryAndClipboardNeedTheObjectsTheShellNeverSets) {
    // With neither object set, the update changes nothing and the clipboard call reports false.
    manager->UpdateBatteryAndWifi();
    EXPECT_EQ(manager->GetBattery(), 0);
    EXPECT_FALSE(manager->Clipboard("x"));
    PlatformConfig::Current().powerSupplyRoot = SupplyRoot();
    WriteSupply("BAT0", {{"type", "Battery"}, {"capacity", "64"}, {"status", "Full"}});
    // Once a test supplies both objects, the same calls read the battery file and copy the text.
    manager->androidObject = platform->NewObject(DesktopPlatform::kToolsClass);
    manager->activity = platform->CurrentActivity();
    manager->UpdateBatteryAndWifi();
    EXPECT_EQ(manager->GetBattery(), 64);
    EXPECT_TRUE(manager->Clipboard("y"));
}

// Payments against the dev server's payment-data service on loopback.
class PaymentTest : public PlatformToolsManagerTest {
protected:
    void SetUp() override {
        PlatformToolsManagerTest::SetUp();
        devserver::DevHttpOptions options;
        std::string error;
        // Create and Start report failures through error. The asserts end SetUp there, before
        // Port() is used.
        server = devserver::DevHttpServer::Create(options, &error);
        ASSERT_TRUE(server) << error;
        ASSERT_TRUE(server->Start(&error)) << error;
        // The base address ends in a slash here, while the test with its own server leaves it out;
        // the manager has to accept both.
        manager->_payDataURL = "http://127.0.0.1:" + std::to_string(server->Port()) + "/";
    }
    void TearDown() override {
        server.reset();
        PlatformToolsManagerTest::TearDown();
    }

    // The arguments contain spaces, Chinese text and the characters + @ & = : / ? so that each
    // kind of escaping is exercised. udf2 to udf6 are empty.
    void Pay(const std::string& txn) {
        manager->EasebuzzRequestWebGetAccessKey(txn, "99.50", "金币 礼包", "Ann", "a+b@x.invalid", "98765",
                                                "https://s.invalid/ok?a=1", "https://s.invalid/no", "u1", "",
                                                "", "", "", "", "u&7", "sub 1", 2);
    }
    // Keeps the messages of all log types in the order they were logged, which Of() cannot show
    // since it picks one type.
    std::vector<std::string> Lines(const LogCapture& log) const {
        std::vector<std::string> out;
        for (const auto& l : log.lines) out.push_back(l.message);
        return out;
    }

    std::unique_ptr<devserver::DevHttpServer> server;
};

TEST_F(PaymentTest, TheAccessKeyOpensThePaymentScreenAndEveryResultReachesTheBus) {
    // A space becomes %20 and a plus sign %2B, so the two cannot be confused, and the & inside
    // udf7 becomes %26 and does not start a new parameter. Empty fields are still sent, as in
    // "udf2=".
    const char* query =
        "txn_id=T42&amount=99.50&productinfo=%E9%87%91%E5%B8%81%20%E7%A4%BC%E5%8C%85&firstname=Ann&"
        "email=a%2Bb%40x.invalid&phone=98765&surl=https%3A%2F%2Fs.invalid%2Fok%3Fa%3D1&"
        "furl=https%3A%2F%2Fs.invalid%2Fno&udf1=u1&udf2=&udf3=&udf4=&udf5=&udf6=&udf7=u%267&"
        "sub_merchant_id=sub%201&type=2";
    for (SimulatedResult result :
         {SimulatedResult::Success, SimulatedResult::Cancel, SimulatedResult::Failure}) {
        PlatformConfig::Current().payResult = result;
        LogCapture log;
        bus.clear();
        Pay("T42");
        RunWithRequests(1);
        // The simulated payment answers a result delay after its screen opened, which may be
        // after the key request ended.
        for (int i = 0; i < 50 && bus.empty(); ++i) Step();
        // The server keeps the targets of earlier rounds too, so the last one belongs to this
        // payment.
        EXPECT_EQ(server->PayData().Targets().back(), std::string("/client/ezPayGetData?") + query);
        EXPECT_THAT(bus, ElementsAre(Pair("EAPayResult", SimulatedResultName(result))));
        const std::vector<std::string> lines = Lines(log);
        // The slash at the end of the base address is cut before the path is added, so the address
        // has no double slash. It has to be the first line logged.
        EXPECT_EQ(lines.front(), manager->_payDataURL.substr(0, manager->_payDataURL.size() - 1) +
                                     "/client/ezPayGetData?" + query);
        EXPECT_THAT(lines, Contains(HasSubstr("ShowEasebuzzLog: payment screen opened")));
        EXPECT_THAT(lines, Contains(std::string("EAPayResult: ") + SimulatedResultName(result)));
        // The answer is logged with the key cut to its prefix; the key never appears whole.
        EXPECT_THAT(lines, Contains(HasSubstr(R"("data":"{\"data\":\"de…\")")));
        for (const std::string& line : lines) EXPECT_EQ(line.find("devkey-T42"), std::string::npos) << line;
    }
    // The key the service answered is the one the activity gets.
    std::vector<std::string> keys;
    auto activity = std::make_shared<DesktopObject>("test.Activity");
    // Records the key that would open the payment screen and sends no result back.
    activity->AddMethod("CallEasebuzz", 1, [&](std::span<const Value> args) {
        keys.push_back(args[0].AsString());
        return Outcome{};
    });
    manager->_activity = activity;
    // The space in the transaction id has to survive encoding and decoding, for the service builds
    // its key from the decoded id.
    Pay("T 7");
    RunWithRequests(0);
    EXPECT_EQ(keys, std::vector<std::string>{"devkey-T 7"});
}

TEST_F(PaymentTest, AFailedOrTimedOutKeyRequestLogsThreeLinesAndOpensNothing) {
    struct Case {
        const char* name;
        int fail;
        std::chrono::milliseconds delay;
        // The time-out text leaves out its first letter, so it matches "Timed out" as well as
        // "timed out".
        const char* error;
        const char* httpError;
        const char* networkError;
    } cases[] = {
        {"HTTP 500", 1, std::chrono::milliseconds(0), "HTTP/1.1 500 Internal Server Error", "True", "False"},
        {"time-out", 0, std::chrono::milliseconds(8000), "imed out", "False", "True"},
    };
    for (const Case& c : cases) {
        // Zero failures and zero delay are set explicitly, so a setting of one case does not reach
        // the next.
        server->PayData().FailNext(c.fail);
        server->PayData().Delay(c.delay);
        LogCapture log;
        bus.clear();
        const auto started = std::chrono::steady_clock::now();
        Pay("T43");
        RunWithRequests(1);
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::vector<std::string> lines = Lines(log);
        // The four lines are the request address, the error text, the HTTP error flag and the
        // network error flag. The assert protects the indexing below.
        ASSERT_EQ(lines.size(), 4u) << c.name;
        EXPECT_THAT(lines[1], HasSubstr(c.error)) << c.name;
        EXPECT_EQ(lines[2], c.httpError) << c.name;
        EXPECT_EQ(lines[3], c.networkError) << c.name;
        EXPECT_THAT(bus, IsEmpty()) << c.name;
        if (c.delay.count() > 0) {
            // The server delays its answer by 8 s, so a wait near 5 s comes from the client's own
            // limit. 4.9 leaves a little room for timer differences.
            EXPECT_GE(waited, 4.9) << "the 5 s time-out";
        }
        // Nothing comes later either.
        server->PayData().Delay(std::chrono::milliseconds(0));
        // Ten more frames exceed the result delay, so a payment screen opened by mistake would
        // have put its result on the bus.
        Run(1);
        EXPECT_THAT(bus, IsEmpty()) << c.name;
    }
}

}  // namespace cs::test

namespace cs::test {

// Answers the payment-data service's dev server does not give, from a server of the test's own.
TEST_F(PlatformToolsManagerTest, AnAnswerOfAnotherShapeOpensNothingAndShowsNoKey) {
    // Answers with whatever body holds at that moment. The handler runs on the server's thread, so
    // body is changed only while no request is active.
    httplib::Server odd;
    std::string body;
    odd.Get("/client/ezPayGetData", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    // Closes each connection after one answer, so stop() and join() below do not have to wait for
    // an idle one.
    odd.set_keep_alive_max_count(1);
    // The system picks a free port. Binding is separate from listening so that the port is known
    // before the serving thread starts.
    const int port = odd.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { odd.listen_after_bind(); });
    while (!odd.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager->_payDataURL = "http://127.0.0.1:" + std::to_string(port);
    // Each answer breaks the expected nesting at another level: "data" is an object instead of
    // text, the inner object lacks "data", the inner text is no JSON, or the answer itself is
    // none.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"data": {"data": "secret-key-123456"}})", "no \"data\" text"},
        {R"({"data": "{\"key\": \"secret-key-123456\"}"})", "no \"data\" key"},
        {R"({"data": "secret-key-123456"})", "not the text of a JSON object"},
        {"<html>secret</html>", "not a JSON object"},
    };
    // Twenty thousand nested arrays are well-formed JSON, so this checks that depth alone is
    // handled without exhausting the stack. The braces added below are deep and also never closed.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    std::vector<std::pair<std::string, std::string>> all(std::begin(cases), std::end(cases));
    all.emplace_back(deep, "not a JSON object");
    all.emplace_back(std::string(20000, '{'), "not a JSON object");
    for (const auto& [answer, why] : all) {
        body = answer;
        LogCapture log;
        manager->EasebuzzRequestWebGetAccessKey("T1", "1", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                                "", 1);
        // Waits until the request has ended, after which the next round may replace body.
        RunWithRequests(0.5);
        EXPECT_THAT(log.Of(LogType::Warning), Contains(HasSubstr(why))) << answer.substr(0, 80);
        for (const auto& line : log.lines)
            EXPECT_EQ(line.message.find("secret-key-123456"), std::string::npos) << line.message;
    }
    EXPECT_THAT(bus, IsEmpty());
    // Sends the deep answer again to look at another line: the loop checked the warning, this
    // checks what is logged in place of the answer.
    body = deep;
    LogCapture log;
    manager->EasebuzzRequestWebGetAccessKey("T1", "1", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                            1);
    RunWithRequests(0.5);
    EXPECT_THAT(log.Of(LogType::Log), Contains(HasSubstr("nested too deeply")));
    // The server stops before the join, since listen_after_bind() returns only then. The thread
    // has to be joined before it and the server are destroyed.
    odd.stop();
    serving.join();
}

}  // namespace cs::test
