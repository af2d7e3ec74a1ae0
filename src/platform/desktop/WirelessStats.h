#pragma once

#include <string>

namespace cs {

// The strongest Wi-Fi link in the kernel's wireless statistics (normally
// /proc/net/wireless), for the tools class's Wi-Fi answer.
struct WirelessSignal {
    std::string interfaceName;  // empty: no Wi-Fi link
    int dbm = 0;                // the signal level in dBm; 0 when the driver gives none
    int level = 0;              // 0 (none) to 4 (excellent)
};

// Reads the statistics: each interface line "name: status quality level noise ...".
// The level comes from the signal in dBm (-100 or below: 0, -55 or above:
// 4, linear between), or, from drivers that give no dBm, from the link
// quality out of 70. A missing or unreadable file, or no interface, is no
// Wi-Fi. At most 64 lines of at most 4 KiB are read.
WirelessSignal ReadWirelessStats(const std::string& path);

}  // namespace cs
