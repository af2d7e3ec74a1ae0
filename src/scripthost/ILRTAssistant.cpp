/*
 * Starts script code on behalf of a scene object, in one of two modes. In the static mode Awake or
 * Start calls a named entry method without an instance. In component mode Awake has the script
 * side create an object, hands it the field values of a native component and may then destroy that
 * component. Both modes reach the scripts through Call, which forwards to the ILRTSetup instance
 * with the configured module, namespace and class.
 */
#include "scripthost/ILRTAssistant.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/SceneObject.h"
#include "engine/ui/PointerInput.h"
#include "scripthost/ILRTSetup.h"
#include "scripthost/Property.h"

namespace cs {

namespace {

// True only while exactly one finger is down or just lifting and its touch is in the given phase;
// a second finger makes it false. The UI test takes the touch's finger id, not its index 0.
bool SingleTouchOverUI(TouchPhase phase) {
    PointerInput& input = PointerInput::Instance();
    if (input.TouchCount() != 1) return false;
    std::optional<Touch> touch = input.GetTouch(0);
    return touch && touch->phase == phase && input.IsPointerOverUIObject(touch->fingerId);
}

}  // namespace

bool ILRTAssistant::IsClickUpOverUI() { return SingleTouchOverUI(TouchPhase::Ended); }

bool ILRTAssistant::IsClickDownOverUI() { return SingleTouchOverUI(TouchPhase::Began); }

Value ILRTAssistant::Call(const std::string& method, const Value& ins, std::span<const Value> args) const {
    ILRTSetup* setup = ILRTSetup::Ins();
    // Without a host the call yields nil after a warning, which BindScriptObject takes as a failed
    // creation.
    if (!setup) {
        Log::Warning("ILRTAssistant: no script host to call " + _clazzTypeName + "." + method);
        return {};
    }
    return setup->ExecuteMethod(_kid, _nameSpace, _clazzTypeName, method, ins, args);
}

void ILRTAssistant::Awake() {
    if (!_isEnabled) return;
    if (!_isComponentMode) {
        // The call from here needs both flags. With `_callByStart` set as well, the entry method
        // runs twice, once from Awake and once from Start.
        if (_callMainMethod && _callByAwake) Call(_mainMethodName, Value(), {});
        return;
    }
    BindScriptObject();
}

void ILRTAssistant::BindScriptObject() {
    const Value self[] = {Value(static_cast<const Object*>(&GetSceneObject()))};
    // Called with a nil instance, as no script object exists yet; the result becomes the instance
    // for the calls that follow.
    _dllIns = Call("AddMonoScript", Value(), self);
    if (_dllIns.IsNil()) return;
    // With no native name set, the transfer is skipped and binding goes on to InitMMSys. If a name
    // is set but its type or component is not found, binding ends there and InitMMSys is not
    // called.
    if (!_nativeScriptName.empty()) {
        const TypeInfo* type = TypeRegistry::Instance().Find(_nativeScriptName);
        if (!type) return;
        Component* native = GetSceneObject().GetComponent(*type);
        if (!native) {
            Log::Warning("ILRTAssistant: " + GetSceneObject().GetName() + " has no " + _nativeScriptName);
            return;
        }
        for (const auto& field : _fieldNameList) {
            const Value value[] = {Property::GetField(Value(static_cast<const Object*>(native)), field)};
            // Each value goes to a script method named after its field: for a field "speed" the
            // script's "speed_Method" receives the native component's current value.
            Call(field + "_Method", _dllIns, value);
        }
        // Must follow the loop, which still reads from the native component.
        if (_destroyNativeScript) Engine::Current().Destroy(native);
    }
    // Comes after the transfer, so the script object has been handed its field values by the time
    // InitMMSys runs.
    if (_isInitMMSys) {
        const Value empty[] = {Value(std::string())};
        Call("InitMMSys", _dllIns, empty);
    }
}

// Deliberately not gated by _callMainMethod: a start call needs only _callByStart.
void ILRTAssistant::Start() {
    if (_isEnabled && !_isComponentMode && _callByStart) Call(_mainMethodName, Value(), {});
}

CS_REFLECT(ILRTAssistant, "ILRTAssistant",
           "Starts script code for its scene object: a static entry or a script component") {
    t.Base<Component>();
    t.Field("_des", &ILRTAssistant::_des);
    t.Field("_isEnabled", &ILRTAssistant::_isEnabled);
    t.Field("_kid", &ILRTAssistant::_kid);
    t.Field("_nameSpace", &ILRTAssistant::_nameSpace);
    t.Field("_clazzTypeName", &ILRTAssistant::_clazzTypeName);
    t.Field("_callMainMethod", &ILRTAssistant::_callMainMethod);
    t.Field("_callByAwake", &ILRTAssistant::_callByAwake);
    t.Field("_callByStart", &ILRTAssistant::_callByStart);
    t.Field("_mainMethodName", &ILRTAssistant::_mainMethodName);
    t.Field("_isComponentMode", &ILRTAssistant::_isComponentMode);
    t.Field("_nativeScriptName", &ILRTAssistant::_nativeScriptName);
    t.Field("_fieldNameList", &ILRTAssistant::_fieldNameList);
    t.Field("_isInitMMSys", &ILRTAssistant::_isInitMMSys);
    t.Field("_destroyNativeScript", &ILRTAssistant::_destroyNativeScript);
    t.Method("GetDllIns", &ILRTAssistant::GetDllIns);
    t.Method("SetKID", &ILRTAssistant::SetKID).Args({"kid"});
    t.Property("NameSpace", &ILRTAssistant::NameSpace, &ILRTAssistant::SetNameSpace);
    t.StaticMethod("IsClickUpOverUI", &ILRTAssistant::IsClickUpOverUI)
        .Doc("One finger on the screen whose touch just ended (began) over a UI element");
    t.StaticMethod("IsClickDownOverUI", &ILRTAssistant::IsClickDownOverUI);
}

}  // namespace cs
