/*
 * Turns tab-separated tables into the nested maps of one resconf file. BuildResconf runs ParseTsv
 * on each file of the folder, stores the result under the file's stem and has ResParser write them
 * all. A table maps each row's ID to a map from column number to text, so column names do not
 * reach the output. The first bad file or row ends the build with its place in *error.
 */
#include "pack/ConfigTables.h"

#include <fmt/format.h>

#include <charconv>
#include <filesystem>
#include <map>

#include "pack/SourceFiles.h"
#include "resources/ResParser.h"

namespace cs::pack {

namespace {

namespace fs = std::filesystem;

// Gives one cell more than there are tabs: "7\t\tx" yields "7", "" and "x", and an empty line one
// empty cell. The cells are views into the line and must not outlive its text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1)
        cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    return cells;
}

// The whole cell must be a number: "12a" fails the end test, " 7" and "+7" do not parse, and a
// value beyond 32 bits is reported as out of range.
std::optional<int32_t> ParseId(std::string_view text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Value> ConfigTables::ParseTsv(const std::string& fileName, std::string_view text,
                                            std::string* error) {
    // Spreadsheet programs may put a UTF-8 byte order mark first.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t headerCells = 0;
    Map rows;
    std::map<int32_t, int> lineOfId;
    int lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline uses up the rest of the text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto fail = [&](const std::string& why) {
            *error = fmt::format("{}:{}: {}", fileName, lineNumber, why);
            return std::nullopt;
        };
        if (lineNumber == 1) {
            headerCells = SplitTabs(line).size();
            continue;
        }
        // Skipped after counting, so later messages still give the line number an editor shows.
        if (line.empty()) continue;
        const std::vector<std::string_view> cells = SplitTabs(line);
        // Shorter rows are allowed; their missing columns are simply absent from the map.
        if (cells.size() > headerCells)
            return fail(fmt::format("{} cells, but the header names {} columns", cells.size(), headerCells));
        const std::optional<int32_t> id = ParseId(cells[0]);
        if (!id) return fail(fmt::format("TID {:?} is not a 32-bit integer", cells[0]));
        // Compares numbers, not text, so "7" and "007" are duplicates.
        if (const auto earlier = lineOfId.find(*id); earlier != lineOfId.end())
            return fail(fmt::format("TID {} is already on line {}", *id, earlier->second));
        lineOfId[*id] = lineNumber;
        Map row;
        // Written from the number: a row "007\tSword" is stored under "7" as {"0": "7", "1":
        // "Sword"}.
        row.emplace("0", std::to_string(*id));
        for (size_t column = 1; column < cells.size(); ++column)
            row.emplace(std::to_string(column), std::string(cells[column]));
        rows.emplace(std::to_string(*id), Value::MakeMap(std::move(row)));
    }
    if (lineNumber == 0) {
        *error = fileName + ": empty; the first line must name the columns";
        return std::nullopt;
    }
    return Value::MakeMap(std::move(rows));
}

std::optional<std::vector<uint8_t>> ConfigTables::BuildResconf(const std::string& folder,
                                                               std::string* error) {
    Map tables;
    std::error_code ec;
    // A folder that does not exist counts as having no tables, and an empty set is still written.
    if (fs::exists(folder, ec)) {
        std::optional<std::vector<std::string>> files = ListSourceFiles(folder, error);
        if (!files) return std::nullopt;
        for (const std::string& file : *files) {
            const fs::path path = fs::path(folder) / file;
            // Subfolders are refused along with other file types, so two tables cannot share a
            // stem such as "items".
            if (file.find('/') != std::string::npos || path.extension() != ".tsv" || path.stem().empty()) {
                *error = path.string() + ": the config folder holds only <table>.tsv files";
                return std::nullopt;
            }
            std::optional<std::vector<uint8_t>> bytes = ReadSourceFile(path, error);
            if (!bytes) return std::nullopt;
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            std::optional<Value> table = ParseTsv(path.string(), text, error);
            if (!table) return std::nullopt;
            tables.emplace(path.stem().string(), std::move(*table));
        }
    }
    std::optional<std::vector<uint8_t>> resconf = ResParser::WriteItems(tables, error);
    if (!resconf) *error = fmt::format("{}: {}", folder, *error);
    return resconf;
}

}  // namespace cs::pack
