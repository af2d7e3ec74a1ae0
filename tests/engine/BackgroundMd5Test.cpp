/*
 * Compares the piecewise background digest with a plain Md5Digest over the same bytes, then checks
 * that it can be destroyed with work still queued.
 */
#include "engine/BackgroundMd5.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/Md5Digest.h"

namespace cs {
namespace {

// The i / 1000 term shifts the pattern every 1000 bytes. Without it the bytes would repeat every
// 256, and swapped 4096-byte pieces would give the same digest.
std::vector<unsigned char> Stream(size_t size) {
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + i / 1000) % 256);
    return bytes;
}

// Whatever the sizes of the pieces, inline or on the helper, and pieces
// larger than the backlog: the same text as one digest over the stream.
TEST(BackgroundMd5Test, SameTextAsOneDigestWhateverThePieces) {
    constexpr size_t kMiB = size_t{1} << 20;
    const struct {
        size_t size;
        size_t piece;
    } cases[] = {
        {0, 1},
        {100, 7},
        {BackgroundMd5::kInlineBytes, 4096},
        {BackgroundMd5::kInlineBytes + 1, 4096},
        {20 * kMiB + 3, 512 * 1024},
        {BackgroundMd5::kBacklogBytes * 3 / 2, BackgroundMd5::kBacklogBytes + 5},
    };
    // The sizes include an empty stream, both sides of the inline limit and a piece five bytes
    // larger than the backlog.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<unsigned char> bytes = Stream(c.size);
        Md5Digest whole;
        whole.Update(bytes);
        BackgroundMd5 pieces;
        for (size_t at = 0; at < bytes.size(); at += c.piece)
            pieces.Update(std::span(bytes).subspan(at, std::min(c.piece, bytes.size() - at)));
        EXPECT_EQ(pieces.FinishText(), whole.FinishText());
    }
}

TEST(BackgroundMd5Test, DestroyedWithABacklogStopsTheHelper) {
    const std::vector<unsigned char> bytes = Stream(BackgroundMd5::kBacklogBytes);
    for (int round = 0; round < 4; ++round) {
        BackgroundMd5 digest;
        // FinishText() is never called, so the destructor has to end the helper with up to four
        // backlogs of data handed over.
        for (int i = 0; i < 4; ++i) digest.Update(bytes);
    }
}

}  // namespace
}  // namespace cs
