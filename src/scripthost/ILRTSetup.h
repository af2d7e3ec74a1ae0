#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "engine/Component.h"
#include "engine/Object.h"
#include "engine/Value.h"
#include "scripthost/ScriptDomain.h"

namespace cs {

class LoadChildObj;

// The script host: owns the loaded code files by game key and is the one
// door through which the shell calls scripts by name. Its frame loop runs
// the code-loading routines and the routines scripts hand over.
class ILRTSetup : public Component {
    CS_OBJECT(ILRTSetup)
public:
    ILRTSetup();
    ~ILRTSetup() override;

    static ILRTSetup* Ins();

    bool UseLocalDLL() const { return _useLocalDLL; }
    bool UseLocalConfig() const { return _useLocalConfig; }
    size_t ScriptMemoryLimit() const;
    // Seconds one call into the scripts may run; <= 0 for no limit.
    double ScriptTimeLimit() const { return _scriptTimeLimitSeconds; }

    void LoadDll(int kID, const std::string& dllName, std::function<void(int)> callBack);
    // Whether the key's code file is in the script domain (a load that found no
    // file calls back without one; one that does not load reports "hotfix failed").
    bool IsLoaded(int kID) const;
    // Why the key's code file did not load (its callback never comes then); empty while it
    // loads, once it loaded, and for a key never asked for.
    std::string LoadError(int kID) const;
    void ClearAll();
    // Ends the script code of the process (a live reload of the lobby): stops the code loads and
    // the script routines under way, forgets every code file and lets go of the shared domain, so
    // the next LoadDll starts a new one. The old domain is closed once this returns unless a load
    // routine of another object still holds it.
    void UnloadAll();
    // The shared domain's heap after a full collection, in bytes; 0 without a domain.
    static size_t CollectedScriptMemory();

    Value ExecuteMethod(int kid, const std::string& nameSpace, const std::string& clazzName,
                        const std::string& functionName, const Value& ins, std::span<const Value> param);
    Value GetPropertyValue(int kid, const std::string& nameSpace, const std::string& clazzName,
                           const std::string& propertyName, const Value& ins);
    void SetPropertyValue(int kid, const std::string& nameSpace, const std::string& clazzName,
                          const std::string& propertyName, const Value& value, const Value& ins);
    Value GetFieldValue(int kid, const std::string& nameSpace, const std::string& clazzName,
                        const std::string& fieldName, const Value& ins);
    void SetFieldValue(int kid, const std::string& nameSpace, const std::string& clazzName,
                       const std::string& fieldName, const Value& value, const Value& ins);

    // A script's coroutine or a native routine (engine/RoutineRecord.h).
    void ExecuteCoroutine(Routine routine);
    void StopAllCoroutine();

    // Redirections of the scripts' log calls: the text, a line break, then the script stack.
    static Value DLog(ScriptDomain& domain, RedirectedCall& call);
    static Value DWLog(ScriptDomain& domain, RedirectedCall& call);
    static Value DELog(ScriptDomain& domain, RedirectedCall& call);
    // A script exception, unchanged, through the exception channel.
    static Value DEXCLog(ScriptDomain& domain, RedirectedCall& call);

    void Awake() override;
    void OnDestroy() override;

private:
    // The domain serving a kid; null (after the warning) when the kid has no entry.
    ScriptDomain* DomainOf(int kid) const;
    // nameSpace + "." + clazzName; the last one is kept, as callers repeat it. Valid until the
    // next call: the domain reads it before any script code runs.
    const std::string& FullName(const std::string& nameSpace, const std::string& clazzName);

    bool _useLocalDLL = false;
    bool _useLocalConfig = false;
    int _scriptMemoryLimitMB = 256;
    double _scriptTimeLimitSeconds = 5;
    std::map<int, std::shared_ptr<LoadChildObj>> _appdRoot;
    std::string _lastNameSpace, _lastClazzName, _lastFullName;
};

}  // namespace cs
