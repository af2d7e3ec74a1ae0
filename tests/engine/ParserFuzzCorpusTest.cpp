// Replays every input of the content parsers' fuzz corpora (manifest, resource file, bundle
// index, object tree) through the fuzz targets' own entry points, so the suite keeps what the
// fuzzer once found.
#include <gtest/gtest.h>

#include "../../fuzz/ParserFuzzEntries.h"
#include "support/EngineFixture.h"
#include "support/FuzzCorpus.h"

namespace cs::test {
namespace {

// The object-tree entry reads into the current engine: the fixture's.
class ParserFuzzCorpusTest : public EngineTest {};

TEST_F(ParserFuzzCorpusTest, EveryCorpusInputHoldsTheParserInvariants) {
    const FuzzTarget targets[] = {
        {"version_manifest", &fuzz::FuzzVersionManifest},
        {"resource_file", &fuzz::FuzzResourceFile},
        {"bundle_index", &fuzz::FuzzBundleIndex},
        {"object_tree", &fuzz::FuzzObjectTree},
    };
    ReplayFuzzCorpora(targets);
}

}  // namespace
}  // namespace cs::test
