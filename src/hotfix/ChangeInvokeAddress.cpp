/*
 * Points the client at another server by writing ServerIP and ServerPort in the shared DataCenter
 * and keeping the same pair in SettingKeys. Awake applies the stored values and connects the
 * button and drop-down to BtnClick and DropDownChose. DropDownChose changes only the fields; what
 * they hold reaches DataCenter and the settings once BtnClick has had the port accepted by
 * ParsePort.
 */
#include "hotfix/ChangeInvokeAddress.h"

#include <fmt/format.h>

#include <charconv>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "session/DataCenter.h"
#include "session/SettingKeys.h"

namespace cs {

namespace {
constexpr int kLargestPort = 65535;
}  // namespace

// The last != end test refuses trailing text: "80a" parses as 80 but stops at the a. "70000"
// parses whole and fails the range test, while a number too big for int comes back as an error.
std::optional<int> ChangeInvokeAddress::ParsePort(const std::string& text) {
    int port = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, port);
    // from_chars takes a leading '-'; a port is digits only.
    if (text.empty() || text.front() == '-' || error != std::errc() || last != end) return std::nullopt;
    if (port < 1 || port > kLargestPort) return std::nullopt;
    return port;
}

void ChangeInvokeAddress::Awake() {
    const auto& dc = DataCenter::GetIns();
    const std::string ip = SettingKeys::TestInvokeIP.Get();
    if (!ip.empty()) {
        dc->ServerIP = ip;
        if (InputField* field = _inputIP.Get()) field->SetText(ip);
    }
    const int port = SettingKeys::TestInvokePort.Get();
    if (port != 0) {
        dc->ServerPort = port;
        if (InputField* field = _inputPort.Get()) field->SetText(std::to_string(port));
    }
    // The listeners hold a handle rather than this and look the panel up at each call, so a click
    // after the panel is gone does nothing.
    const Handle<ChangeInvokeAddress> self(this);
    if (Button* button = _btn.Get())
        button->OnClick().AddListener([self] {
            if (ChangeInvokeAddress* panel = self.Get()) panel->BtnClick();
        });
    if (Dropdown* dropdown = _dropdown.Get())
        dropdown->OnValueChanged().AddListener([self](int) {
            if (ChangeInvokeAddress* panel = self.Get()) panel->DropDownChose();
        });
}

// Replaces any port text Awake put in: with 9001 stored, DataCenter has 9001 while the field shows
// 8000, and pressing the button unedited applies and stores 8000.
void ChangeInvokeAddress::Start() {
    // The field shows the default port; a stored one stays in DataCenter.
    if (InputField* field = _inputPort.Get()) field->SetText(DefaultPort);
}

void ChangeInvokeAddress::BtnClick() {
    const InputField* ipField = _inputIP.Get();
    const InputField* portField = _inputPort.Get();
    if (!ipField || !portField || ipField->GetText().empty() || portField->GetText().empty()) return;
    const std::string& ip = ipField->GetText();
    const std::optional<int> port = ParsePort(portField->GetText());
    if (!port) {
        Log::Warning(fmt::format("ChangeInvokeAddress: {:?} is not a port (1 to {}); the address stays",
                                 portField->GetText(), kLargestPort));
        return;
    }
    // Reached only with a valid port, so a refused one leaves the address unchanged as well.
    const auto& dc = DataCenter::GetIns();
    dc->ServerIP = ip;
    dc->ServerPort = *port;
    SettingKeys::TestInvokeIP.Set(ip);
    SettingKeys::TestInvokePort.Set(*port);
}

void ChangeInvokeAddress::DropDownChose() {
    const Dropdown* dropdown = _dropdown.Get();
    if (!dropdown) return;
    const auto& options = dropdown->GetOptions();
    // A negative value turns into a huge size_t, so the single index < options.size() test below
    // refuses it too.
    const auto index = static_cast<size_t>(dropdown->GetValue());
    if (InputField* field = _inputIP.Get(); field && index < options.size()) field->SetText(options[index]);
    if (InputField* field = _inputPort.Get()) field->SetText(DefaultPort);
}

CS_REFLECT(ChangeInvokeAddress, "ChangeInvokeAddress",
           "A developer panel that overrides the game-server address") {
    t.Base<Component>();
    t.Field("_inputIP", &ChangeInvokeAddress::_inputIP);
    t.Field("_inputPort", &ChangeInvokeAddress::_inputPort);
    t.Field("_btn", &ChangeInvokeAddress::_btn);
    t.Field("_dropdown", &ChangeInvokeAddress::_dropdown);
    t.Method("BtnClick", &ChangeInvokeAddress::BtnClick)
        .Doc(
            "Applies and stores the fields' address and port. Nothing when a field is empty; a port that is "
            "not a decimal number from 1 to 65535 is refused with a warning, changing nothing.");
    t.Method("DropDownChose", &ChangeInvokeAddress::DropDownChose)
        .Doc("The selected option into the address field and \"8000\" into the port field");
}

}  // namespace cs
