/*
 * Exercises how hotfix files are hashed, written and copied in a data folder, checking the results
 * on disk. A CacheDir supplies the folder, and a test then drives one VarekFile operation and
 * reads the outcome back through that same object: file contents, folder listing, callback count
 * or log lines. Failures matter as much as successes here, since a refused, failed or cancelled
 * operation has to leave the folder listing as it was. The copy test also ties VarekFile to
 * SerializerObject, whose XorAt is used as the per-chunk transform.
 */
#include "hotfix/VarekFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "hotfix/CacheDir.h"
#include "hotfix/FilePath.h"
#include "net/SerializerObject.h"

namespace cs::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Digests with bytes below 0x10 write those bytes as one digit.
TEST(VarekFileMD5, TextDropsLeadingZerosPerByte) {
    // For "abc" the digest bytes start 90 01 50: 01 is written as "1", so the text starts "90150"
    // and has 31 digits. The empty input has three such bytes, 00, 04 and 09, and ends up with 29.
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f0b24e980998ecf8427e"},                   // d41d8cd98f00b204e9800998ecf8427e
        {"a", "cc175b9c0f1b6a831c399e269772661"},                // 0cc175b9c0f1b6a831c399e269772661
        {"abc", "90150983cd24fb0d6963f7d28e17f72"},              // 900150983cd24fb0d6963f7d28e17f72
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},  // no byte below 0x10: 32 digits
    };
    for (const auto& [input, text] : cases) EXPECT_EQ(VarekFile::MD5Text(Text(input)), text) << input;
}

