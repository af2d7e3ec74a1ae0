#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

namespace cs::test {

// A fuzz target's corpus folder (fuzz/corpus/<corpus>) and its entry point.
struct FuzzTarget {
    const char* corpus;
    int (*entry)(const uint8_t*, size_t);
};

// Runs every input of each target's corpus through its entry, which answers 0
// when the input holds the target's invariants; a corpus must not be empty.
inline void ReplayFuzzCorpora(std::span<const FuzzTarget> targets) {
    for (const FuzzTarget& target : targets) {
        const std::filesystem::path folder =
            std::filesystem::path(CARDSALON_TEST_DIR) / "../fuzz/corpus" / target.corpus;
        ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
        int replayed = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream file(entry.path(), std::ios::binary);
            const std::vector<uint8_t> input{std::istreambuf_iterator<char>(file),
                                             std::istreambuf_iterator<char>()};
            EXPECT_EQ(target.entry(input.data(), input.size()), 0) << entry.path();
            ++replayed;
        }
        EXPECT_GT(replayed, 0) << "empty corpus " << folder;
    }
}

}  // namespace cs::test
