/*
 * Picks the strongest wireless link out of a statistics file. Each line is split at its colon into
 * name and fields, its signal is brought to a 0 to 4 level, and the best one so far is kept; a
 * line that does not parse is passed over.
 */
#include "platform/desktop/WirelessStats.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cs {

namespace {

constexpr int kMaxLines = 64;
constexpr size_t kMaxLineBytes = 4096;

// A number as the file writes it ("54.", "-56.", "-256"); false when it is none.
bool ParseNumber(const std::string& token, double& value) {
    if (token.empty()) return false;
    char* end = nullptr;
    value = std::strtod(token.c_str(), &end);
    return end && end != token.c_str() && (*end == '\0' || *end == '.');
}

int LevelFromDbm(int dbm) {
    if (dbm <= -100) return 0;
    if (dbm >= -55) return 4;
    // Integer division rounds down: -70 gives 30 * 4 / 45 = 2.
    return (dbm + 100) * 4 / 45;
}

}  // namespace

WirelessSignal ReadWirelessStats(const std::string& path) {
    WirelessSignal best;
    std::ifstream in(path);
    if (!in) return best;
    std::string line;
    for (int n = 0; n < kMaxLines && std::getline(in, line); ++n) {
        if (line.size() > kMaxLineBytes) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;  // the two header lines have "|" and no colon
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        std::istringstream fields(line.substr(colon + 1));
        std::string status, quality, level;
        if (name.empty() || !(fields >> status >> quality >> level)) continue;
        double q = 0, l = 0;
        if (!ParseNumber(quality, q) || !ParseNumber(level, l)) continue;
        WirelessSignal signal;
        signal.interfaceName = name;
        // Readings outside this range are not taken as dBm and fall back to quality, where 35
        // gives 2.5 and is cut to 2.
        if (l < 0 && l >= -150) {
            signal.dbm = static_cast<int>(l);
            signal.level = LevelFromDbm(signal.dbm);
        } else {
            signal.level = std::clamp(static_cast<int>(q * 4 / 70 + 0.5), 0, 4);
        }
        // Strictly greater, so the earlier interface wins a tie; the first link is taken even at
        // level 0.
        if (best.interfaceName.empty() || signal.level > best.level) best = signal;
    }
    return best;
}

}  // namespace cs
