/*
 * Routes calls made by key and name into script code, and keeps the table of code loads behind
 * those keys. LoadDll stores a LoadChildObj in _appdRoot and starts it; its routine then takes the
 * domain shared by all loads. The method, property and field calls look the key up with DomainOf
 * and pass the domain a joined class name. The key therefore decides whether a call gets through,
 * not which set of scripts it reaches. Ins finds a host only after its Awake has run.
 */
#include "scripthost/ILRTSetup.h"

#include <fmt/format.h>

#include "engine/Log.h"
#include "engine/Reflect.h"
#include "engine/ScriptPaths.h"
#include "scripthost/LoadChildObj.h"

namespace cs {

namespace {

// A later script host replaces the earlier one; the slot is never refused.
Handle<ILRTSetup>& Instance() {
    static Handle<ILRTSetup> instance;
    return instance;
}

// Only the first argument becomes the text; a call without arguments logs an empty string instead
// of reading from an empty list.
std::string LoggedText(const RedirectedCall& call) { return call.args.empty() ? std::string() : call.args.front().ToString(); }

std::string WithStack(ScriptDomain& domain, const RedirectedCall& call) {
    return fmt::format("{0}\n{1}", LoggedText(call), domain.StackTrace());
}

}  // namespace

ILRTSetup::ILRTSetup() = default;
ILRTSetup::~ILRTSetup() = default;

ILRTSetup* ILRTSetup::Ins() { return Instance().Get(); }

// Zero and negative settings count as 1 MB. The shift turns megabytes into bytes, so 256 gives
// 268435456. The cast comes before the shift because 2048 MB would already overflow an int.
size_t ILRTSetup::ScriptMemoryLimit() const { return static_cast<size_t>(std::max(1, _scriptMemoryLimitMB)) << 20; }

void ILRTSetup::Awake() { Instance() = Handle<ILRTSetup>(this); }

void ILRTSetup::OnDestroy() {
    // Only the current host empties the slot: if A wakes, then B, destroying A must leave B
    // registered.
    if (Instance().Get() == this) Instance() = Handle<ILRTSetup>();
}

void ILRTSetup::LoadDll(int kID, const std::string& dllName, std::function<void(int)> callBack) {
    // A key that has an entry starts no second load: dllName is ignored and the callback runs at
    // once. Loading the key anew needs ClearAll or UnloadAll first.
    if (_appdRoot.contains(kID)) {
        if (callBack) callBack(kID);
        return;
    }
    // Stored before loading starts, so a load that calls back at once already finds its entry.
    auto entry = LoadChildObj::Create(this, kID, dllName, std::move(callBack));
    _appdRoot[kID] = entry;
    // The local entry keeps the object alive even if a callback made inside this call clears the
    // table.
    entry->ExcuLoadDll();
}

bool ILRTSetup::IsLoaded(int kID) const {
    const auto it = _appdRoot.find(kID);
    return it != _appdRoot.end() && it->second && it->second->Appd();
}

std::string ILRTSetup::LoadError(int kID) const {
    const auto it = _appdRoot.find(kID);
    return it != _appdRoot.end() && it->second ? it->second->LoadError() : std::string();
}

// Drops the table's entries only. The shared domain stays, and a load routine under way keeps its
// own entry and runs on, so a later LoadDll works in the same domain.
void ILRTSetup::ClearAll() { _appdRoot.clear(); }

void ILRTSetup::UnloadAll() {
    // The load routines hold their entries (and so the domain) while they run.
    StopAllRoutines();
    _appdRoot.clear();
    // Routines, entries and the shared slot each hold the domain, so all three must let go before
    // it can close.
    LoadChildObj::ReleaseDomain();
}

size_t ILRTSetup::CollectedScriptMemory() {
    const std::shared_ptr<ScriptDomain>& domain = LoadChildObj::identicalAppd();
    return domain ? domain->CollectGarbage() : 0;
}

const std::string& ILRTSetup::FullName(const std::string& nameSpace, const std::string& clazzName) {
    // Both parts are compared separately, so a repeated call builds no string. "Game" and "Main"
    // give "Game.Main". The empty check covers the first call, where two empty names would match
    // the initial cache and return an empty string instead of ".".
    if (_lastFullName.empty() || nameSpace != _lastNameSpace || clazzName != _lastClazzName) {
        _lastNameSpace = nameSpace;
        _lastClazzName = clazzName;
        _lastFullName = nameSpace + "." + clazzName;
    }
    return _lastFullName;
}

ScriptDomain* ILRTSetup::DomainOf(int kid) const {
    auto it = _appdRoot.find(kid);
    if (it == _appdRoot.end() || !it->second) {
        Log::Warning("没有找到KID为" + std::to_string(kid) + "的热更代码块");
        return nullptr;
    }
    // Null without a warning while the entry has no domain yet, which is the case until its load
    // routine starts. Callers treat this like an unknown key.
    return it->second->Appd();
}

Value ILRTSetup::ExecuteMethod(int kid, const std::string& nameSpace, const std::string& clazzName,
                               const std::string& functionName, const Value& ins, std::span<const Value> param) {
    ScriptDomain* domain = DomainOf(kid);
    // Without a domain the result is an empty Value, so the result alone does not show whether the
    // method ran. The param span is only a view, and its values must outlive the call.
    return domain ? domain->Invoke(FullName(nameSpace, clazzName), functionName, ins, param) : Value();
}

Value ILRTSetup::GetPropertyValue(int kid, const std::string& nameSpace, const std::string& clazzName,
                                  const std::string& propertyName, const Value& ins) {
    ScriptDomain* domain = DomainOf(kid);
    return domain ? domain->GetProperty(FullName(nameSpace, clazzName), propertyName, ins) : Value();
}

void ILRTSetup::SetPropertyValue(int kid, const std::string& nameSpace, const std::string& clazzName,
                                 const std::string& propertyName, const Value& value, const Value& ins) {
    // Without a domain the write is dropped, and the caller gets no sign of it.
    if (ScriptDomain* domain = DomainOf(kid)) domain->SetProperty(FullName(nameSpace, clazzName), propertyName, value, ins);
}

Value ILRTSetup::GetFieldValue(int kid, const std::string& nameSpace, const std::string& clazzName,
                               const std::string& fieldName, const Value& ins) {
    ScriptDomain* domain = DomainOf(kid);
    return domain ? domain->GetField(FullName(nameSpace, clazzName), fieldName, ins) : Value();
}

void ILRTSetup::SetFieldValue(int kid, const std::string& nameSpace, const std::string& clazzName,
                              const std::string& fieldName, const Value& value, const Value& ins) {
    if (ScriptDomain* domain = DomainOf(kid)) domain->SetField(FullName(nameSpace, clazzName), fieldName, value, ins);
}

// The routine joins the code-loading routines, which LoadChildObj starts on this same host.
void ILRTSetup::ExecuteCoroutine(Routine routine) {
    StartRoutine(std::move(routine));
}

// Makes no distinction between routines: a code load under way ends too, and its callback then
// does not come.
void ILRTSetup::StopAllCoroutine() { StopAllRoutines(); }

// This and the next three handlers are bound to the script calls Log.Info, Warning, Error and
// Exception by LoadChildObj::SetupCLRRedirection. They return an empty Value because logging has
// no result.
Value ILRTSetup::DLog(ScriptDomain& domain, RedirectedCall& call) {
    Log::Info(WithStack(domain, call));
    return {};
}

Value ILRTSetup::DWLog(ScriptDomain& domain, RedirectedCall& call) {
    Log::Warning(WithStack(domain, call));
    return {};
}

Value ILRTSetup::DELog(ScriptDomain& domain, RedirectedCall& call) {
    Log::Error(WithStack(domain, call));
    return {};
}

Value ILRTSetup::DEXCLog(ScriptDomain& /*domain*/, RedirectedCall& call) {
    Log::Exception(LoggedText(call));
    return {};
}

namespace {
// A script passes the argument array as a list (or nothing).
std::span<const Value> Arguments(const Value& param) {
    // Anything but a list, a single plain value included, counts as no arguments.
    if (!param.IsList()) return {};
    // The span points into the list that param refers to, so param must stay alive until the call
    // is over. The ExecuteMethod binding ensures this by holding it as its own parameter.
    return std::span<const Value>(param.AsList());
}
}  // namespace

// A lambda stands in where a script's arguments need work first: LoadDll checks the name and
// ExecuteMethod unpacks a list. IsLoaded, LoadError and UnloadAll are not registered here.
CS_REFLECT(
    ILRTSetup, "ILRTSetup",
    "The script host: the loaded code by game key and the routines scripts hand over (ILRTSetup.Ins)") {
    t.Base<Component>();
    t.Field("_useLocalDLL", &ILRTSetup::_useLocalDLL);
    t.Field("_useLocalConfig", &ILRTSetup::_useLocalConfig);
    t.Field("_scriptMemoryLimitMB", &ILRTSetup::_scriptMemoryLimitMB);
    t.Field("_scriptTimeLimitSeconds", &ILRTSetup::_scriptTimeLimitSeconds)
        .Doc("Seconds one call into the scripts may run; <= 0 for no limit");
    t.StaticProperty("Ins", [] { return ILRTSetup::Ins(); }).Doc("The script host, or nil");
    t.Property("UseLocalDLL", &ILRTSetup::UseLocalDLL);
    t.Property("UseLocalConfig", &ILRTSetup::UseLocalConfig);
    // The code file must lie in the data or the package folder (ScriptPaths).
    t.Method("LoadDll",
             [](ILRTSetup& s, int kID, std::string dllName, std::function<void(int)> callBack) {
                 // Runs before the host stores an entry, and on the name with the extension that
                 // ExcuLoadDll will append.
                 ScriptPaths::CheckName(dllName + ".dll");
                 s.LoadDll(kID, dllName, std::move(callBack));
             })
        .Doc("Loads the code file <name>.dll for the game key; done(kid) once it ran",
             {"kid", "name", "done"});
    t.Method("ClearAll", &ILRTSetup::ClearAll);
    t.Method("ExecuteMethod",
             [](ILRTSetup& s, int kid, std::string ns, std::string clazz, std::string fn, Value ins,
                Value param) { return s.ExecuteMethod(kid, ns, clazz, fn, ins, Arguments(param)); })
        .Doc("Calls a script class's method by name (on `instance` when given) with the arguments in `param`",
             {"kid", "namespace", "className", "method", "instance", "param"});
    t.Method("GetPropertyValue", &ILRTSetup::GetPropertyValue)
        .Doc("Reads a script class's property by name",
             {"kid", "namespace", "className", "property", "instance"});
    t.Method("SetPropertyValue", &ILRTSetup::SetPropertyValue)
        .Doc("Writes a script class's property by name",
             {"kid", "namespace", "className", "property", "value", "instance"});
    t.Method("GetFieldValue", &ILRTSetup::GetFieldValue)
        .Doc("Reads a script class's field by name", {"kid", "namespace", "className", "field", "instance"});
    t.Method("SetFieldValue", &ILRTSetup::SetFieldValue)
        .Doc("Writes a script class's field by name",
             {"kid", "namespace", "className", "field", "value", "instance"});
    t.Method("ExecuteCoroutine", &ILRTSetup::ExecuteCoroutine)
        .Doc("Runs a routine on the script host (ended by StopAllCoroutine)", {"routine"});
    t.Method("StopAllCoroutine", &ILRTSetup::StopAllCoroutine).Doc("Ends every routine the script host runs");
}

}  // namespace cs
