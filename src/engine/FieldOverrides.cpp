/*
 * Collects field overrides from single assignments, command line arguments and JSON text into one
 * list, with each value stored as JSON text. The adding methods end in AddEntry, which splits the
 * target and keeps one entry per target. Take hands out the entries for one component and marks
 * them applied, and WarnUnmatched reports those still unmarked, so it is useful only after
 * components had their chance to call Take.
 */
#include "engine/FieldOverrides.h"

#include <fmt/format.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Log.h"

namespace cs {

namespace {
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}
}  // namespace

FieldOverrides& FieldOverrides::Instance() {
    static FieldOverrides overrides;
    return overrides;
}

bool FieldOverrides::Add(std::string_view assignment, std::string* error) {
    // The first '=' splits, so the value may hold more of them: "A/B.c=x=y" sets "x=y".
    const size_t equals = assignment.find('=');
    if (equals == std::string_view::npos)
        return Fail(error, fmt::format("override {:?} has no '='", assignment));
    const std::string_view text = assignment.substr(equals + 1);
    // Parsing without exceptions yields a discarded value on bad JSON. So false becomes a boolean
    // and 12 a number, while hello is stored as the string "hello"; a string 12 needs its own
    // quotes.
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    // A plain string may hold any bytes: dumping replaces invalid UTF-8 rather than throwing.
    const std::string valueJson =
        value.is_discarded()
            ? nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            : value.dump();
    return AddEntry(assignment.substr(0, equals), valueJson, error);
}

std::vector<std::string> FieldOverrides::AddFromCommandLine(std::span<const char* const> args) {
    constexpr std::string_view kOption = "--set";
    std::vector<std::string> errors;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i] ? args[i] : "";
        std::string error;
        // The separate form consumes the next argument too, so a value is not read again as an
        // option. A bad assignment is recorded and the loop goes on, keeping the good ones.
        if (arg == kOption) {
            if (i + 1 == args.size()) {
                errors.push_back("--set needs Object/Component.field=value");
            } else if (!Add(args[++i] ? args[i] : "", &error)) {
                errors.push_back(error);
            }
        } else if (arg.starts_with("--set=") && !Add(arg.substr(kOption.size() + 1), &error)) {
            errors.push_back(error);
        }
    }
    return errors;
}

bool FieldOverrides::AddFromJson(std::string_view text, std::string* error) {
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    // Text that fails to parse is not an object either, so syntax errors end here too.
    if (!doc.is_object()) return Fail(error, "field overrides must be a JSON object");
    // All or nothing: a file with one bad target changes no override.
    std::vector<Entry> before = _entries;
    for (const auto& [target, value] : doc.items()) {
        if (!AddEntry(target, value.dump(), error)) {
            // Restoring the copy also brings back entries that earlier targets of this document
            // had replaced, with their flags.
            _entries = std::move(before);
            return false;
        }
    }
    return true;
}

bool FieldOverrides::AddFromFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Streaming no characters sets the fail bit, so an empty file is reported here as well.
    if (!(in && text << in.rdbuf())) return Fail(error, fmt::format("cannot read {}", path.string()));
    std::string inner;
    if (AddFromJson(text.str(), &inner)) return true;
    return Fail(error, fmt::format("{}: {}", path.string(), inner));
}

bool FieldOverrides::AddEntry(std::string_view target, std::string valueJson, std::string* error) {
    // The component's type name may hold dots ("Test.Gadget"): the field is after the last
    // dot, the component after the last slash before it.
    const size_t dot = target.rfind('.');
    // Without a dot, slash becomes npos too and one test rejects both cases. "Canvas/Button._x"
    // has its slash at 6 and dot at 13, giving "Canvas", "Button" and "_x". The other tests refuse
    // an empty path, component or field.
    const size_t slash = dot == std::string_view::npos ? dot : target.rfind('/', dot);
    if (slash == std::string_view::npos || slash == 0 || dot == slash + 1 || dot + 1 == target.size())
        return Fail(error, fmt::format("override target {:?} is not Object/Component.field", target));
    Entry entry{std::string(target.substr(0, slash)), std::string(target.substr(slash + 1, dot - slash - 1)),
                std::string(target.substr(dot + 1)), std::move(valueJson)};
    // The replacement goes to the end of the list with both flags cleared, so it can be warned
    // about anew.
    std::erase_if(_entries, [&](const Entry& e) {
        return e.objectPath == entry.objectPath && e.component == entry.component && e.field == entry.field;
    });
    _entries.push_back(std::move(entry));
    return true;
}

// The pointers lead into _entries, so use them before anything is added or cleared. An entry
// counts as applied once path and type match, whether or not the field exists.
std::vector<const FieldOverrides::Entry*> FieldOverrides::Take(std::string_view objectPath,
                                                               std::string_view component) {
    std::vector<const Entry*> found;
    for (Entry& e : _entries) {
        if (e.objectPath != objectPath || e.component != component) continue;
        e.applied = true;
        found.push_back(&e);
    }
    return found;
}

void FieldOverrides::WarnUnmatched(std::string_view sceneName) {
    for (Entry& e : _entries) {
        if (e.applied || e.warned) continue;
        // A warned entry stays in the list and can still be taken by a component of a later scene.
        e.warned = true;
        Log::Warning(fmt::format("field override {}/{}.{} matched no component (scene {} loaded)",
                                 e.objectPath, e.component, e.field, sceneName));
    }
}

}  // namespace cs
