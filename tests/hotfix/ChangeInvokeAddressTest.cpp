/*
 * Tests how ChangeInvokeAddress moves a server address between its input fields, the stored
 * settings and DataCenter. MakePanel builds a new engine and panel each time, which stands for a
 * new start of the client, while the settings and DataCenter outlive it. Tests therefore set those
 * two first, call MakePanel, and only then edit fields or press the button.
 */
#include "hotfix/ChangeInvokeAddress.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "hotfix/CacheDir.h"
#include "session/DataCenter.h"
#include "session/SettingKeys.h"

namespace cs::test {
namespace {

// The developer address panel over a fresh settings store, with DataCenter holding the
// address the root object copied in (put back after each test).
class ChangeInvokeAddressTest : public ::testing::Test {
protected:
    ChangeInvokeAddressTest() {
        Log::SetEcho(false);
        _savedIp = DataCenter::GetIns()->ServerIP;
        _savedPort = DataCenter::GetIns()->ServerPort;
        SetDataCenter("127.0.0.1", 8000);
    }
    // The engine goes first, while the temporary data folder and the test address are still in
    // place; the members, data among them, are destroyed only after this body.
    ~ChangeInvokeAddressTest() override {
        engine.reset();
        SetDataCenter(_savedIp, _savedPort);
        Log::SetEcho(true);
    }

    static void SetDataCenter(const std::string& ip, int port) {
        DataCenter::GetIns()->ServerIP = ip;
        DataCenter::GetIns()->ServerPort = port;
    }
    static std::string Ip() { return DataCenter::GetIns()->ServerIP; }
    static int Port() { return DataCenter::GetIns()->ServerPort; }

    // The panel woken and started: two fields, a button, a drop-down of two addresses.
    ChangeInvokeAddress& MakePanel(bool withPortField = true) {
        // Destroys the old engine before the new one is constructed; assigning alone would have
        // both alive for a moment.
        engine.reset();
        engine = std::make_unique<Engine>();
        engine->SetActiveScene(engine->CreateScene("Dev"));
        SceneObject& root = engine->CreateObject("AddressPanel");
        // Kept inactive while the fields are wired, so the panel doesn't wake before its
        // references are set.
        root.SetActive(false);
        ip = &engine->CreateObject("IP", &root).AddComponent<InputField>();
        port = withPortField ? &engine->CreateObject("Port", &root).AddComponent<InputField>() : nullptr;
        button = &engine->CreateObject("Apply", &root).AddComponent<Button>();
        dropdown = &engine->CreateObject("Servers", &root).AddComponent<Dropdown>();
        dropdown->SetOptions({"127.0.0.1", "10.0.0.8"});
        auto& panel = root.AddComponent<ChangeInvokeAddress>();
        // ASSERT_TRUE returns only from this lambda: a failed set is reported, but MakePanel
        // carries on.
        auto set = [&panel](const char* field, const Value& value) {
            ASSERT_TRUE(panel.GetType().Set(&panel, field, value).Ok()) << field;
        };
        set("_inputIP", Value(ip));
        set("_inputPort", port ? Value(port) : Value());
        set("_btn", Value(button));
        set("_dropdown", Value(dropdown));
        root.SetActive(true);
        // Read between waking and the first tick, because starting replaces the port text: a
        // stored 9100 shows here and becomes "8000" after the tick.
        shownAfterWake = port ? port->GetText() : "";
        engine->Tick(0.02);
        return panel;
    }

