#include "scripthost/LuaCore.h"

#include <cstdio>
#include <cstdlib>

#include "scripthost/LuaClasses.h"
#include "scripthost/LuaModules.h"
#include "scripthost/LuaNativeTypes.h"

namespace cs {

namespace {

// Counts every byte and refuses growth past the cap unless bridge code is
// running. Lua turns a refusal into a "not enough memory" error after an
// emergency collection.
void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* core = static_cast<ScriptDomain::Core*>(ud);
    const size_t old = ptr ? osize : 0;  // without ptr, osize names the kind of object
    if (nsize == 0) {
        std::free(ptr);
        core->used -= old;
        return nullptr;
    }
    if (nsize > old && core->exempt == 0 && core->used - old + nsize > core->limit) return nullptr;
    void* grown = std::realloc(ptr, nsize);
    if (grown) core->used = core->used - old + nsize;
    return grown;
}

// Every error is raised inside a protected call; reaching this is a bridge bug.
int Panic(lua_State* L) {
    const char* message = lua_tostring(L, -1);
    std::fprintf(stderr, "unprotected Lua error: %s\n", message ? message : "?");
    std::abort();
}

}  // namespace

ScriptDomain::Core::Core(size_t memoryLimit, double timeLimitSeconds)
    : limit(memoryLimit), watchdog(timeLimitSeconds) {}

ScriptDomain::Core::~Core() {
    Close();
}

bool ScriptDomain::Core::Open() {
    L = lua_newstate(&Allocate, this);
    if (!L) return false;
    *static_cast<Core**>(lua_getextraspace(L)) = this;  // new threads copy it
    lua_atpanic(L, &Panic);
    watchdog.Install(L);
    return true;
}

// lua_gc does nothing while the collector runs (inside a finalizer), so this is safe anywhere.
size_t ScriptDomain::Core::Room(bool collect) {
    if (collect && IsOpen()) {
        ++exempt;
        lua_gc(Thread(), LUA_GCCOLLECT);
        --exempt;
    }
    return used < limit ? limit - used : 0;
}

bool ScriptDomain::Core::WithinSlack() {
    if (used <= limit + kBridgeSlack || !IsOpen()) return true;
    ++exempt;
    lua_gc(Thread(), LUA_GCCOLLECT);
    --exempt;
    return used <= limit + kBridgeSlack;
}

void ScriptDomain::Core::Close() {
    if (!L) return;
    closing = true;
    ++exempt;
    lua_close(L);  // finalizers release what userdata held; wrappers queue and are ignored below
    --exempt;
    {
        std::lock_guard lock(_releaseLock);
        _closed = true;
        _releasedRefs.clear();
        _forgottenTables.clear();
        _hasReleases = false;
    }
    L = nullptr;
    current = nullptr;
    scriptObjects.clear();
    natives.reset();
    classes.reset();
    modules.reset();
}

void ScriptDomain::Core::Release(int ref) {
    if (ref < 0) return;  // LUA_NOREF, LUA_REFNIL
    std::lock_guard lock(_releaseLock);
    if (_closed) return;
    _releasedRefs.push_back(ref);
    _hasReleases.store(true, std::memory_order_release);
}

void ScriptDomain::Core::ForgetTable(const void* table) {
    std::lock_guard lock(_releaseLock);
    if (_closed) return;
    _forgottenTables.push_back(table);
    _hasReleases.store(true, std::memory_order_release);
}

void ScriptDomain::Core::ApplyReleases() {
    if (!IsOpen()) return;
    std::vector<int> refs;
    std::vector<const void*> tables;
    {
        std::lock_guard lock(_releaseLock);
        refs.swap(_releasedRefs);
        tables.swap(_forgottenTables);
        _hasReleases.store(false, std::memory_order_release);
    }
    // A new wrapper may already serve the same table: only dead entries go.
    // Tables first: a released reference may be what keeps the address unique.
    for (const void* table : tables) {
        auto it = scriptObjects.find(table);
        if (it != scriptObjects.end() && it->second.expired()) scriptObjects.erase(it);
    }
    ++exempt;
    for (int ref : refs) luaL_unref(Thread(), LUA_REGISTRYINDEX, ref);
    --exempt;
}

}  // namespace cs
