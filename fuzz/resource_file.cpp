// libFuzzer target: ResourceReader::Read on a .resources file, then written and read again.
#include <cstddef>
#include <cstdint>

#include "ParserFuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (cs::fuzz::FuzzResourceFile(data, size) != 0) __builtin_trap();
    return 0;
}
