#pragma once

#include <memory>

#include "engine/Routine.h"
#include "engine/RoutineRecord.h"
#include "engine/Value.h"
#include "scripthost/ScriptDomain.h"

namespace cs {

// A Lua coroutine seen as a resumable routine (an enumerator): a record
// that scripts make with coroutine.create(fn) and hand to native code (the
// coroutine converts to one).
//
// MoveNext resumes the coroutine: true when it yielded (Current is then the
// first yielded value), false once it has finished; an error inside is
// logged with its Lua stack (Log::Error) and ends it. Reset is not
// supported, as for a compiler-generated enumerator: a coroutine cannot be
// rewound. Dispose ends it (closing its pending to-be-closed variables).
//
// Run drives it as an engine routine. After each yield it waits for what
// was yielded: nothing or nil, the next frame; a number, that many
// seconds; Wait.Seconds / NextFrame / EndOfFrame / Until; an asynchronous
// operation record (an HTTP request, a scene load), until it is done;
// another routine record (a RoutineAdapter, a native routine), until that
// one has run to its end; anything else, the next frame.
//
// As a RoutineRecord it is what script routines cross to native code as:
// every member that takes a routine runs it through Take.
class RoutineAdapter final : public RoutineRecord, public std::enable_shared_from_this<RoutineAdapter> {
    CS_OBJECT(RoutineAdapter)

    // A finished routine.
    RoutineAdapter() = default;
    RoutineAdapter(std::shared_ptr<ScriptDomain::Core> core, int ref, lua_State* thread);
    ~RoutineAdapter() override;

    // The adapter of the coroutine at `index` (bridge code only).
    static std::shared_ptr<RoutineAdapter> FromThread(ScriptDomain::Core& core, lua_State* L, int index);

    const Value& Current() const { return _current; }
    bool MoveNext();
    // Throws std::logic_error.
    void Reset();
    void Dispose();

    static Routine Run(std::shared_ptr<RoutineAdapter> routine);
    // Run(this); an empty routine for an adapter not held by a shared pointer.
    Routine Take() override;

private:
    void Finish(bool closeThread);

    std::shared_ptr<ScriptDomain::Core> _core;
    int _ref = -1;
    lua_State* _thread = nullptr;
    Value _current;
};

}  // namespace cs
