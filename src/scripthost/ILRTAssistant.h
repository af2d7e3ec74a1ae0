#pragma once

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Value.h"

namespace cs {

// Starts script code for its scene object: a static entry method of a
// script class (plain mode), or a script object bound to the scene object
// that takes over fields of a native component and sets up its bus
// handling (component mode).
class ILRTAssistant : public Component {
    CS_OBJECT(ILRTAssistant)
public:
    Value GetDllIns() const { return _dllIns; }
    void SetKID(int kid) { _kid = kid; }
    const std::string& NameSpace() const { return _nameSpace; }
    void SetNameSpace(std::string nameSpace) { _nameSpace = std::move(nameSpace); }

    // One finger on the screen whose touch just ended (began) over a UI element.
    static bool IsClickUpOverUI();
    static bool IsClickDownOverUI();

    void Awake() override;
    void Start() override;

private:
    Value Call(const std::string& method, const Value& ins, std::span<const Value> args) const;
    void BindScriptObject();

    std::string _des;
    bool _isEnabled = true;
    int _kid = -1;
    std::string _nameSpace;
    std::string _clazzTypeName;
    bool _callMainMethod = true;
    bool _callByAwake = true;
    bool _callByStart = false;
    std::string _mainMethodName;
    bool _isComponentMode = false;
    std::string _nativeScriptName;
    std::vector<std::string> _fieldNameList;
    bool _isInitMMSys = false;
    bool _destroyNativeScript = false;
    Value _dllIns;
};

}  // namespace cs
