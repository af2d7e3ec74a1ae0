/*
 * Translates between configuration resource files and script values, and reads and writes such
 * files on disk. Reading goes from bytes through ResourceReader to entries and through EntryValue
 * to values; writing takes the opposite way through ValueEntry and ResourceWriter. A map inside
 * the items travels as a string entry holding a text table, so TableText and TableFromText must
 * stay exact counterparts, escapes included. Item names get a leading "_" in the file, which
 * ReadItems drops again. The conversions fail with an empty optional and a text in `error`, which
 * the file operations turn into a log line, false or nil.
 */
#include "resources/ResParser.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include "engine/Application.h"
#include "engine/Bundle.h"
#include "engine/Engine.h"
#include "engine/HttpRequest.h"
#include "engine/Log.h"
#include "engine/ScriptPaths.h"
#include "hotfix/FilePath.h"
#include "hotfix/VarekFile.h"
#include "resources/ResourceFile.h"
#include "scripthost/ILRTSetup.h"

namespace cs {

namespace {

using Kind = ResourceEntry::Kind;

constexpr std::string_view kTableSignature = "cardsalon-table\t1";
// Rows are written densely, so a huge column index would make a huge line.
constexpr int32_t kMaxColumn = 4095;

// A decimal int32 with no blanks and no "+" (the form Value maps use as keys).
std::optional<int32_t> ParseKey(std::string_view text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12a" yields 12 and it is the end
    // check that refuses it. A number out of range, such as "2147483648", comes back as an error
    // code.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Demanding the canonical form means that two different keys cannot give the same id: "07"
    // prints back as "7" and is refused.
    if (std::to_string(value) != text) return std::nullopt;  // no leading zeros or "-0"
    return value;
}

// Tab and line feed separate cells and rows, and the backslash starts an escape, so none of them
// may stand raw in a cell. Unescaped, a cell holding a tab would read back as two columns.
std::string EscapeCell(std::string_view cell) {
    std::string out;
    for (const char c : cell) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Undoes EscapeCell. An escape that EscapeCell does not write makes the whole cell invalid instead
// of being passed through.
std::optional<std::string> UnescapeCell(std::string_view cell) {
    std::string out;
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] != '\\') {
            out += cell[i];
            continue;
        }
        // Steps onto the escaped character; a backslash at the very end of the cell has none.
        if (++i == cell.size()) return std::nullopt;
        switch (cell[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// nullopt_t converts to any optional, so one `return Fail(...)` serves functions with different
// result types. With a null `error` the text is dropped.
std::nullopt_t Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return std::nullopt;
}

std::optional<Value> EntryValue(const ResourceEntry& entry, std::string* error) {
    switch (entry.kind) {
        case Kind::String:
            // The first line alone decides whether a string is plain text or a table. Once it says
            // table, a damaged body is an error and not a fallback to plain text.
            if (!ResParser::IsTableText(entry.text)) return Value(entry.text);
            if (std::optional<Value> table = ResParser::TableFromText(entry.text, error)) return table;
            if (error) *error = fmt::format("entry {:?}: {}", entry.name, *error);
            return std::nullopt;
        case Kind::Bytes:
        case Kind::Stream:
        case Kind::Decimal:
            // A Decimal is handed on as its raw bytes, not as a number.
            return Value(entry.bytes);
        case Kind::Null:
            return Value();
        case Kind::Boolean:
            return Value(entry.b);
        case Kind::Char:
        case Kind::Byte:
        case Kind::UInt16:
        case Kind::UInt32:
        case Kind::UInt64:
            // A Value holds signed 64-bit integers. From 9223372036854775808 upwards the cast
            // would turn negative, so such a number goes out as a double and may lose its low
            // digits.
            if (entry.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return Value(static_cast<double>(entry.u));
            return Value(static_cast<int64_t>(entry.u));
        case Kind::SByte:
        case Kind::Int16:
        case Kind::Int32:
        case Kind::Int64:
        case Kind::DateTime:
        case Kind::TimeSpan:
            // DateTime and TimeSpan give their stored integer without conversion.
            return Value(entry.i);
        case Kind::Single:
        case Kind::Double:
            return Value(entry.f);
    }
    return Fail(error, fmt::format("entry {:?} has an unknown kind", entry.name));
}

// `name` must already carry its leading "_": the error texts cut it off with substr(1), which
// throws on an empty string. They read entry.name because `name` has been moved from.
std::optional<ResourceEntry> ValueEntry(std::string name, const Value& value, std::string* error) {
    ResourceEntry entry;
    entry.name = std::move(name);
    switch (value.GetKind()) {
        case Value::Kind::Nil:
            entry.kind = Kind::Null;
            break;
        case Value::Kind::Bool:
            entry.kind = Kind::Boolean;
            entry.b = value.AsBool();
            break;
        case Value::Kind::Int:
            entry.i = value.AsInt();
            // The smallest fitting of two kinds is taken: 5 is written as Int32, 3000000000 as
            // Int64. EntryValue gives the same integer back for both.
            entry.kind = entry.i >= std::numeric_limits<int32_t>::min() &&
                                 entry.i <= std::numeric_limits<int32_t>::max()
                             ? Kind::Int32
                             : Kind::Int64;
            break;
        case Value::Kind::Float:
            entry.kind = Kind::Double;
            entry.f = value.AsFloat();
            break;
        case Value::Kind::String:
            entry.kind = Kind::String;
            entry.text = value.AsString();
            break;
        case Value::Kind::Bytes:
            entry.kind = Kind::Bytes;
            entry.bytes = value.AsBytes();
            break;
        case Value::Kind::Map: {
            std::optional<std::string> text = ResParser::TableText(value, error);
            if (!text) {
                if (error) *error = fmt::format("item {:?}: {}", entry.name.substr(1), *error);
                return std::nullopt;
            }
            entry.kind = Kind::String;
            entry.text = std::move(*text);
            break;
        }
        default:
            return Fail(error, fmt::format("item {:?}: a {} has no resource entry form", entry.name.substr(1),
                                           value.KindName()));
    }
    return entry;
}

// A row of a table value: column index -> text (numbers are written in decimal).
std::optional<std::map<int32_t, std::string>> RowCells(int32_t id, const Value& row, std::string* error) {
    // The result holds at least column 0, which TableText relies on when it takes the last column
    // with rbegin().
    if (!row.IsMap()) return Fail(error, fmt::format("row {} is a {}, not a map", id, row.KindName()));
    std::map<int32_t, std::string> cells;
    for (const auto& [key, cell] : row.AsMap()) {
        const std::optional<int32_t> column = ParseKey(key);
        if (!column || *column < 0 || *column > kMaxColumn)
            return Fail(error,
                        fmt::format("row {}: column {:?} is not an index from 0 to {}", id, key, kMaxColumn));
        if (cell.IsString()) {
            cells[*column] = cell.AsString();
        } else if (cell.IsInt()) {
            // The table form has no cell types, so an integer cell 7 reads back as the string "7".
            // Kinds other than string and integer are refused.
            cells[*column] = std::to_string(cell.AsInt());
        } else {
            return Fail(error,
                        fmt::format("row {} column {}: a {} is not text", id, *column, cell.KindName()));
        }
    }
    const std::string idText = std::to_string(id);
    // TableFromText takes a row's key from column 0, so that cell has to agree with the id. Row 12
    // without a column 0 gets "12" there; with "13" in it the row is refused, as it would read
    // back under another key.
    auto tid = cells.find(0);
    if (tid == cells.end()) {
        cells[0] = idText;
    } else if (tid->second != idText) {
        return Fail(error, fmt::format("row {} has TID {:?}", id, tid->second));
    }
    return cells;
}

std::string FileUrl(const std::string& path) {
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    std::string url = "file://";
    // Unsigned, because isalnum is undefined for the negative values a plain char may have above
    // 127.
    for (const unsigned char c : absolute) {
        if (std::isalnum(c) ||
            std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            url += fmt::format("%{:02X}", c);
        }
    }
    return url;
}

// An empty file is a success with empty Bytes, distinct from nullopt for one that cannot be
// opened.
std::optional<Bytes> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

// The signature must fill the whole first line: "cardsalon-table\t10" begins with it but is no
// table. The bare signature without a line end does count, and reads as a table with no rows.
bool ResParser::IsTableText(std::string_view text) {
    return text.starts_with(kTableSignature) &&
           (text.size() == kTableSignature.size() || text[kTableSignature.size()] == '\n');
}

std::optional<std::string> ResParser::TableText(const Value& table, std::string* error) {
    if (!table.IsMap()) return Fail(error, fmt::format("a table is a map, not a {}", table.KindName()));
    // Collecting by number fixes the order of the output: row 2 is written before row 10, while as
    // strings "10" would sort first.
    std::map<int32_t, std::map<int32_t, std::string>> rows;
    for (const auto& [key, row] : table.AsMap()) {
        const std::optional<int32_t> id = ParseKey(key);
        if (!id) return Fail(error, fmt::format("row id {:?} is not a 32-bit integer", key));
        std::optional<std::map<int32_t, std::string>> cells = RowCells(*id, row, error);
        if (!cells) return std::nullopt;
        rows[*id] = std::move(*cells);
    }
    std::string text(kTableSignature);
    text += '\n';
    for (const auto& [id, cells] : rows) {
        // Dense from column 0 to the last one given; gaps are empty cells.
        std::vector<std::string_view> line(static_cast<size_t>(cells.rbegin()->first) + 1);
        // The views point into `rows`, which stays unchanged while the text is built. Cells {0:
        // "12", 3: "x"} make a line of four, "12", "", "", "x", so the gaps read back as empty
        // strings and not as missing columns.
        for (const auto& [column, cell] : cells) line[static_cast<size_t>(column)] = cell;
        for (size_t column = 0; column < line.size(); ++column) {
            if (column > 0) text += '\t';
            text += EscapeCell(line[column]);
        }
        text += '\n';
    }
    return text;
}

std::optional<Value> ResParser::TableFromText(std::string_view text, std::string* error) {
    if (!IsTableText(text)) return Fail(error, "not a table: the first line is not \"cardsalon-table\\t1\"");
    // The extra one is the line feed after the signature. The min covers a text that ends right
    // there, since removing more than the view holds is undefined.
    text.remove_prefix(std::min(text.size(), kTableSignature.size() + 1));
    Map rows;
    int line = 1;
    while (!text.empty()) {
        ++line;
        const size_t end = text.find('\n');
        // The last row needs its line feed too, which exposes a text that was cut off in mid-row.
        if (end == std::string_view::npos)
            return Fail(error, fmt::format("table line {} has no line end", line));
        const std::string_view rowText = text.substr(0, end);
        text.remove_prefix(end + 1);
        Map row;
        size_t start = 0;
        // Ends at the cell with no tab after it. Even an empty line yields column 0, so
        // row.at("0") below finds its key, and ParseKey then refuses the empty TID.
        for (int32_t column = 0;; ++column) {
            const size_t tab = rowText.find('\t', start);
            const std::string_view raw =
                rowText.substr(start, tab == std::string_view::npos ? tab : tab - start);
            // Splitting comes before unescaping: an escaped tab is a backslash and a "t" at this
            // point, so it does not end the cell.
            std::optional<std::string> cell = UnescapeCell(raw);
            if (!cell)
                return Fail(error, fmt::format("table line {}: a bad escape in column {}", line, column));
            row.emplace(std::to_string(column), std::move(*cell));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        const std::string tid = row.at("0").AsString();  // a copy: row moves into the table below
        if (!ParseKey(tid))
            return Fail(error, fmt::format("table line {}: TID {:?} is not a 32-bit integer", line, tid));
        // Comparing the texts is enough to find a repeated id, because ParseKey has admitted just
        // one spelling for each number.
        if (!rows.emplace(tid, Value::MakeMap(std::move(row))).second)
            return Fail(error, fmt::format("table line {}: TID {} is already present", line, tid));
    }
    return Value::MakeMap(std::move(rows));
}

// All or nothing: one bad entry fails the whole file, so a caller does not receive half a
// configuration. The items keep the order of the entries.
std::optional<std::vector<std::pair<std::string, Value>>> ResParser::ReadItems(std::span<const uint8_t> data,
                                                                               std::string* error) {
    std::optional<std::vector<ResourceEntry>> entries = ResourceReader::Read(data, error);
    if (!entries) return std::nullopt;
    std::vector<std::pair<std::string, Value>> items;
    std::set<std::string, std::less<>> names;
    for (const ResourceEntry& entry : *entries) {
        const std::string_view name = entry.NameWithoutFirstCharacter();
        if (name.empty()) return Fail(error, fmt::format("entry {:?} names no item", entry.name));
        // "_buff" and "xbuff" would both fill the item "buff".
        if (!names.emplace(name).second)
            return Fail(error, fmt::format("two entries name the item {:?}", name));
        std::optional<Value> value = EntryValue(entry, error);
        if (!value) return std::nullopt;
        items.emplace_back(std::string(name), std::move(*value));
    }
    return items;
}

std::optional<Bytes> ResParser::WriteItems(const Map& items, std::string* error) {
    ResourceWriter writer;
    // The writer reports by exception, while callers of this function expect an empty result with
    // a text, so the catch below translates.
    try {
        for (const auto& [name, value] : items) {
            // The item "buff" is stored as "_buff"; ReadItems and SearchResource count on this
            // extra character.
            std::optional<ResourceEntry> entry = ValueEntry("_" + name, value, error);
            if (!entry) return std::nullopt;
            writer.AddEntry(std::move(*entry));
        }
        return writer.Generate();
    } catch (const std::exception& e) {  // invalid UTF-8, a file over 2 GiB
        return Fail(error, e.what());
    }
}

// Returns without waiting for the load. `act` runs at the end of it even when it failed, so a
// caller has to look into `root` to see whether anything arrived.
void ResParser::GetAllResources(MapPtr root, std::string targetFileName, std::function<void()> act) {
    Routine routine = LoadConfigDataIEnum(std::move(root), std::move(targetFileName), std::move(act));
    // With a host the routine belongs to that component; without one it is started with no owner.
    if (ILRTSetup* host = ILRTSetup::Ins()) {
        host->StartRoutine(std::move(routine));
    } else {
        Engine::Current().Routines().Start(nullptr, std::move(routine));
    }
}

Value ResParser::GetAllResourcesForScript(ScriptDomain&, RedirectedCall& call) {
    // `act` may be left out, in which case the std::function stays empty and is skipped at the
    // end.
    if (call.args.size() < 2 || call.args.size() > 3)
        throw ArgumentError("ResParser.GetAllResources takes root, targetFileName and act");
    MapPtr given;
    std::string targetFileName;
    std::function<void()> act;
    std::string error;
    if (!ValueConv<MapPtr>::From(call.args[0], given, error) ||
        !ValueConv<std::string>::From(call.args[1], targetFileName, error) ||
        (call.args.size() == 3 && !ValueConv<std::function<void()>>::From(call.args[2], act, error)))
        throw ArgumentError("ResParser.GetAllResources: " + error);
    // Done within the script's call, before a routine exists; the routine itself would merely log
    // a name it refuses.
    ScriptPaths::CheckName(targetFileName);
    CallablePtr table = call.tables.empty() ? nullptr : call.tables[0];
    // The routine fills a map of its own; the caller's table gets its items.
    auto root = given ? std::make_shared<Map>() : nullptr;
    // The routine and this closure share one map: the first fills it, the second hands it over.
    // `table` is invoked before `act` so that the script finds its items in place when `act` runs.
    // After a failed load the map is still empty and is handed over all the same. A nil root stays
    // null, and then just `act` is called.
    GetAllResources(root, std::move(targetFileName), [root, table, act = std::move(act)] {
        if (root && table) table->Invoke(std::span<const Value>(std::array{Value(root)}));
        if (act) act();
    });
    return Value();
}

Routine ResParser::LoadConfigDataIEnum(MapPtr root, std::string targetFileName, std::function<void()> act) {
    const ILRTSetup* host = ILRTSetup::Ins();
    // The package path gets a slash here, FilePath::Path() does not, so the latter has to end in
    // its own separator.
    const std::string path = host && host->UseLocalConfig()
                                 ? Application::PackagePath() + "/" + targetFileName
                                 : FilePath::Path() + targetFileName;
    Log::Warning(path);
    std::string error;
    // A refused name skips the request and thus the suspension, but still passes through the
    // logging and `act` below.
    if (!Bundle::IsPlainName(targetFileName)) {
        error = fmt::format("{:?} is not a plain file name", targetFileName);
    } else {
        const std::shared_ptr<HttpRequest> request = HttpRequest::Get(FileUrl(path));
        co_await WaitFor(request);
        error = request->Error();
        if (error.empty()) {
            std::optional<std::vector<std::pair<std::string, Value>>> items =
                ReadItems(request->Bytes(), &error);
            // `root` is touched only after the whole file has been converted, so a broken file
            // leaves it as it was. Items of the same name are replaced; keys the file does not
            // mention stay.
            if (items && root) {
                for (auto& [name, value] : *items) (*root)[name] = std::move(value);
            }
        }
    }
    if (error.empty()) {
        Log::Warning("配置表加载成功");
    } else {
        Log::Warning(error);
        Log::Warning("配置表加载失败");
    }
    // Outside the success branch on purpose of order: it follows both outcomes, after `root` has
    // its final content.
    if (act) act();
}

bool ResParser::Pack(const Map& objCollection, const std::string& targetFileName, bool overwrite) {
    // Logs the reason and returns false, so that a check can refuse in a single return statement.
    auto refuse = [&](const std::string& why) {
        Log::Warning(fmt::format("ResParser.Pack {}: {}", targetFileName, why));
        return false;
    };
    if (!Bundle::IsPlainName(targetFileName)) return refuse("not a plain file name");
    const std::string path = FilePath::Path() + targetFileName;
    std::error_code ec;
    // The error_code overload does not throw; when the check itself fails, the file counts as
    // absent and the write goes ahead.
    if (!overwrite && std::filesystem::exists(path, ec))
        return refuse("the file exists and overwrite is off");
    std::string error;
    // The bytes are complete before the file is touched, so an item that cannot be stored leaves
    // an existing file as it was.
    std::optional<Bytes> bytes = WriteItems(objCollection, &error);
    if (!bytes) return refuse(error);
    error = VarekFile::WriteAtomically(path, *bytes);
    // An empty text means the write succeeded and gives true; otherwise refuse logs it and its
    // false is the result.
    return error.empty() || refuse(error);
}

// Reads and parses the whole file on each call, so GetAllResources suits many lookups better. A
// bad name, an unreadable file, a missing item and a failed conversion all give nil, just as a
// stored null does.
Value ResParser::SearchResource(const std::string& resName, const std::string& targetFileName) {
    if (!Bundle::IsPlainName(targetFileName)) return Value();
    const std::optional<Bytes> bytes = ReadWholeFile(FilePath::Path() + targetFileName);
    if (!bytes) return Value();
    std::string error;
    std::optional<std::vector<ResourceEntry>> entries = ResourceReader::Read(*bytes, &error);
    if (!entries) return Value();
    for (const ResourceEntry& entry : *entries) {
        // Compares the full stored name, prefix included. An entry "xbuff" fills the item "buff"
        // in ReadItems but does not match a search for "buff" here.
        if (entry.name != "_" + resName) continue;
        return EntryValue(entry, &error).value_or(Value());
    }
    return Value();
}

// The file a name gives must lie in the data folder (or, read, the package folder): ScriptPaths.
CS_REFLECT(ResParser, "ResParser", "Reads and writes configuration resource files") {
    t.StaticMethod("GetAllResources", [](MapPtr root, std::string targetFileName, std::function<void()> act) {
         ScriptPaths::CheckName(targetFileName);
         ResParser::GetAllResources(std::move(root), std::move(targetFileName), std::move(act));
     }).Args({"root", "targetFileName", "act"});
    t.StaticMethod("Pack", [](MapPtr objCollection, std::string targetFileName, bool overwrite) {
         // Called ahead of Pack with the same path that Pack builds for itself; the return value
         // is not used.
         ScriptPaths::ResolveForWrite(FilePath::Path() + targetFileName);
         // A nil collection is packed as an empty one, giving a file with no items.
         return ResParser::Pack(objCollection ? *objCollection : Map{}, targetFileName, overwrite);
     }).Args({"objCollection", "targetFileName", "overwrite"});
    t.StaticMethod("SearchResource", [](std::string resName, std::string targetFileName) {
         ScriptPaths::CheckName(targetFileName);
         return ResParser::SearchResource(resName, targetFileName);
     }).Args({"resName", "targetFileName"});
}

}  // namespace cs
