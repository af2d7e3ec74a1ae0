/*
 * Holds the texts, the current language, the listeners and the picture resolver in one
 * function-local static. ImportCsv has CsvReader split the text, checks the whole table and only
 * then merges it. GetText looks up the key, then the current language, and falls back to the key
 * itself. SetLanguage stores the new code before it calls the listeners, so they can already fetch
 * texts in it.
 */
#include "engine/l10n/LocalizationService.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "engine/Assets.h"
#include "engine/Log.h"
#include "engine/l10n/CsvReader.h"

namespace cs {

namespace {

struct Tables {
    // key -> language -> text
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> texts;
    // In order of first appearance, without duplicates.
    std::vector<std::string> languages;
    std::string current;
    // Emptied by ImportCsv and Clear, so a text still missing after an import is reported again.
    std::set<std::pair<std::string, std::string>> warned;  // (key, language)
    std::map<int, LocalizationService::LanguageListener> listeners;
    int nextListener = 0;
    LocalizationService::PictureResolver pictureResolver;
};

Tables& State() {
    static Tables tables;
    return tables;
}

void NotifyLanguage() {
    // A copy, because a listener may call SetLanguage. That runs a full round of its own, after
    // which this round goes on with the code it started with.
    const std::string language = State().current;
    // A listener may remove itself or others: call only those still there.
    std::vector<int> ids;
    for (const auto& [id, listener] : State().listeners) ids.push_back(id);
    for (int id : ids) {
        auto it = State().listeners.find(id);
        if (it == State().listeners.end()) continue;
        try {
            // Copied so that a listener that removes itself does not destroy the function being
            // run.
            LocalizationService::LanguageListener listener = it->second;
            listener(language);
        } catch (const std::exception& e) {
            Log::Exception(fmt::format("{} in a language listener", e.what()));
        }
    }
}

// Takes a null error and returns false, so that a caller can report and leave in one statement.
bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

bool LocalizationService::ImportCsv(std::string_view csv, std::string* error) {
    CsvReader::Rows rows;
    std::string parseError;
    if (!CsvReader::Parse(csv, rows, parseError)) return Fail(error, parseError);
    if (rows.empty() || rows[0].empty() || rows[0][0] != "key")
        return Fail(error, "the first row must start with the column \"key\"");
    const std::vector<std::string>& header = rows[0];
    for (size_t c = 1; c < header.size(); ++c) {
        if (header[c].empty()) return Fail(error, fmt::format("column {} has no language code", c + 1));
        // The count includes the column itself, so more than one means a repeat.
        if (std::count(header.begin() + 1, header.end(), header[c]) > 1)
            return Fail(error, fmt::format("language {} has two columns", header[c]));
    }
    // Spreadsheets save blank rows as ",,": those are skipped.
    auto blank = [](const std::vector<std::string>& row) {
        return std::all_of(row.begin(), row.end(), [](const std::string& f) { return f.empty(); });
    };
    for (size_t r = 1; r < rows.size(); ++r) {
        // Shorter records are allowed and filled up below. The number in the message counts
        // records with the header as 1; CsvReader drops empty lines, so it can differ from the
        // line in the text.
        if (rows[r].size() > header.size())
            return Fail(error, fmt::format("record {} has more fields than the header", r + 1));
        // Reading the first field is fine because CsvReader gives each record at least one.
        if (rows[r][0].empty() && !blank(rows[r]))
            return Fail(error, fmt::format("record {} has no key", r + 1));
    }

    // The checks are done by now and the shared tables are still untouched, which is what makes a
    // rejected table change nothing.
    Tables& s = State();
    // New languages go to the end; known ones keep their place.
    for (size_t c = 1; c < header.size(); ++c)
        if (std::find(s.languages.begin(), s.languages.end(), header[c]) == s.languages.end())
            s.languages.push_back(header[c]);
    for (size_t r = 1; r < rows.size(); ++r) {
        if (blank(rows[r])) continue;
        auto& texts = s.texts[rows[r][0]];
        // With the header key,en,fr the record hi,Hello stores "Hello" for en and "" for fr. The
        // empty text also replaces an earlier one, and GetText then treats it as missing. If a key
        // occurs twice, the later record wins.
        for (size_t c = 1; c < header.size(); ++c) texts[header[c]] = c < rows[r].size() ? rows[r][c] : "";
    }
    s.warned.clear();
    // Comes last so that the listeners find the new texts in place. A table with only the key
    // column has no language to choose.
    if (s.current.empty() && header.size() > 1) SetLanguage(header[1]);
    return true;
}

void LocalizationService::Clear() {
    // The listeners are not called here, and the picture resolver stays. With the current language
    // empty, the next import chooses one again.
    Tables& s = State();
    s.texts.clear();
    s.languages.clear();
    s.current.clear();
    s.warned.clear();
}

std::vector<std::string> LocalizationService::Languages() {
    return State().languages;
}

const std::string& LocalizationService::CurrentLanguage() {
    return State().current;
}

bool LocalizationService::SetLanguage(const std::string& code) {
    // The code is not compared with the known languages: one without a table is accepted, and
    // GetText then returns the keys.
    if (code.empty()) return false;
    // Choosing the current language again succeeds without calling the listeners.
    if (State().current == code) return true;
    State().current = code;
    NotifyLanguage();
    return true;
}

std::string LocalizationService::GetText(const std::string& key) {
    Tables& s = State();
    if (auto row = s.texts.find(key); row != s.texts.end()) {
        if (auto text = row->second.find(s.current); text != row->second.end() && !text->second.empty())
            return text->second;
    }
    // The insertion succeeds only the first time for a key and language, which limits the warning
    // to one.
    if (s.warned.emplace(key, s.current).second)
        Log::Warning(fmt::format("no text for key \"{}\" in language \"{}\"", key, s.current));
    return key;
}

int LocalizationService::AddLanguageListener(LanguageListener listener) {
    const int id = ++State().nextListener;
    State().listeners.emplace(id, std::move(listener));
    return id;
}

void LocalizationService::RemoveLanguageListener(int id) {
    State().listeners.erase(id);
}

void LocalizationService::SetPictureResolver(PictureResolver resolver) {
    // An empty function takes the resolver away, and ResolvePicture then returns null.
    State().pictureResolver = std::move(resolver);
}

PictureAsset* LocalizationService::ResolvePicture(const std::string& name) {
    // The copy stays valid even if the resolver installs another one while it runs.
    const PictureResolver resolve = State().pictureResolver;
    if (!resolve) return nullptr;
    try {
        return resolve(name);
    } catch (const std::exception& e) {
        Log::Exception(fmt::format("{} while resolving picture {}", e.what(), name));
        return nullptr;
    }
}

CS_REFLECT(LocalizationService, "LocalizationService", "The text tables and the current language") {
    // The lambda returns the string by value, where CurrentLanguage itself gives a reference into
    // the shared state.
    t.StaticProperty("currentLanguage", [] { return CurrentLanguage(); });
    t.StaticProperty("languages", &LocalizationService::Languages)
        .Doc("Language codes in the order the tables introduced them");
    t.StaticMethod("SetLanguage", &LocalizationService::SetLanguage)
        .Doc("Any non-empty code; tells the listeners when it changes. False for an empty code.");
    t.StaticMethod("GetText", &LocalizationService::GetText)
        .Doc(
            "The key's text in the current language. A missing key, or one with no text in that language, "
            "gives the key itself (and a warning, once per key and language).");
    // Scripts get no error text back: this wrapper logs it as a warning and returns just false.
    t.StaticMethod("ImportCsv", [](std::string csv) {
         std::string error;
         if (ImportCsv(csv, &error)) return true;
         Log::Warning("localisation table not imported: " + error);
         return false;
     }).Args({"csv"});
    t.StaticMethod("AddLanguageListener", [](CallablePtr listener) {
         // Refused at once, so the mistake shows at this call and not at the next language change.
         if (!listener) throw ArgumentError("argument 1: expected a function");
         return AddLanguageListener([listener](const std::string& language) {
             const Value args[] = {Value(language)};
             listener->Invoke(args);
         });
     }).Args({"listener"});
    t.StaticMethod("RemoveLanguageListener", &LocalizationService::RemoveLanguageListener).Args({"id"});
}

}  // namespace cs