    CacheDir data;
    std::unique_ptr<Engine> engine;
    InputField* ip = nullptr;
    InputField* port = nullptr;
    Button* button = nullptr;
    Dropdown* dropdown = nullptr;
    std::string shownAfterWake;

private:
    std::string _savedIp;
    int _savedPort = 0;
};

TEST_F(ChangeInvokeAddressTest, AStoredOverrideAppliesWhenThePanelWakes) {
    struct Case {
        const char* storedIp;
        int storedPort;
        const char* ip;
        int port;
        const char* portShownAtWake;
    };
    for (const Case c :
         {Case{"", 0, "127.0.0.1", 8000, ""}, Case{"10.0.0.7", 0, "10.0.0.7", 8000, ""},
          Case{"", 9100, "127.0.0.1", 9100, "9100"}, Case{"10.0.0.7", 9100, "10.0.0.7", 9100, "9100"}}) {
        // DataCenter keeps what the previous row's panel applied, so each row starts again from
        // the default address.
        SetDataCenter("127.0.0.1", 8000);
        SettingKeys::TestInvokeIP.Set(c.storedIp);
        SettingKeys::TestInvokePort.Set(c.storedPort);
        MakePanel();
        EXPECT_EQ(Ip(), c.ip) << c.storedIp << ":" << c.storedPort;
        EXPECT_EQ(Port(), c.port) << c.storedIp << ":" << c.storedPort;
        EXPECT_EQ(ip->GetText(), c.storedIp);
        EXPECT_EQ(shownAfterWake, c.portShownAtWake);
        // Only the field goes back to the default; the address in use keeps the stored port, as
        // the Port() check above shows.
        EXPECT_EQ(port->GetText(), "8000") << "once started the field shows the default port";
    }
    // Without a port field the stored port still applies.
    SetDataCenter("127.0.0.1", 8000);
    // The last row's settings are still stored, which is where the expected 9100 comes from.
    MakePanel(false);
    EXPECT_EQ(Port(), 9100);
}

TEST_F(ChangeInvokeAddressTest, TheButtonAppliesAndStoresOnlyACompleteAddress) {
    struct Case {
        const char* ip;
        const char* port;
        bool applied;
    };
    // The port text must be a whole number from 1 to 65535 with nothing around it: 70000 is above
    // the range, 99999999999 doesn't even fit a 32-bit int, and " 9001" fails for its leading
    // space.
    const Case cases[] = {
        {"192.168.1.20", "9001", true},
        {"", "9001", false},
        {"192.168.1.20", "", false},
        {"192.168.1.20", "90a1", false},
        {"192.168.1.20", "-5", false},
        {"192.168.1.20", "70000", false},
        {"192.168.1.20", " 9001", false},
        {"192.168.1.20", "0", false},
        {"192.168.1.20", "99999999999", false},
    };
    for (const Case& c : cases) {
        // The first row stores its address; left in place, it would be applied by the next row's
        // MakePanel and make a refused input look accepted.
        SettingKeys::TestInvokeIP.Delete();
        SettingKeys::TestInvokePort.Delete();
        SetDataCenter("127.0.0.1", 8000);
        MakePanel();
        // Set after MakePanel, since starting the panel fills in the port field.
        ip->SetText(c.ip);
        port->SetText(c.port);
        button->Press();
        const std::string what = std::string(c.ip) + ":" + c.port;
        EXPECT_EQ(Ip(), c.applied ? c.ip : "127.0.0.1") << what;
        EXPECT_EQ(Port(), c.applied ? 9001 : 8000) << what;
        // A refused address must leave both settings unset, which read as "" and 0.
        EXPECT_EQ(SettingKeys::TestInvokeIP.Get(), c.applied ? c.ip : "") << what;
        EXPECT_EQ(SettingKeys::TestInvokePort.Get(), c.applied ? 9001 : 0) << what;
    }
    // Applied and stored, it is the override of the next start.
    SetDataCenter("127.0.0.1", 8000);
    MakePanel();
    ip->SetText("192.168.1.20");
    port->SetText("9001");
    button->Press();
    // Undoes what the button applied in memory, so the address expected below can only come from
    // the stored settings.
    SetDataCenter("127.0.0.1", 8000);
    MakePanel();
    EXPECT_EQ(Ip(), "192.168.1.20");
    EXPECT_EQ(Port(), 9001);
}

TEST_F(ChangeInvokeAddressTest, ChoosingAServerFillsTheFieldsAndAppliesNothing) {
    MakePanel();
    // Index 1 is the second option given in MakePanel, 10.0.0.8.
    dropdown->SetValue(1);
    EXPECT_EQ(ip->GetText(), "10.0.0.8");
    EXPECT_EQ(port->GetText(), "8000");
    EXPECT_EQ(Ip(), "127.0.0.1");
    EXPECT_FALSE(SettingKeys::TestInvokeIP.Exists());
    button->Press();
    EXPECT_EQ(Ip(), "10.0.0.8");
    // The port was never typed: the button takes the 8000 shown in the field and stores it with
    // the chosen IP.
    EXPECT_EQ(SettingKeys::TestInvokePort.Get(), 8000);
}

}  // namespace
}  // namespace cs::test
