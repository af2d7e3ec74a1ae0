#pragma once

#include <lua.hpp>

#include <memory>
#include <span>

#include "engine/Value.h"
#include "scripthost/LuaCore.h"

namespace cs {

// A plain Lua table that a script passed to native code, kept so native
// code can fill it later: tables cross by copy, so a member whose argument
// is an out-table (ResParser.GetAllResources) writes its result back
// through this. Holds a registry reference, released with the writer.
//
// Invoke(items) on the main thread stores every item of a map (under its
// string key) or a list (at 1..n) into the table, replacing what was there
// under those keys; other keys stay. Nothing once the domain is gone.
class LuaTableWriter final : public Callable {
public:
    // Takes a reference to the table at `index`.
    static std::shared_ptr<LuaTableWriter> Create(ScriptDomain::Core& core, lua_State* L, int index);

    LuaTableWriter(std::shared_ptr<ScriptDomain::Core> core, int ref);
    ~LuaTableWriter() override;
    LuaTableWriter(const LuaTableWriter&) = delete;
    LuaTableWriter& operator=(const LuaTableWriter&) = delete;

    // Throws ScriptError off the main thread or for an item with no Lua form.
    Value Invoke(std::span<const Value> args) override;
    bool Expired() const override { return !_core->IsOpen(); }

private:
    std::shared_ptr<ScriptDomain::Core> _core;
    int _ref;
};

}  // namespace cs
