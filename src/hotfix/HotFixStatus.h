#pragma once

#include <cstdint>

namespace cs {

// Download state of the hot-update manager. Only None, Waitting, Loading and
// Comparison are ever entered; Version and Finished exist for scripts that
// compare against them.
enum class HotFixStatus : uint32_t {
    None = 0,
    Version = 1,
    Waitting = 2,  // a file download is in flight
    Loading = 3,   // the per-frame step may take the next file
    Comparison = 4,
    Finished = 5,
};

}  // namespace cs
