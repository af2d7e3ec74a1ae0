/*
 * Turns manifest text into ordered entries with a hash index beside them, and writes them back as
 * text. Parse and Add both check an entry before Append, which puts it into the list and the index
 * together; Find and the duplicate checks go through Probe. The index refers to entries by
 * position, so the order of the list must not change once entries are in it. A bad line ends Parse
 * with an error text, whereas Add, AddDontUpdate and Format throw.
 */
#include "hotfix/VersionManifest.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/Bundle.h"
#include "engine/DataFolderNames.h"
#include "util/VarekTools.h"

namespace cs {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\v\f";

bool IsLineBreak(char c) {
    return c == '\n' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    // Text of blanks alone gives an empty view, which Parse skips as an empty line. Inner blanks
    // stay: two blanks, "a b" and one blank give first 2, last 4 and so a length of 3.
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Gives one field more than there are commas, empty ones included: "a,,b" gives "a", "" and "b".
// The fields are views into the line and are valid only as long as its text.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string_view::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    fields.push_back(line.substr(start));
    return fields;
}

// Decimal text as an integer of type T, blanks and a sign allowed around it.
template <class T>
std::optional<T> ParseNumber(std::string_view text) {
    // The number is read at 64 bits and then checked against T, so 2147483648 is refused for
    // int32_t instead of wrapping to a negative value.
    const std::optional<int64_t> value = VarekTools::LongValueParser(text);
    if (!value || *value < std::numeric_limits<T>::min() || *value > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(*value);
}

}  // namespace

VersionManifest VersionManifest::Parse(std::string_view text) {
    VersionManifest manifest;
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    // Room for every line up front: the index never grows while it fills.
    const auto breaks = static_cast<size_t>(std::count_if(text.begin(), text.end(), IsLineBreak));
    // Breaks plus one is an upper bound on the lines, since CR LF counts twice here. Three CR LF
    // lines give 6 breaks and room for 7 entries.
    if (breaks >= kMaxEntries) {
        manifest._error = fmt::format("version_info: {} lines, at most {} are read", breaks + 1, kMaxEntries);
        return manifest;
    }
    manifest.Reserve(breaks + 1);
    int lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = static_cast<size_t>(
            std::find_if(text.begin() + static_cast<ptrdiff_t>(pos), text.end(), IsLineBreak) - text.begin());
        const std::string_view line = Trim(text.substr(pos, end - pos));
        // CR LF is stepped over as one break, which keeps the line numbers right. On a last line
        // without a break, pos ends up past the text and the loop stops.
        pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
        ++lineNumber;
        if (line.empty()) continue;

        // Returns the manifest with the entries read so far. The line number includes skipped
        // empty lines, so it matches the text as an editor shows it.
        auto fail = [&](const std::string& why) {
            manifest._error = fmt::format("version_info line {}: {}", lineNumber, why);
            return manifest;
        };
        const std::vector<std::string_view> fields = Split(line);
        if (fields.size() < 5) return fail(fmt::format("{} fields, at least 5 expected", fields.size()));
        const std::string name(fields[0]);
        // The index slot is fetched while the fields are checked: at 100,000 entries the table is
        // megabytes and a probe would otherwise wait for memory.
        const size_t hash = std::hash<std::string_view>{}(name);
        __builtin_prefetch(&manifest._slots[hash & (manifest._slots.size() - 1)]);
        const std::optional<int32_t> type = ParseNumber<int32_t>(fields[2]);
        const std::optional<int32_t> version = ParseNumber<int32_t>(fields[3]);
        const std::optional<int64_t> size = ParseNumber<int64_t>(fields[4]);
        if (!type) return fail(fmt::format("kind {:?} is not a 32-bit integer", fields[2]));
        if (!version) return fail(fmt::format("version {:?} is not a 32-bit integer", fields[3]));
        if (!size) return fail(fmt::format("size {:?} is not a 64-bit integer", fields[4]));
        if (*size < 0) return fail(fmt::format("size {} is negative", *size));
        // Names become cache file names: a separator or ".." must never reach the file system,
        // and neither may a name of the client's own files there.
        if (!Bundle::IsPlainName(name)) return fail(fmt::format("name {:?} is not a plain file name", name));
        if (DataFolderNames::IsReserved(name))
            return fail(fmt::format("name {:?} is reserved for the client's own files", name));
        // Probe stops at the name's own slot or at a free one, so a filled slot here means a
        // duplicate.
        if (manifest._slots[manifest.Probe(name, hash)].position)
            return fail(fmt::format("name {:?} is already present", name));
        manifest.Append(
            std::make_shared<FileMD5Obj>(name, std::string(fields[1]), *type, *version, *size, ""), hash);
        // Fields from the sixth on are names, taken as they stand: "ctl,0,99,1,0,a,b" adds "a" and
        // "b". A further control line adds to the same list.
        if (*type == kControlType) {
            for (size_t i = 5; i < fields.size(); ++i) manifest._dontUpdateList.emplace_back(fields[i]);
        }
    }
    return manifest;
}

