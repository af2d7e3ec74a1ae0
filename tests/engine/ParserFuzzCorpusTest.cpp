// Replays every input of the content parsers' fuzz corpora (manifest, resource file, bundle
// index, object tree) through the fuzz targets' own entry points, so the suite keeps what the
// fuzzer once found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../fuzz/ParserFuzzEntries.h"
#include "support/EngineFixture.h"

namespace cs::test {
namespace {

struct Target {
    const char* corpus;
    int (*entry)(const uint8_t*, size_t);
};

// The object-tree entry reads into the current engine: the fixture's.
class ParserFuzzCorpusTest : public EngineTest {};

TEST_F(ParserFuzzCorpusTest, EveryCorpusInputHoldsTheParserInvariants) {
    const Target targets[] = {
        {"version_manifest", &fuzz::FuzzVersionManifest},
        {"resource_file", &fuzz::FuzzResourceFile},
        {"bundle_index", &fuzz::FuzzBundleIndex},
        {"object_tree", &fuzz::FuzzObjectTree},
    };
    for (const Target& target : targets) {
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

}  // namespace
}  // namespace cs::test
