/*
 * Keeps a table from content file name to the faults still pending for it, guarded by one mutex.
 * The setters and Apply change an entry through Update, and Take turns it into the plan of one
 * request while counting it down. Update and Take both drop an entry once no switch in it is
 * active, so the table lists only files with something left to do. Read only checks a control item
 * and fills a copy for Apply.
 */
#include "devserver/ContentFaults.h"

#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "devserver/HttpHelpers.h"

namespace cs::devserver {

namespace {

// The setters call this before Update, so a refused value leaves the table untouched.
void RequireNotNegative(long long value, const char* what) {
    if (value < 0) throw std::invalid_argument(fmt::format("ContentFaults: negative {}", what));
}

// The value of `key` as an int in [0, max], or an error text.
std::optional<std::string> ReadCount(const nlohmann::json& value, const std::string& key, long long max,
                                     long long& out) {
    // The type test comes first because get would throw on a string or an object. A float such as
    // 2.0 is refused too.
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > max)
        return fmt::format("\"{}\" must be an integer from 0 to {}", key, max);
    out = value.get<long long>();
    return std::nullopt;
}

}  // namespace

// The change runs under the lock, so it must not call another member that locks the mutex. An
// unknown name gets a fresh entry, which is erased again when the change leaves it without an
// active switch, as with a count of 0.
template <typename Change>
void ContentFaults::Update(const std::string& name, Change change) {
    std::lock_guard lock(_mutex);
    Switches& switches = _files[name];
    change(switches);
    if (!switches.Any()) _files.erase(name);
}

void ContentFaults::FailNext(const std::string& name, int count) {
    RequireNotNegative(count, "count");
    // The count replaces what was left and is not added to it: 3 set over a remaining 2 gives 3.
    Update(name, [&](Switches& s) { s.fail = count; });
}

void ContentFaults::CorruptNext(const std::string& name, int count) {
    RequireNotNegative(count, "count");
    Update(name, [&](Switches& s) { s.corrupt = count; });
}

void ContentFaults::CutNext(const std::string& name, std::size_t afterBytes, int count,
                            std::chrono::milliseconds hold) {
    RequireNotNegative(count, "count");
    RequireNotNegative(hold.count(), "hold");
    if (hold.count() > kMaxDelayMs) throw std::invalid_argument("ContentFaults: hold too long");
    Update(name, [&](Switches& s) {
        s.cutCount = count;
        s.cutAfter = afterBytes;
        s.cutHoldMs = static_cast<int>(hold.count());
    });
}

void ContentFaults::IgnoreRangeNext(const std::string& name, int count) {
    RequireNotNegative(count, "count");
    Update(name, [&](Switches& s) { s.ignoreRange = count; });
}

void ContentFaults::NewEtagNext(const std::string& name, int count) {
    RequireNotNegative(count, "count");
    Update(name, [&](Switches& s) { s.newEtag = count; });
}

void ContentFaults::Delay(const std::string& name, std::chrono::milliseconds delay) {
    RequireNotNegative(delay.count(), "delay");
    if (delay.count() > std::numeric_limits<int>::max())
        throw std::invalid_argument("ContentFaults: delay too long");
    Update(name, [&](Switches& s) { s.delayMs = static_cast<int>(delay.count()); });
}

void ContentFaults::Clear() {
    std::lock_guard lock(_mutex);
    _files.clear();
}

// Reading and counting down happen under one lock, so two requests at the same time cannot use the
// same count. With fail 2 and corrupt 1, the first two requests fail, the third is corrupted and
// the fourth gets an empty plan.
FaultPlan ContentFaults::Take(const std::string& name) {
    std::lock_guard lock(_mutex);
    FaultPlan plan;
    auto it = _files.find(name);
    if (it == _files.end()) return plan;
    Switches& s = it->second;
    // The delay is not counted down, so its entry stays until the delay is set to 0 or cleared.
    plan.delay = std::chrono::milliseconds(s.delayMs);
    if (s.fail > 0) {
        --s.fail;
        plan.fail = true;
    } else {
        // These three are independent: one request can be corrupted, cut and lose its range at
        // once, using one of each.
        if (s.corrupt > 0) {
            --s.corrupt;
            plan.corrupt = true;
        }
        if (s.cutCount > 0) {
            --s.cutCount;
            plan.cutAfter = s.cutAfter;
            plan.cutHold = std::chrono::milliseconds(s.cutHoldMs);
        }
        if (s.ignoreRange > 0) {
            --s.ignoreRange;
            plan.ignoreRange = true;
        }
    }
    // The validator changes whatever the answer: a failed request sees the new file too.
    if (s.newEtag > 0) {
        --s.newEtag;
        plan.newEtag = true;
    }
    // s refers into the entry, so the erase must follow its last use.
    if (!s.Any()) _files.erase(it);
    return plan;
}

