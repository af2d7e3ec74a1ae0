#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cs {

// Field values set from outside the scene files ("--set Canvas/Button._interactable=false" on
// the command line, or a JSON settings file), applied by the tree reader to components that
// a scene file creates, before they wake. Syntax: docs/formats-content.md. Main thread only.
class FieldOverrides {
public:
    struct Entry {
        std::string objectPath;  // the object's path in the scene: "Canvas/Panel"
        std::string component;   // a registered type name: "Test.Gadget"
        std::string field;
        std::string valueJson;  // the value as a JSON text
        bool applied = false;   // reached a component at least once
        bool warned = false;    // reported as matching nothing
    };

    static FieldOverrides& Instance();

    // "Object/Component.field=value"; the value is JSON when it parses as JSON, else a plain
    // string. A later entry for the same target replaces the earlier one. False with an error
    // text when the assignment is malformed.
    bool Add(std::string_view assignment, std::string* error = nullptr);
    // Every "--set A" and "--set=A" among the arguments; returns the error texts.
    std::vector<std::string> AddFromCommandLine(std::span<const char* const> args);
    // A JSON object {"Object/Component.field": value, ...}; when any target is malformed, none is added.
    bool AddFromJson(std::string_view text, std::string* error = nullptr);
    bool AddFromFile(const std::filesystem::path& path, std::string* error = nullptr);
    void Clear() { _entries.clear(); }
    const std::vector<Entry>& Entries() const { return _entries; }

    // The entries for a component of `component` type on the object at `objectPath`; they
    // count as applied from now on.
    std::vector<const Entry*> Take(std::string_view objectPath, std::string_view component);
    // Warns once about each entry that has reached no component so far.
    void WarnUnmatched(std::string_view sceneName);

private:
    bool AddEntry(std::string_view target, std::string valueJson, std::string* error);

    std::vector<Entry> _entries;
};

}  // namespace cs
