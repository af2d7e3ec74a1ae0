// libFuzzer target: ObjectTreeReader::Read on a scene or template document, then written and read again.
#include <cstddef>
#include <cstdint>

#include "ParserFuzzEntries.h"
#include "engine/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cs::Log::SetEcho(false);  // bad entries are logged as warnings; keep the fuzzer's output readable
    // One engine for the whole run (the reader builds its objects in the current engine),
    // kept to the end: the process exits with it.
    static cs::Engine* engine = new cs::Engine();
    (void)engine;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (cs::fuzz::FuzzObjectTree(data, size) != 0) __builtin_trap();
    return 0;
}
