/*
 * Builds and recognises the file names the client keeps for itself, and tracks which temporary
 * names are in use in this process. TemporaryName makes a unique name, and HeldTemporaryName
 * registers its file name in a mutex-guarded set for its own lifetime, which IsHeldByThisProcess
 * looks up. The Is... tests work on the text alone and never touch the disk; IsReserved widens
 * IsClientState with logs and assemblies.
 */
#include "engine/DataFolderNames.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <set>

namespace cs {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
// More digits than a process id or a counter of ours has (and fewer than overflow a long long).
constexpr size_t kMaxDigits = 18;

char Lower(char c) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool EndsWithText(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool AllDigits(std::string_view text) {
    if (text.empty() || text.size() > kMaxDigits) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The file names of the temporary names held now, by every thread of the process.
std::mutex heldMutex;
std::set<std::string, std::less<>>& Held() {
    // Built on first use. The transparent std::less<> lets find take a string_view without making
    // a string.
    static std::set<std::string, std::less<>> held;
    return held;
}

std::string_view FileNameOf(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

HeldTemporaryName::HeldTemporaryName(std::string_view finalPath)
    : _path(DataFolderNames::TemporaryName(finalPath)) {
    std::lock_guard lock(heldMutex);
    // The file name without its folder is enough as a key, because the counter in it is shared by
    // the whole process.
    Held().emplace(FileNameOf(_path));
}

HeldTemporaryName::~HeldTemporaryName() {
    std::lock_guard lock(heldMutex);
    Held().erase(std::string(FileNameOf(_path)));
}

bool DataFolderNames::IsHeldByThisProcess(std::string_view name) {
    std::lock_guard lock(heldMutex);
    return Held().find(name) != Held().end();
}

bool DataFolderNames::IsPartialName(std::string_view name) {
    const auto endsWith = [name](std::string_view suffix) {
        // Something must stand before the suffix, so a file called just ".partial" does not count.
        return name.size() > suffix.size() && EndsWithText(name, suffix);
    };
    return endsWith(kPartialSuffix) || endsWith(kPartialRecordSuffix);
}

std::string DataFolderNames::TemporaryName(std::string_view path) {
    static std::atomic<unsigned long long> counter{0};
    // The atomic increment gives each caller its own number, even when threads ask for the same
    // path at once.
    return fmt::format("{}{}{}-{}", path, kTemporaryMark, ::getpid(), ++counter);
}

bool DataFolderNames::IsTemporaryName(std::string_view name, long long* pid) {
    // For "a.png.tmp-123-7" the mark is at 5, the numbers are "123-7" and the pid is 123.
    // Searching from the end lets the base name contain the mark itself; a mark at 0 has no base
    // name and is refused.
    const size_t mark = name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos || mark == 0) return false;
    const std::string_view numbers = name.substr(mark + kTemporaryMark.size());
    const size_t dash = numbers.find('-');
    if (dash == std::string_view::npos) return false;
    const std::string_view pidText = numbers.substr(0, dash);
    // A further dash, as in "1-2-3", leaves "2-3" after the first one and fails here. The pid is
    // written only after both parts pass.
    if (!AllDigits(pidText) || !AllDigits(numbers.substr(dash + 1))) return false;
    if (pid) {
        long long value = 0;
        for (char c : pidText) value = value * 10 + (c - '0');
        *pid = value;
    }
    return true;
}

bool DataFolderNames::IsClientState(std::string_view name) {
    for (std::string_view own :
         {kVersionInfo, kVersionInfoSignature, kBundleCacheFolder, kSettingsDatabase, kErrorReportQueue,
          kErrorReportQueueDamaged})
        if (SameText(name, own)) return true;
    // The length test makes the two parts meet exactly: "settings.db-wal" is 11 + 4 = 15
    // characters, so nothing can sit between them.
    for (std::string_view journal : kSettingsJournals)
        if (name.size() == kSettingsDatabase.size() + journal.size() &&
            SameText(name.substr(0, kSettingsDatabase.size()), kSettingsDatabase) &&
            EndsWithText(name, journal))
            return true;
    if (IsPartialName(name)) return true;
    // IsTemporaryName looks for the mark in lower case only, so the name is lowered first and
    // "A.TMP-1-2" is caught too.
    std::string lower(name);
    for (char& c : lower) c = Lower(c);
    return IsTemporaryName(lower);
}

bool DataFolderNames::IsReserved(std::string_view name) {
    // Unlike the partial suffixes, a bare ".log" or ".dll" counts as reserved.
    return IsClientState(name) || EndsWithText(name, kLogSuffix) || EndsWithText(name, kAssemblySuffix);
}

}  // namespace cs
