#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace cs {

// The script API as files for script authors' tools, made from the
// reflection registry and the sandbox itself: LuaLS (lua-language-server)
// definition files of every registered type, and the globals a script may
// read, as a luacheck standard.
class LuaApi {
public:
    // The file that marks a folder as one this class writes (and may clean).
    static constexpr const char* kMarker = ".cardsalon-lua-api";
    // The luacheck standard's file in that folder (not a .lua file, so the
    // language server does not read it as a definition).
    static constexpr const char* kLuacheckFile = "globals.luacheck";

    // Writes the definitions and the luacheck standard into `folder`, made
    // when missing; definition files of an earlier run that are no longer made
    // go. A folder that holds other files and no marker is refused. Returns
    // an error text, empty on success.
    static std::string Write(const std::filesystem::path& folder);

    // The definition files, by file name: one per top-level name (a type with
    // the types nested in it, "ScriptBehaviourAdapter.Adaptor" in
    // ScriptBehaviourAdapter.lua) and cardsalon.lua for the sandbox's own
    // functions and the value shapes (Vector2, Color ...).
    static std::map<std::string, std::string> Definitions();

    // A Lua chunk returning a luacheck standard: {read_globals = {...}}, the
    // sandbox's globals (with their library tables' fields) and every native
    // type with the members scripts reach on its type table.
    static std::string LuacheckGlobals();
};

}  // namespace cs
