// Replays every input of the fuzz corpora through the fuzz targets' own
// entry points, so the suite keeps what the fuzzer once found.
#include <gtest/gtest.h>

#include "../../fuzz/FuzzEntries.h"
#include "engine/Log.h"
#include "support/FuzzCorpus.h"

namespace cs::test {
namespace {

TEST(FuzzCorpusTest, EveryCorpusInputHoldsTheCodecInvariants) {
    const FuzzTarget targets[] = {
        {"packet_split", &fuzz::FuzzPacketSplit},
        {"packet_split_new", &fuzz::FuzzPacketSplitNew},
        {"stick_pack", &fuzz::FuzzStickPack},
    };
    Log::SetEcho(false);  // malformed inputs are logged by design
    ReplayFuzzCorpora(targets);
    Log::SetEcho(true);
    EXPECT_EQ(PacketOperate::MaxFrameLength(), PacketOperate::kDefaultMaxFrameLength)
        << "the entries restore it";
}

}  // namespace
}  // namespace cs::test
