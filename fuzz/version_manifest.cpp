// libFuzzer target: VersionManifest::Parse on a version_info text, then Format and Parse again.
#include <cstddef>
#include <cstdint>

#include "ParserFuzzEntries.h"
#include "engine/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cs::Log::SetEcho(false);  // bad entries are logged as warnings; keep the fuzzer's output readable
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (cs::fuzz::FuzzVersionManifest(data, size) != 0) __builtin_trap();
    return 0;
}