// The flag selects how the first argument is read: false looks the name up in the cache folder,
// true takes it as a full path. Both must reach the same file and agree on digest and length.
TEST(VarekFileMD5, LocalFileByCacheNameOrPathAndMissingFiles) {
    CacheDir cache;
    cache.Write("abc", Text("abc"));
    const auto byName = VarekFile::GetLocalFileMD5("abc", false);
    EXPECT_EQ(byName.md5, "90150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(byName.length, 3);
    const auto byPath = VarekFile::GetLocalFileMD5(cache.File("abc"), true);
    EXPECT_EQ(byPath.md5, byName.md5);
    EXPECT_EQ(byPath.length, 3);

    // A folder exists on disk but has no contents to hash, so it must report the same "nofile" and
    // length 0 as a missing name.
    std::filesystem::create_directory(cache.File("folder"));
    // The last name climbs out of the cache folder and back in to "abc", which does exist. Getting
    // "nofile" for it therefore shows the name itself being refused, not a file being absent.
    for (const auto& [name, isPath] :
         {std::pair<std::string, bool>{"missing", false},
          {cache.File("missing"), true},
          {"folder", false},
          {"../" + std::filesystem::path(cache.Path()).filename().string() + "/abc", false}}) {
        const auto result = VarekFile::GetLocalFileMD5(name, isPath);
        EXPECT_EQ(result.md5, "nofile") << name;
        EXPECT_EQ(result.length, 0) << name;
    }
}

TEST(VarekFileCreate, WritesReplacesAndCallsBack) {
    CacheDir cache;
    int calls = 0;
    // Written through FilePath::Path() but read back through cache, so the test relies on both
    // naming the same folder.
    EXPECT_TRUE(VarekFile::CreateFile(FilePath::Path(), "HotFixProject.dll", Text("first version"),
                                      [&] { ++calls; }));
    EXPECT_TRUE(VarekFile::CreateFile(FilePath::Path(), "HotFixProject.dll", Text("v2"), [&] { ++calls; }));
    // An empty payload still creates a file. No callback is passed here, which is why the count
    // below stays at 2.
    EXPECT_TRUE(VarekFile::CreateFile(cache.Path(), "empty", Bytes{}));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(cache.Read("HotFixProject.dll"), Text("v2")) << "replaced, not appended to";
    EXPECT_EQ(cache.Read("empty"), Bytes{});
    EXPECT_THAT(cache.Names(), ::testing::ElementsAre("HotFixProject.dll", "empty"))
        << "no temporary file stays";
}

TEST(VarekFileCreate, RefusesNamesThatAreNotPlainAndFailedWrites) {
    CacheDir cache;
    std::filesystem::create_directory(cache.File("sub"));
    LogRecorder warnings(LogType::Warning);
    LogRecorder errors(LogType::Error);
    int calls = 0;
    // "../escaped" aimed at "sub" would land in the cache folder, where the listing at the end
    // would show it.
    for (const char* name : {"../escaped", "sub/inner", "/abs", "..", ""}) {
        EXPECT_FALSE(VarekFile::CreateFile(cache.File("sub"), name, Text("x"), [&] { ++calls; })) << name;
    }
    // The name is plain this time, so the failure comes from the folder and is logged as an error;
    // the warning count stays at one for each of the five refused names.
    EXPECT_FALSE(VarekFile::CreateFile(cache.File("no-such-folder"), "file", Text("x"), [&] { ++calls; }));
    EXPECT_EQ(calls, 0) << "a failed write is never reported as done";
    EXPECT_EQ(warnings.lines.size(), 5u);
    EXPECT_EQ(errors.Count("no-such-folder"), 1);
    EXPECT_THAT(cache.Names(), ::testing::ElementsAre("sub"));
    EXPECT_TRUE(std::filesystem::is_empty(cache.File("sub")));
}

// The opening stage's copy: the stored file read once through a fixed buffer, unscrambled
// chunk by chunk at each chunk's offset, gives what unscrambling it whole gives; a file
// larger than the buffer and not a multiple of it shows the chunks join up. A failed or
// cancelled copy leaves nothing, not even a temporary name.
TEST(VarekFileCopy, StreamedUnscrambleEqualsTheWholeOneAndFailuresLeaveNothing) {
    CacheDir cache;
    // 2 MiB plus 7 bytes: a buffer of 1 MiB, for example, would be filled twice and then leave a
    // tail of 7 bytes.
    Bytes stored((2u << 20) + 7);
    // i * 131 repeats every 256 bytes; adding i >> 9 shifts that cycle by one every 512 bytes, so
    // neighbouring blocks differ.
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    cache.Write("a_xor_varek", stored);
    const std::string passwd = SerializerObject::Passwd();
    // The offset tells XorAt where in the repeating pass phrase this chunk begins. Passing 0 each
    // time would restart the phrase at every chunk.
    const VarekFile::ChunkTransform unscramble = [&](std::span<uint8_t> chunk, uint64_t offset) {
        SerializerObject::XorAt(chunk, passwd, offset);
    };
    std::atomic<float> progress{0.0f};
    // An empty string means success; otherwise the returned text says what failed.
    EXPECT_EQ(VarekFile::CopyAtomically(cache.File("a_xor_varek"), cache.File("a"), unscramble, &progress),
              "");
    EXPECT_EQ(cache.Read("a"), SerializerObject::Decryption(stored));
    EXPECT_EQ(progress.load(), 1.0f);
    EXPECT_THAT(cache.Names(), ::testing::ElementsAre("a", "a_xor_varek"));

    // Pieces at any offset (not only multiples of the pass phrase) join up to the whole.
    for (size_t split : {size_t{1}, size_t{31}, size_t{33}, size_t{1000}}) {
        // A fresh copy for each split, because XorAt changes the bytes in place.
        Bytes pieces(stored.begin(), stored.begin() + 4096);
        SerializerObject::XorAt(std::span(pieces).first(split), passwd, 0);
        SerializerObject::XorAt(std::span(pieces).subspan(split), passwd, split);
        EXPECT_EQ(pieces, SerializerObject::Decryption(std::span(stored).first(4096))) << split;
    }

    EXPECT_THAT(VarekFile::CopyAtomically(cache.File("missing"), cache.File("b"), nullptr),
                ::testing::HasSubstr("cannot open"));
    // Set before the copy starts, so the call must stop although its source can be read and its
    // target folder exists.
    const std::atomic<bool> cancel{true};
    EXPECT_EQ(
        VarekFile::CopyAtomically(cache.File("a_xor_varek"), cache.File("c"), nullptr, nullptr, &cancel),
        "cancelled");
    EXPECT_THAT(
        VarekFile::CopyAtomically(cache.File("a_xor_varek"), cache.File("no-such-folder") + "/d", nullptr),
        ::testing::HasSubstr("cannot create"));
    EXPECT_THAT(cache.Names(), ::testing::ElementsAre("a", "a_xor_varek"));
}

}  // namespace
}  // namespace cs::test
