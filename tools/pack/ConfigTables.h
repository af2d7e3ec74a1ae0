#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/Value.h"

namespace cs::pack {

// The configuration tables of a source tree: one TSV file per table in the
// config folder, "<table>.tsv". The first line is a header naming the
// columns (for people; not stored). Every further non-empty line is a row:
// cells separated by tabs, column 0 the row id (TID, a decimal 32-bit
// integer, unique in the table), at most as many cells as the header has.
// A UTF-8 byte-order mark and CR before LF are ignored.
class ConfigTables {
public:
    // One table in ResParser's table form, or nullopt with "<file>:<line>: <reason>" in *error.
    static std::optional<Value> ParseTsv(const std::string& fileName, std::string_view text,
                                         std::string* error);

    // The "resconf" resource file of every table in `folder` (an empty one
    // when the folder is missing); nullopt with the reason in *error.
    static std::optional<std::vector<uint8_t>> BuildResconf(const std::string& folder, std::string* error);
};

}  // namespace cs::pack
