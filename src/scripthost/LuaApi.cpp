#include "scripthost/LuaApi.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/Object.h"
#include "engine/TypeInfo.h"
#include "scripthost/LuaCore.h"
#include "scripthost/ScriptDomain.h"

namespace cs {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSandboxFile = "cardsalon.lua";

bool IsKeyword(std::string_view s) {
    static const std::set<std::string_view> kKeywords = {
        "and", "break", "do",  "else", "elseif", "end",    "false",  "for",  "function", "goto",  "if",
        "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};
    return kKeywords.count(s) > 0;
}

bool IsIdentifier(std::string_view s) {
    if (s.empty() || IsKeyword(s)) return false;
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

std::vector<std::string> Split(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', start)) {
        parts.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(name.substr(start));
    return parts;
}

// A dotted name every step of which is an identifier: it can be written as a Lua path.
bool IsPath(const std::string& name) {
    const auto parts = Split(name);
    return std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return IsIdentifier(p); });
}

// A Lua string literal of any text.
std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\{:03d}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A description as one line (in a @field) or as comment lines above a declaration.
std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

void CommentLines(std::string& out, const std::string& text) {
    if (text.empty()) return;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out += "---" + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
}

// A type name as written in an annotation: the registry's names never hold
// line breaks, but a conversion's own text might.
std::string TypeText(ScriptTypeFn fn) {
    std::string type = fn ? fn() : std::string("any");
    if (type.empty()) type = "any";
    return OneLine(type);
}

// How a member is reached from its type's global: T.name, or T["name"] for a
// name that is no identifier.
std::string Access(const std::string& owner, const std::string& member) {
    return IsIdentifier(member) ? owner + "." + member : owner + "[" + Quote(member) + "]";
}

std::string FieldKey(const std::string& member) {
    return IsIdentifier(member) ? member : "[" + Quote(member) + "]";
}

struct Param {
    std::string name;
    std::string type;
    bool optional = false;
};

// The parameters of a method as script authors see them: the registration's
// names where given (checked: an identifier, used once), else a1, a2 ...; a
// last name "..." (of a variadic method) stands for any further arguments.
// `vararg` is empty when there are none, else their type.
std::vector<Param> ParamsOf(const MethodInfo& m, std::string& vararg) {
    std::vector<Param> params;
    std::set<std::string> used;
    vararg.clear();
    const size_t count = m.arity >= 0 ? static_cast<size_t>(m.arity) : m.paramNames.size();
    for (size_t i = 0; i < count; ++i) {
        Param p;
        p.name = fmt::format("a{}", i + 1);
        p.type = i < m.paramTypes.size() ? TypeText(m.paramTypes[i]) : "any";
        if (i < m.paramNames.size()) {
            std::string named = m.paramNames[i];
            std::string type;
            if (const size_t colon = named.find(':'); colon != std::string::npos) {
                type = named.substr(colon + 1);
                named.resize(colon);
            }
            const auto trim = [](std::string& s) {
                s.erase(0, s.find_first_not_of(' '));
                s.erase(s.find_last_not_of(' ') + 1);
            };
            trim(named);
            trim(type);
            if (named == "..." && m.arity < 0 && i + 1 == count) {
                vararg = type.empty() ? "any" : OneLine(type);
                break;
            }
            bool optional = false;
            if (!named.empty() && named.back() == '?') {
                optional = true;
                named.pop_back();
            }
            if (IsIdentifier(named) && named != "self" && !used.count(named)) {
                p.name = named;
                p.optional = optional;
            }
            if (!type.empty()) p.type = OneLine(type);
        }
        used.insert(p.name);
        params.push_back(std::move(p));
    }
    if (m.arity < 0 && m.paramNames.empty()) vararg = "any";
    return params;
}

std::string FunType(const MethodInfo& m, const std::string& self) {
    std::string vararg;
    const auto params = ParamsOf(m, vararg);
    std::vector<std::string> parts;
    if (!self.empty()) parts.push_back("self: " + self);
    for (const Param& p : params) parts.push_back(p.name + (p.optional ? "?: " : ": ") + p.type);
    if (!vararg.empty()) parts.push_back("...: " + vararg);
    std::string text = "fun(";
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    text += ")";
    if (m.resultType) text += ": " + TypeText(m.resultType);
    return text;
}

// One method name (static or not) of a type, with every arity registered for it.
void WriteMethod(std::string& out, const TypeInfo& type, const std::vector<const MethodInfo*>& group) {
    const MethodInfo& m = *group.front();
    std::string description;
    for (const MethodInfo* each : group)
        if (description.empty()) description = each->description;
    out += "\n";
    CommentLines(out, description);
    std::string vararg;
    const auto params = ParamsOf(m, vararg);
    std::vector<std::string> names;
    for (const Param& p : params) {
        out += fmt::format("---@param {}{} {}\n", p.name, p.optional ? "?" : "", p.type);
        names.push_back(p.name);
    }
    if (!vararg.empty()) {
        out += "---@param ... " + vararg + "\n";
        names.push_back("...");
    }
    if (m.resultType) out += fmt::format("---@return {}\n", TypeText(m.resultType));
    for (size_t i = 1; i < group.size(); ++i)
        out += "---@overload " + FunType(*group[i], group[i]->isStatic ? std::string() : type.Name()) + "\n";
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
    if (IsPath(type.Name()) && IsIdentifier(m.name)) {
        out += fmt::format("function {}{}{}({}) end\n", type.Name(), m.isStatic ? "." : ":", m.name, list);
    } else if (IsPath(type.Name())) {
        const std::string withSelf = m.isStatic ? list : (list.empty() ? "self" : "self, " + list);
        out += fmt::format("{} = function({}) end\n", Access(type.Name(), m.name), withSelf);
    }
}

std::string TypeBlock(const TypeInfo& type) {
    std::string out = "\n";
    CommentLines(out, type.Description());
    std::vector<std::pair<std::string, int64_t>> constants;
    std::vector<const FieldInfo*> members;
    for (const FieldInfo& f : type.OwnFields()) members.push_back(&f);
    for (const PropertyInfo& p : type.OwnProperties()) {
        if (p.isEnumConstant && p.get) {
            const Value v = p.get(nullptr);
            constants.emplace_back(p.name, v.IsInt() ? v.AsInt() : 0);
        } else {
            members.push_back(&p);
        }
    }
    const bool isEnum = !constants.empty() && members.empty() && type.OwnMethods().empty() && !type.Base();
    if (isEnum) {
        out += "---@enum " + type.Name() + "\n";
    } else {
        out += "---@class " + type.Name();
        if (type.Base() && type.Base()->IsRegistered()) out += ": " + type.Base()->Name();
        out += "\n";
        for (const FieldInfo* f : members) {
            std::string note = OneLine(f->description);
            const char* access = !f->set ? "read-only" : !f->get ? "write-only" : nullptr;
            if (access) note += note.empty() ? fmt::format("({})", access) : fmt::format(" ({})", access);
            if (f->isStatic) note += note.empty() ? "(static)" : " (static)";
            out += fmt::format("---@field {} {}{}\n", FieldKey(f->name), TypeText(f->scriptType),
                               note.empty() ? "" : " " + note);
        }
    }
    if (!IsPath(type.Name())) {
        out += "-- (no global: the name is not a Lua path)\n";
        return out;
    }
    if (constants.empty()) {
        out += type.Name() + " = {}\n";
    } else {
        out += type.Name() + " = {\n";
        for (const auto& [name, value] : constants)
            out += fmt::format("    {} = {},\n", FieldKey(name), value);
        out += "}\n";
    }
    // Methods by name and kind, in registration order.
    std::vector<std::vector<const MethodInfo*>> groups;
    for (const MethodInfo& m : type.OwnMethods()) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return g.front()->name == m.name && g.front()->isStatic == m.isStatic;
        });
        if (it == groups.end()) {
            groups.push_back({&m});
        } else {
            it->push_back(&m);
        }
    }
    for (const auto& group : groups) WriteMethod(out, type, group);
    return out;
}

