#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cs::devserver {

// The dev server's sample data (tools/devserver/sample-data.json):
//   {"exchange": {"types": [...], "products": [...], "records": [...], "addresses": [...]},
//    "notices": {"popup": [...], "rolling": [...]},
//    "accounts": [...]}
// Each list is optional. A product has an integer "id", a "kind" ("pack" or
// "coupon"; ids are unique per kind), a string "name" and optionally an
// integer "stock" (absent: unlimited); a record and an address have an
// integer "userId" (an address also the strings "name", "mobile", "area",
// "address"); a rolling notice has a string "n_content"; an account of the
// game server has a non-empty string "account" (unique), a string
// "password" and a string "nick_name". Other keys are passed through to the
// client as they stand.
struct SampleData {
    nlohmann::json types = nlohmann::json::array();
    nlohmann::json products = nlohmann::json::array();
    nlohmann::json records = nlohmann::json::array();
    nlohmann::json addresses = nlohmann::json::array();
    nlohmann::json popupNotices = nlohmann::json::array();
    nlohmann::json rollingNotices = nlohmann::json::array();
    nlohmann::json accounts = nlohmann::json::array();

    // Nothing, with the reason in *error, for text that is not JSON of the shape above.
    static std::optional<SampleData> Parse(std::string_view text, std::string* error);
    static std::optional<SampleData> Load(const std::filesystem::path& path, std::string* error);
};

}  // namespace cs::devserver
