-- luacheck settings for the sample content: `luacheck .` in this folder (or
-- `luacheck --config content/.luacheckrc content` from the repository root).
-- The globals a script may read are the shell's own: `cardsalon --lua-api DIR`
-- writes them to DIR/globals.luacheck (scripts/lua-api writes build/lua-api of
-- the repository, beside the language server's definitions); $CARDSALON_LUA_API
-- names another DIR.
-- (luacheck gives a config no path of its own: the default is looked for from
-- the folder luacheck runs in, this one or the repository root.)
local candidates = {os.getenv("CARDSALON_LUA_API"), "../build/lua-api", "build/lua-api"}
local cardsalon, problems = nil, {}
for i = 1, 3 do
    local api = candidates[i]
    if api and not cardsalon then
        local loaded, result = pcall(dofile, api .. "/globals.luacheck")
        if loaded then cardsalon = result else problems[#problems + 1] = tostring(result) end
    end
end
if not cardsalon then
    error("no script API globals (run scripts/lua-api first): " .. table.concat(problems, "; "), 0)
end

-- Only the sandbox's globals and the native types: io, debug, package ... are unknown there.
stds.cardsalon = cardsalon
std = "cardsalon"
-- A method declared with `:` takes its receiver whether it uses it or not (the
-- shell passes it to methods whose first parameter is `self`).
self = false
max_line_length = 120
