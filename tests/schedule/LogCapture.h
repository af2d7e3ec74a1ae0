#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Log.h"

namespace cs::test {

// Collects the main-thread log lines written while it exists.
class LogCapture {
public:
    struct Line {
        LogType type;
        std::string message;
    };

    LogCapture() {
        _id = Log::AddListener([this](const std::string& message, const std::string&, LogType type) {
            lines.push_back({type, message});
        });
    }
    ~LogCapture() { Log::RemoveListener(_id); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages of one level, in order.
    std::vector<std::string> Of(LogType type) const {
        std::vector<std::string> out;
        for (const Line& line : lines)
            if (line.type == type) out.push_back(line.message);
        return out;
    }

    std::vector<Line> lines;

private:
    int _id = 0;
};

}  // namespace cs::test
