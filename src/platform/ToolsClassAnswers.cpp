/*
 * Calls the native tools object with the activity and turns its text answers into numbers or a
 * success flag. Battery and Wi-Fi readings pass through Reading and LeadingInteger and report
 * trouble by throwing, while the clipboard call reports it with a warning and false.
 */
#include "platform/ToolsClassAnswers.h"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

#include "engine/Log.h"
#include "platform/NativeObject.h"

namespace cs {

int LeadingInteger(const std::string& answer) {
    std::string_view part(answer);
    // Without a bar, find gives npos and substr keeps the whole text, so "85" and "85|2" both read
    // 85.
    part = part.substr(0, part.find('|'));
    // This tests the whole answer, not the part: "" is 0, but "|x" has an empty part and throws
    // below.
    if (answer.empty()) return 0;
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // from_chars takes a minus sign but no plus, so a plus is dropped first.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    int value = 0;
    const char* end = part.data() + part.size();
    auto [ptr, ec] = std::from_chars(part.data(), end, value);
    // The end check refuses trailing text such as "85%", and the error code refuses a number too
    // large for int.
    if (part.empty() || ec != std::errc() || ptr != end)
        throw std::invalid_argument(fmt::format("\"{}\" does not begin with a whole number", answer));
    return value;
}

namespace {

int Reading(NativeObject& tools, const char* method, const std::shared_ptr<NativeObject>& activity) {
    const Value args[] = {Value(std::shared_ptr<Object>(activity))};
    Outcome answer = tools.Call(method, args);
    if (!answer.Ok()) throw std::runtime_error(fmt::format("{}: {}", method, answer.error));
    if (answer.value.IsNil()) return 0;
    if (!answer.value.IsString()) throw std::invalid_argument(fmt::format("{} answered no text", method));
    try {
        return LeadingInteger(answer.value.AsString());
    } catch (const std::invalid_argument& e) {
        // Thrown again with the method's name in front, since LeadingInteger knows only the
        // answer.
        throw std::invalid_argument(fmt::format("{}: {}", method, e.what()));
    }
}

}  // namespace

void ReadBatteryAndWifi(NativeObject* tools, const std::shared_ptr<NativeObject>& activity,
                        int& batteryPercent, int& wifiLevel) {
    if (!tools || !activity) return;
    batteryPercent = Reading(*tools, "MonitorBatteryState", activity);
    wifiLevel = Reading(*tools, "ObtainWifiInfo", activity);
}

bool CopyToClipboard(NativeObject* tools, const std::shared_ptr<NativeObject>& activity,
                     const std::string& text) {
    if (!tools || !activity) {
        Log::Warning("copyTextToClipboard: no tools object or activity; the clipboard is unchanged");
        return false;
    }
    const Value args[] = {Value(std::shared_ptr<Object>(activity)), Value(text)};
    Outcome done = tools->Call("copyTextToClipboard", args);
    if (!done.Ok()) {
        Log::Warning(fmt::format("copyTextToClipboard: {}", done.error));
        return false;
    }
    return true;
}

}  // namespace cs