std::optional<std::string> ContentFaults::Read(const nlohmann::json& item, std::string& name,
                                               Switches& switches) const {
    if (!item.is_object()) return "each fault must be a JSON object";
    // The order matters: operator[] on a const object needs the key to exist, and get needs a
    // string.
    if (!item.contains("name") || !item["name"].is_string() ||
        !IsPlainFileName(item["name"].get<std::string>()))
        return "\"name\" must be a plain file name";
    name = item["name"].get<std::string>();
    {
        std::lock_guard lock(_mutex);
        auto it = _files.find(name);
        // Starting from the present switches lets keys that the item leaves out keep their values.
        if (it != _files.end()) switches = it->second;
    }
    constexpr long long kMaxCount = std::numeric_limits<int>::max();
    bool cutGiven = false;
    for (const auto& [key, value] : item.items()) {
        long long number = 0;
        std::optional<std::string> error;
        if (key == "name") continue;
        if (key == "fail") {
            error = ReadCount(value, key, kMaxCount, number);
            switches.fail = static_cast<int>(number);
        } else if (key == "corrupt") {
            error = ReadCount(value, key, kMaxCount, number);
            switches.corrupt = static_cast<int>(number);
        } else if (key == "cut") {
            error = ReadCount(value, key, std::numeric_limits<long long>::max(), number);
            switches.cutAfter = static_cast<std::size_t>(number);
            cutGiven = true;
        } else if (key == "cutCount") {
            error = ReadCount(value, key, kMaxCount, number);
            switches.cutCount = static_cast<int>(number);
        } else if (key == "cutHoldMs") {
            error = ReadCount(value, key, kMaxDelayMs, number);
            switches.cutHoldMs = static_cast<int>(number);
        } else if (key == "ignoreRange") {
            error = ReadCount(value, key, kMaxCount, number);
            switches.ignoreRange = static_cast<int>(number);
        } else if (key == "newEtag") {
            error = ReadCount(value, key, kMaxCount, number);
            switches.newEtag = static_cast<int>(number);
        } else if (key == "delayMs") {
            error = ReadCount(value, key, kMaxDelayMs, number);
            switches.delayMs = static_cast<int>(number);
        } else {
            return fmt::format("unknown key \"{}\"", key);
        }
        if (error) return error;
    }
    // "cut" alone cuts the next request.
    if (cutGiven && !item.contains("cutCount")) switches.cutCount = 1;
    return std::nullopt;
}

std::optional<std::string> ContentFaults::Apply(const nlohmann::json& request) {
    // A single value is wrapped so that one loop handles both forms. A value that is no object is
    // then refused by Read, and an empty array succeeds without a change.
    const nlohmann::json items = request.is_array() ? request : nlohmann::json::array({request});
    std::vector<std::pair<std::string, Switches>> changes;
    for (const nlohmann::json& item : items) {
        std::string name;
        Switches switches;
        if (auto error = Read(item, name, switches)) return error;
        changes.emplace_back(std::move(name), switches);
    }
    // Reached only when every item was valid. The whole set is replaced, so one with all switches
    // at 0 removes the file's entry.
    for (auto& [name, switches] : changes) Update(name, [&](Switches& s) { s = switches; });
    return std::nullopt;
}

nlohmann::json ContentFaults::ToJson() const {
    std::lock_guard lock(_mutex);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, s] : _files) {
        out[name] = {{"fail", s.fail},
                     {"corrupt", s.corrupt},
                     {"cut", s.cutAfter},
                     {"cutCount", s.cutCount},
                     {"cutHoldMs", s.cutHoldMs},
                     {"ignoreRange", s.ignoreRange},
                     {"newEtag", s.newEtag},
                     {"delayMs", s.delayMs}};
    }
    return out;
}

}  // namespace cs::devserver