std::shared_ptr<FileMD5Obj> VersionManifest::Find(std::string_view name) const {
    // A manifest that has had no room reserved has no table, and Probe needs at least one slot for
    // its mask.
    if (_slots.empty()) return nullptr;
    const Slot& slot = _slots[Probe(name, std::hash<std::string_view>{}(name))];
    return slot.position ? _entries[slot.position - 1] : nullptr;
}

size_t VersionManifest::Probe(std::string_view name, size_t hash) const {
    const size_t mask = _slots.size() - 1;
    // Steps to the next slot on a collision and wraps at the end, from 15 to 0 in a table of 16.
    // The search ends because at least half the slots are free. Equal hashes do not prove equal
    // names, hence the name comparison.
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = _slots[at];
        if (!slot.position ||
            (slot.hash == static_cast<uint32_t>(hash) && _entries[slot.position - 1]->fileName == name))
            return at;
    }
}

void VersionManifest::Reserve(size_t count) {
    _entries.reserve(count);
    if (_slots.size() >= 2 * count) return;
    // The power of two lets a mask replace a division. A count of 9 needs 18 slots and so gets 32.
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    std::vector<Slot> slots(size);
    // The names held are known to differ, so each old slot only needs the next free place and no
    // name is compared.
    for (const Slot& slot : _slots) {
        if (!slot.position) continue;
        size_t at = slot.hash & (size - 1);
        while (slots[at].position) at = (at + 1) & (size - 1);
        slots[at] = slot;
    }
    _slots = std::move(slots);
}

void VersionManifest::Append(std::shared_ptr<FileMD5Obj> entry, size_t hash) {
    // Positions are stored plus one in 32 bits, with 0 kept for a free slot, which limits the
    // count.
    if (_entries.size() >= kMaxEntries) throw std::length_error("a manifest holds at most 4294967294 entries");
    // Asking for twice the need keeps rebuilds rare: the ninth entry finds 16 slots where 18 are
    // needed, and Reserve(18) makes 64. This must precede Probe, since a rebuild moves the slots.
    if (_slots.size() < 2 * (_entries.size() + 1)) Reserve(2 * (_entries.size() + 1));
    _slots[Probe(entry->fileName, hash)] = {static_cast<uint32_t>(hash), static_cast<uint32_t>(_entries.size() + 1)};
    _entries.push_back(std::move(entry));
}

bool VersionManifest::IsWritableField(std::string_view text) {
    // A comma would split the field and a line break would end the line. Blanks at the edges could
    // be lost when Parse trims the line.
    return !text.empty() && text.find_first_of(",\r\n") == std::string_view::npos && Trim(text) == text;
}

bool VersionManifest::IsWritableName(std::string_view name) {
    return IsWritableField(name) && Bundle::IsPlainName(name) && !DataFolderNames::IsReserved(name);
}

void VersionManifest::Add(std::shared_ptr<FileMD5Obj> entry) {
    if (!IsWritableName(entry->fileName))
        throw std::invalid_argument(fmt::format("manifest name {:?} cannot be written", entry->fileName));
    if (!IsWritableField(entry->fileMD5))
        throw std::invalid_argument(fmt::format("manifest MD5 {:?} cannot be written", entry->fileMD5));
    if (entry->size < 0)
        throw std::invalid_argument(
            fmt::format("manifest size {} of {:?} is negative", entry->size, entry->fileName));
    if (Find(entry->fileName))
        throw std::invalid_argument(fmt::format("manifest name {:?} is already present", entry->fileName));
    // The hash is taken in its own statement because the next one moves the entry away.
    const size_t hash = std::hash<std::string_view>{}(entry->fileName);
    Append(std::move(entry), hash);
}

void VersionManifest::AddDontUpdate(std::string name) {
    // A missing control line is not noticed here but in Format, so names may be added before that
    // line.
    if (!IsWritableField(name))
        throw std::invalid_argument(fmt::format("don't-update name {:?} cannot be written", name));
    _dontUpdateList.push_back(std::move(name));
}

std::string VersionManifest::Format() const {
    if (!_dontUpdateList.empty() &&
        std::none_of(_entries.begin(), _entries.end(), [](const auto& e) { return e->type == kControlType; }))
        throw std::logic_error("don't-update names need a control line");
    std::string text;
    // Parse skips one leading byte-order mark: a first name that starts with one keeps it.
    if (!_entries.empty() && _entries.front()->fileName.starts_with(kBom)) text = kBom;
    bool namesWritten = false;
    for (const auto& entry : _entries) {
        text += fmt::format("{},{},{},{},{}", entry->fileName, entry->fileMD5, entry->type, entry->version,
                            entry->size);
        // Only the first control line gets the names. If two parsed lines carried "a" and "b", the
        // first is written with both, and reading it back gives the same list.
        if (entry->type == kControlType && !namesWritten) {
            for (const std::string& name : _dontUpdateList) text += "," + name;
            namesWritten = true;
        }
        text += '\n';
    }
    return text;
}

}  // namespace cs
