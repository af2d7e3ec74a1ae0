/*
 * Turns JSON text into a SampleData, or into a message about the first thing found wrong. Load
 * reads a file and hands its text to Parse, which copies the lists out with TakeList and then
 * checks their fields. That order is needed, since the checks look up keys on the understanding
 * that each item is an object. In the helpers an empty optional means success; from Parse and Load
 * it means failure.
 */
#include "devserver/SampleData.h"

#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include <fmt/core.h>

namespace cs::devserver {

namespace {

using nlohmann::json;

// contains() comes first because operator[] on a const object must not be given a missing key. The
// value 5 passes; 5.0 and "5" do not.
bool IsInt(const json& item, const char* key) {
    return item.contains(key) && item[key].is_number_integer();
}
bool IsText(const json& item, const char* key) {
    return item.contains(key) && item[key].is_string();
}

// Takes the array `key` of `section` into `out`; an error text when it is not an array of objects.
// `sectionName` is empty for the top level.
std::optional<std::string> TakeList(const json& section, std::string_view sectionName, const char* key,
                                    json& out) {
    // A missing list is no error and leaves `out` as it was, which is an empty array when Parse
    // calls.
    if (!section.contains(key)) return std::nullopt;
    const std::string path = sectionName.empty() ? std::string(key) : fmt::format("{}.{}", sectionName, key);
    const json& list = section[key];
    if (!list.is_array()) return fmt::format("{} must be an array", path);
    for (const json& item : list)
        if (!item.is_object()) return fmt::format("{} must hold objects", path);
    out = list;
    return std::nullopt;
}

std::optional<std::string> CheckProducts(const json& products) {
    // Ids are compared within a kind: pack 1 and coupon 1 may both exist, but a second pack 1 is
    // an error.
    std::set<std::pair<std::string, long long>> seen;
    for (const json& p : products) {
        if (!IsInt(p, "id") || !IsText(p, "name") || !IsText(p, "kind") ||
            (p["kind"] != "pack" && p["kind"] != "coupon"))
            return "a product needs an integer \"id\", a string \"name\" and a \"kind\" of \"pack\" or "
                   "\"coupon\"";
        // Checked only when present: 0 passes, -1 and 2.5 are refused.
        if (p.contains("stock") && (!p["stock"].is_number_integer() || p["stock"].get<long long>() < 0))
            return "a product's \"stock\" must be a whole number";
        if (!seen.emplace(p["kind"].get<std::string>(), p["id"].get<long long>()).second)
            return fmt::format("two {} products have the id {}", p["kind"].get<std::string>(),
                               p["id"].dump());
    }
    return std::nullopt;
}

// Types and popup notices get no field checks; their items only have to be objects, which TakeList
// has ensured.
std::optional<std::string> CheckRest(const SampleData& data) {
    for (const json& r : data.records)
        if (!IsInt(r, "userId")) return "a record needs an integer \"userId\"";
    for (const json& a : data.addresses)
        if (!IsInt(a, "userId") || !IsText(a, "name") || !IsText(a, "mobile") || !IsText(a, "area") ||
            !IsText(a, "address"))
            return "an address needs an integer \"userId\" and strings \"name\", \"mobile\", \"area\", "
                   "\"address\"";
    for (const json& n : data.rollingNotices)
        if (!IsText(n, "n_content")) return "a rolling notice needs a string \"n_content\"";
    return std::nullopt;
}

std::optional<std::string> CheckAccounts(const json& accounts) {
    std::set<std::string> seen;
    for (const json& a : accounts) {
        if (!IsText(a, "account") || a["account"].get<std::string>().empty() || !IsText(a, "password") ||
            !IsText(a, "nick_name"))
            return "an account needs a non-empty string \"account\" and strings \"password\" and "
                   "\"nick_name\"";
        // insert() gives false in `second` for a name already seen. Names are compared exactly, so
        // "Ann" and "ann" are two accounts.
        if (!seen.insert(a["account"].get<std::string>()).second)
            return fmt::format("two accounts are named {}", a["account"].dump());
    }
    return std::nullopt;
}

}  // namespace

std::optional<SampleData> SampleData::Parse(std::string_view text, std::string* error) {
    auto fail = [error](std::string why) -> std::optional<SampleData> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // The last argument turns exceptions off: text that is not JSON gives a discarded value,
    // tested next.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return fail("the sample data is not a JSON object");
    SampleData data;
    // Used for an absent section, so that its lists simply count as missing. It is a named object
    // because the references below may bind to it and are read until the lists are taken.
    const json none = json::object();
    const json& exchange = root.contains("exchange") ? root["exchange"] : none;
    const json& notices = root.contains("notices") ? root["notices"] : none;
    if (!exchange.is_object() || !notices.is_object())
        return fail("\"exchange\" and \"notices\" must be objects");
    std::optional<std::string> why;
    // Each assignment is true when it brings an error text, so the chain stops at the first
    // problem. The Check functions must stay behind the TakeList calls that fill their lists.
    if ((why = TakeList(exchange, "exchange", "types", data.types)) ||
        (why = TakeList(exchange, "exchange", "products", data.products)) ||
        (why = TakeList(exchange, "exchange", "records", data.records)) ||
        (why = TakeList(exchange, "exchange", "addresses", data.addresses)) ||
        (why = TakeList(notices, "notices", "popup", data.popupNotices)) ||
        (why = TakeList(notices, "notices", "rolling", data.rollingNotices)) ||
        (why = TakeList(root, "", "accounts", data.accounts)) || (why = CheckProducts(data.products)) ||
        (why = CheckRest(data)) || (why = CheckAccounts(data.accounts)))
        return fail(*why);
    return data;
}

std::optional<SampleData> SampleData::Load(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = fmt::format("cannot read the sample data '{}'", path.string());
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Collected locally, so the path can be put in front of the reason and the caller may pass a
    // null `error`.
    std::string why;
    auto data = Parse(text, &why);
    if (!data && error) *error = fmt::format("{}: {}", path.string(), why);
    return data;
}

}  // namespace cs::devserver
