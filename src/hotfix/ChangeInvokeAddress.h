#pragma once

#include <optional>
#include <string>

#include "engine/Component.h"

namespace cs {

class Button;
class Dropdown;
class InputField;

// A developer panel that overrides the game-server address. When it wakes, the stored
// "TestInvokeIP" (when not empty) and "TestInvokePort" (when not 0) replace DataCenter.ServerIP
// and ServerPort; its button applies and stores the address typed in its fields, and its
// drop-down fills the fields with one of the scene's server addresses.
class ChangeInvokeAddress final : public Component {
    CS_OBJECT(ChangeInvokeAddress)

    static inline const std::string DefaultPort = "8000";

    // Applies and stores the fields' address and port. Nothing when a field is empty; a port
    // that is not a decimal number from 1 to 65535 is refused with a warning, changing nothing.
    void BtnClick();
    // The selected option into the address field and "8000" into the port field.
    void DropDownChose();

    // The port text as a port number: decimal digits only, 1 to 65535.
    static std::optional<int> ParsePort(const std::string& text);

    void Awake() override;
    void Start() override;

private:
    Handle<InputField> _inputIP;
    Handle<InputField> _inputPort;
    Handle<Button> _btn;
    Handle<Dropdown> _dropdown;
};

}  // namespace cs