// The file of a top-level name: its letters, digits and underscores.
std::string FileNameOf(const std::string& top) {
    std::string name;
    for (char c : top)
        name += ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
                    ? c
                    : '_';
    if (name.empty() || name == "cardsalon") name = "_" + name;
    return name + ".lua";
}

constexpr const char* kSandboxDefinitions = R"(---@meta cardsalon
-- The script sandbox's own functions and the value shapes that native members
-- take and give (written by cardsalon --lua-api; do not edit).

---Registers a script class under its full name ("HotFix.Lobby": namespace, ".",
---class name) and returns its table; the class is also a global by that name.
---The base is a native type table (Component, IMessage ...), another class's
---table or its full name.
---@param fullName string
---@param base? table|string
---@return table
function class(fullName, base) end

---Whether a native object is there and not destroyed (false for nil).
---@param object any
---@return boolean
function IsAlive(object) end

---The same as table.unpack.
unpack = table.unpack

---A point or size of two numbers; a table {x = , y = } or {x, y}.
---@class Vector2
---@field x number
---@field y number

---A point of three numbers; a table {x = , y = , z = } (z may be left out) or {x, y, z}.
---@class Vector3
---@field x number
---@field y number
---@field z number

---A colour of four numbers from 0 to 1; {r = , g = , b = , a = } (a may be left out) or {r, g, b, a}.
---@class Color
---@field r number
---@field g number
---@field b number
---@field a number

