#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hotfix/FileMD5Obj.h"

namespace cs {

// The text of "version_info", parsed into entries and written back. Pure:
// no files, no log, no scene. One entry per line, "name,md5,kind,version,size";
// the control line (kind 99) carries the don't-update names from its sixth
// field on, and its version field is the clear-cache switch (1 = clear).
class VersionManifest {
public:
    static constexpr int32_t kControlType = 99;

    // Reads the text line by line: a leading byte-order mark is skipped, lines
    // end with LF, CR LF or CR, each is trimmed and empty ones are skipped.
    // The first bad line (fewer than five fields, a number that does not
    // parse, a negative size, a name already present, one that is not a
    // plain file name or one the client keeps for its own files, see
    // DataFolderNames) ends the parse: the entries before it stay and
    // Error() says why.
    static VersionManifest Parse(std::string_view text);

    // The entries in manifest order, the control line included.
    const std::vector<std::shared_ptr<FileMD5Obj>>& Entries() const { return _entries; }
    // The entry of that name, or null. Constant time: a hash index of the
    // names sits beside the ordered entries.
    std::shared_ptr<FileMD5Obj> Find(std::string_view name) const;
    // Every name carried by control lines, in order.
    const std::vector<std::string>& DontUpdateList() const { return _dontUpdateList; }
    // Empty when every line was read; else the line number and the fault.
    const std::string& Error() const { return _error; }

    // Appends an entry (a control line too). Throws std::invalid_argument for
    // a repeated name, a negative size or a field Format could not write back
    // unchanged.
    void Add(std::shared_ptr<FileMD5Obj> entry);
    // Appends names carried by the (first) control line. Throws
    // std::invalid_argument for a name IsWritableName refuses.
    void AddDontUpdate(std::string name);

    // One line per entry, LF-terminated, numbers in decimal; the don't-update
    // names follow the first control line's size. Parse(Format()) gives the
    // same entries and names. Throws std::logic_error for names without a control line.
    std::string Format() const;

    // A field Format can write and Parse reads back as it is: non-empty, no
    // ",", no line break, no surrounding white space. Entry names must in
    // addition be plain file names that are not reserved (DataFolderNames).
    static bool IsWritableField(std::string_view text);
    static bool IsWritableName(std::string_view name);

private:
    // The index: open addressing over a power-of-two table at most half
    // full, each slot the low 32 bits of the name's hash (the table position
    // comes from them) and its entry's position + 1 (0: free). Flat and
    // small, so a probe costs one cache line and names are compared only
    // when hashes are equal.
    struct Slot {
        uint32_t hash = 0;
        uint32_t position = 0;
    };
    static constexpr size_t kMaxEntries = UINT32_MAX - 1;
    // The index of the slot of `name`: its own, or the free one where it would go.
    size_t Probe(std::string_view name, size_t hash) const;
    // Makes room for `count` entries in all.
    void Reserve(size_t count);
    // Appends an entry whose name is not present yet.
    void Append(std::shared_ptr<FileMD5Obj> entry, size_t hash);

    std::vector<std::shared_ptr<FileMD5Obj>> _entries;
    std::vector<Slot> _slots;
    std::vector<std::string> _dontUpdateList;
    std::string _error;
};

}  // namespace cs
