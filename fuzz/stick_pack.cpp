// libFuzzer target: StickPackDeal on a received stream cut into reads.
#include <cstddef>
#include <cstdint>

#include "FuzzEntries.h"
#include "engine/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cs::Log::SetEcho(false);  // malformed frames are logged; keep the fuzzer's output readable
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (cs::fuzz::FuzzStickPack(data, size) != 0) __builtin_trap();
    return 0;
}