---A rectangle; {x = , y = , width = , height = } or {x, y, width, height}.
---@class Rect
---@field x number
---@field y number
---@field width number
---@field height number
)";

// The registered types by top-level name, and the dotted prefixes that are
// namespaces (no type of their own).
struct Layout {
    std::map<std::string, std::vector<const TypeInfo*>> byTop;
    std::map<std::string, std::set<std::string>> namespacesByTop;
};

Layout LayoutOf() {
    Layout layout;
    const TypeRegistry& registry = TypeRegistry::Instance();
    for (const TypeInfo* type : registry.All()) {
        const auto parts = Split(type->Name());
        layout.byTop[parts.front()].push_back(type);
        std::string prefix;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i ? "." : "") + parts[i];
            if (!registry.Find(prefix)) layout.namespacesByTop[parts.front()].insert(prefix);
        }
    }
    return layout;
}

// ---- luacheck ----

// A tree of global names: each with its own fields.
struct Global {
    bool writable = false;
    bool otherFields = false;  // fields not known here (a table, an object of no known type)
    std::map<std::string, Global> fields;
};

bool IsPlainType(std::string type) {
    if (!type.empty() && type.back() == '?') type.pop_back();
    return type == "integer" || type == "number" || type == "string" || type == "boolean";
}

// What a script may reach under a value of that script type: the instance
// members of a registered type that no other type derives from (one level:
// what those hold is not checked), nothing under a plain value, anything
// under other values.
Global ValueGlobal(const std::string& scriptType, bool writable) {
    Global g;
    g.writable = writable;
    if (IsPlainType(scriptType)) return g;
    std::string name = scriptType;
    if (!name.empty() && name.back() == '?') name.pop_back();
    const TypeInfo* type = TypeRegistry::Instance().Find(name);
    if (!type) {
        g.otherFields = true;
        return g;
    }
    // The object may be of a derived type, with members of its own.
    for (const TypeInfo* other : TypeRegistry::Instance().All())
        if (other != type && other->IsA(*type)) g.otherFields = true;
    for (const TypeInfo* t = type; t; t = t->Base()) {
        const auto member = [&](const FieldInfo& f) {
            if (f.isStatic || g.fields.count(f.name)) return;
            Global& m = g.fields[f.name];
            m.writable = static_cast<bool>(f.set);
            m.otherFields = !IsPlainType(TypeText(f.scriptType));
        };
        for (const FieldInfo& f : t->OwnFields()) member(f);
        for (const PropertyInfo& p : t->OwnProperties()) member(p);
        for (const MethodInfo& m : t->OwnMethods())
            if (!m.isStatic) g.fields[m.name];
    }
    return g;
}

// What scripts reach on a type table: static members and instance methods of
// the type and its bases (T.Method(obj, ...)), nearest type first.
void TypeTableMembers(const TypeInfo& type, std::map<std::string, Global>& members) {
    for (const TypeInfo* t = &type; t; t = t->Base()) {
        const auto member = [&](const FieldInfo& f) {
            if (f.isStatic && !members.count(f.name))
                members[f.name] = ValueGlobal(TypeText(f.scriptType), static_cast<bool>(f.set));
        };
        for (const FieldInfo& f : t->OwnFields()) member(f);
        for (const PropertyInfo& p : t->OwnProperties()) member(p);
        for (const MethodInfo& m : t->OwnMethods()) members[m.name];
    }
}

void WriteGlobal(std::string& out, const std::string& name, const Global& g, int depth) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    out += indent + "[" + Quote(name) + "] = {";
    if (g.writable) out += "read_only = false, ";
    if (g.otherFields) out += "other_fields = true, ";
    if (g.fields.empty()) {
        out += "},\n";
        return;
    }
    out += "fields = {\n";
    for (const auto& [field, sub] : g.fields) WriteGlobal(out, field, sub, depth + 1);
    out += indent + "}},\n";
}

