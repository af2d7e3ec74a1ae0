/*
 * Turns a folder of power-supply entries into one battery reading. ReadPowerSupply walks the
 * entries, reads their small text files through ReadValue and ReadNumber, and collects the usable
 * batteries in a list; only then does it fold that list into one level and one status. A file that
 * cannot be read or parsed travels as an empty optional, so it costs its entry a detail or drops
 * that entry, but does not end the walk.
 */
#include "platform/desktop/PowerSupply.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace cs {

namespace {

// Entries read at most; a real machine has a handful.
constexpr size_t kMaxEntries = 64;
constexpr std::streamsize kMaxFileBytes = 256;

std::optional<std::string> ReadValue(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<size_t>(kMaxFileBytes), '\0');
    in.read(text.data(), kMaxFileBytes);
    text.resize(static_cast<size_t>(in.gcount()));
    // The trailing newline must go, or neither the comparison with "Battery" nor the whole-number
    // check in ReadNumber would succeed.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::optional<int64_t> ReadNumber(const std::filesystem::path& file) {
    const std::optional<std::string> text = ReadValue(file);
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The number must fill the whole text: for "87%" from_chars stops at the percent sign, ptr
    // falls short of end and the value is refused.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

BatteryStatus StatusOf(std::string_view text) {
    if (text == "Charging") return BatteryStatus::Charging;
    if (text == "Discharging") return BatteryStatus::Discharging;
    if (text == "Not charging") return BatteryStatus::NotCharging;
    if (text == "Full") return BatteryStatus::Full;
    return BatteryStatus::Unknown;
}

struct Battery {
    int64_t capacity;
    std::optional<int64_t> full;
    BatteryStatus status;
};

}  // namespace

BatteryReading ReadPowerSupply(const std::string& root) {
    std::vector<Battery> batteries;
    std::error_code ec;
    std::filesystem::directory_iterator it(root, ec), end;
    for (size_t seen = 0; !ec && it != end && seen < kMaxEntries; it.increment(ec), ++seen) {
        const std::filesystem::path entry = it->path();
        if (ReadValue(entry / "type").value_or("") != "Battery") continue;
        // A missing "present" file counts as present; only an explicit 0 excludes the entry.
        if (ReadNumber(entry / "present").value_or(1) == 0) continue;
        const std::optional<int64_t> capacity = ReadNumber(entry / "capacity");
        if (!capacity) continue;
        std::optional<int64_t> full = ReadNumber(entry / "energy_full");
        if (!full) full = ReadNumber(entry / "charge_full");
        // A weight of zero or less is dropped, which keeps the divisor below above zero. One
        // battery without a weight makes them all count equally.
        if (full && *full <= 0) full.reset();
        batteries.push_back({std::clamp<int64_t>(*capacity, 0, 100), full,
                             StatusOf(ReadValue(entry / "status").value_or(""))});
    }
    BatteryReading reading;
    if (batteries.empty()) return reading;

    const bool weighted =
        std::all_of(batteries.begin(), batteries.end(), [](const Battery& b) { return b.full; });
    double sum = 0, weights = 0;
    for (const Battery& b : batteries) {
        // With 80 % of a full 50 and 20 % of a full 30, sum is 4600 and weights 80, so the level
        // is 0.575; unweighted it would be 0.5.
        const double w = weighted ? static_cast<double>(*b.full) : 1.0;
        sum += w * static_cast<double>(b.capacity);
        weights += w;
    }
    reading.level = static_cast<float>(sum / weights / 100.0);

    auto any = [&](BatteryStatus s) {
        return std::any_of(batteries.begin(), batteries.end(),
                           [s](const Battery& b) { return b.status == s; });
    };
    if (any(BatteryStatus::Charging))
        reading.status = BatteryStatus::Charging;
    else if (any(BatteryStatus::Discharging))
        reading.status = BatteryStatus::Discharging;
    else if (std::all_of(batteries.begin(), batteries.end(),
                         [](const Battery& b) { return b.status == BatteryStatus::Full; }))
        reading.status = BatteryStatus::Full;
    else if (any(BatteryStatus::NotCharging))
        reading.status = BatteryStatus::NotCharging;
    return reading;
}

}  // namespace cs
