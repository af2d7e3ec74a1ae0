// Replays every input of the fuzz corpora through the fuzz targets' own
// entry points, so the suite keeps what the fuzzer once found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "../../fuzz/FuzzEntries.h"
#include "engine/Log.h"

namespace cs::test {
namespace {

struct Target {
    const char* corpus;
    int (*entry)(const uint8_t*, size_t);
};

TEST(FuzzCorpusTest, EveryCorpusInputHoldsTheCodecInvariants) {
    const Target targets[] = {
        {"packet_split", &fuzz::FuzzPacketSplit},
        {"packet_split_new", &fuzz::FuzzPacketSplitNew},
        {"stick_pack", &fuzz::FuzzStickPack},
    };
    Log::SetEcho(false);  // malformed inputs are logged by design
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
    Log::SetEcho(true);
    EXPECT_EQ(PacketOperate::MaxFrameLength(), PacketOperate::kDefaultMaxFrameLength)
        << "the entries restore it";
}

}  // namespace
}  // namespace cs::test