// The sandbox's globals, read from a fresh domain: each name, with the fields
// of the library tables (string, table, math ...).
void SandboxGlobals(std::map<std::string, Global>& globals) {
    ScriptDomain domain(ScriptDomain::Options{});
    lua_State* L = domain.State();
    lua_rawgeti(L, LUA_REGISTRYINDEX, domain.GetCore()->envRef);
    const int env = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, env)) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            const std::string name = lua_tostring(L, -2);
            Global& g = globals[name];
            if (lua_type(L, -1) == LUA_TTABLE && !lua_rawequal(L, -1, env)) {
                const int library = lua_gettop(L);
                lua_pushnil(L);
                while (lua_next(L, library)) {
                    if (lua_type(L, -2) == LUA_TSTRING) g.fields[lua_tostring(L, -2)];
                    lua_pop(L, 1);
                }
            } else if (lua_type(L, -1) == LUA_TTABLE) {
                g.otherFields = true;  // _G: the environment itself
            }
        }
        lua_pop(L, 1);
    }
    lua_settop(L, env - 1);
}

}  // namespace

std::map<std::string, std::string> LuaApi::Definitions() {
    std::map<std::string, std::string> files;
    files[kSandboxFile] = kSandboxDefinitions;
    const Layout layout = LayoutOf();
    for (const auto& [top, types] : layout.byTop) {
        std::string& out = files[FileNameOf(top)];
        if (out.empty())
            out =
                "---@meta\n-- Native types of the CardSalon shell (written by cardsalon --lua-api; do not "
                "edit).\n";
        if (auto it = layout.namespacesByTop.find(top); it != layout.namespacesByTop.end()) {
            std::vector<std::string> names(it->second.begin(), it->second.end());
            std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
                return std::count(a.begin(), a.end(), '.') < std::count(b.begin(), b.end(), '.') ||
                       (std::count(a.begin(), a.end(), '.') == std::count(b.begin(), b.end(), '.') && a < b);
            });
            for (const std::string& ns : names)
                if (IsPath(ns)) out += "\n" + ns + " = {}\n";
        }
        // Outer types before the types nested in them.
        std::vector<const TypeInfo*> ordered = types;
        std::stable_sort(ordered.begin(), ordered.end(), [](const TypeInfo* a, const TypeInfo* b) {
            return std::count(a->Name().begin(), a->Name().end(), '.') <
                   std::count(b->Name().begin(), b->Name().end(), '.');
        });
        for (const TypeInfo* type : ordered) out += TypeBlock(*type);
    }
    return files;
}

std::string LuaApi::LuacheckGlobals() {
    std::map<std::string, Global> globals;
    SandboxGlobals(globals);
    const TypeRegistry& registry = TypeRegistry::Instance();
    for (const TypeInfo* type : registry.All()) {
        const auto parts = Split(type->Name());
        Global* node = &globals[parts.front()];
        for (size_t i = 1; i < parts.size(); ++i) node = &node->fields[parts[i]];
        TypeTableMembers(*type, node->fields);
    }
    std::string out =
        "-- The globals a CardSalon script may read: the sandbox's functions and libraries and the\n"
        "-- native types with what their type tables hold (written by cardsalon --lua-api; do not edit).\n"
        "return {\n  read_globals = {\n";
    for (const auto& [name, g] : globals) WriteGlobal(out, name, g, 2);
    out += "  },\n}\n";
    return out;
}

std::string LuaApi::Write(const fs::path& folder) {
    std::error_code error;
    if (fs::exists(folder, error)) {
        if (!fs::is_directory(folder, error)) return fmt::format("{} is not a folder", folder.string());
        const bool ours = fs::exists(folder / kMarker, error);
        if (!ours && !fs::is_empty(folder, error))
            return fmt::format("{} holds other files: give an empty or new folder", folder.string());
    } else if (!fs::create_directories(folder, error)) {
        return fmt::format("cannot make {}: {}", folder.string(), error.message());
    }
    auto files = Definitions();
    files[kLuacheckFile] = LuacheckGlobals();
    files[kMarker] = "Written by cardsalon --lua-api; the .lua files here are replaced on each run.\n";
    for (const auto& [name, text] : files) {
        const fs::path path = folder / name;
        const fs::path temporary = folder / (name + ".tmp");
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out.flush()) return fmt::format("cannot write {}", temporary.string());
        }
        fs::rename(temporary, path, error);
        if (error) return fmt::format("cannot write {}: {}", path.string(), error.message());
    }
    // Definitions of types that are gone.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && entry.path().extension() == ".lua" && !files.count(name))
            fs::remove(entry.path(), error);
    }
    return {};
}

}  // namespace cs
