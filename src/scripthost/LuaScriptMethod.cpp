/*
 * Takes over an existing registry reference to a Lua function and releases it through the shared
 * core, which it keeps alive until then.
 */
#include "scripthost/LuaScriptMethod.h"

namespace cs {

ScriptMethod::ScriptMethod(std::shared_ptr<ScriptDomain::Core> core, int ref, std::string name,
                           int paramCount, bool hasReceiver)
    : _core(std::move(core)),
      _ref(ref),
      _name(std::move(name)),
      _paramCount(paramCount),
      _hasReceiver(hasReceiver) {}

ScriptMethod::~ScriptMethod() {
    _core->Release(_ref);
}

}  // namespace cs
