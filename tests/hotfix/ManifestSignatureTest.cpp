/*
 * Signs a manifest's bytes with a freshly generated key pair and checks that verification fails
 * once the bytes, the signature or the key differ, and that signing refuses anything but a private
 * key.
 */
#include "hotfix/ManifestSignature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cs::test {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ManifestSignature, VerifiesOnlyTheSignedBytesWithTheSignersKey) {
    std::string error;
    const auto pair = ManifestSignature::GenerateKeyPair(&error);
    const auto other = ManifestSignature::GenerateKeyPair(&error);
    // Both pairs are dereferenced below, so a failed generation has to end the test here.
    ASSERT_TRUE(pair && other) << error;
    const std::string text = "control,0,99,1,0\nlobbycode,abc,0,1,10\n";
    const Bytes manifest(text.begin(), text.end());
    const auto signature = ManifestSignature::Sign(manifest, pair->privatePem, &error);
    ASSERT_TRUE(signature) << error;
    EXPECT_EQ(signature->size(), ManifestSignature::kSignatureSize);
    EXPECT_TRUE(ManifestSignature::Verify(manifest, *signature, pair->publicPem, &error)) << error;

    Bytes altered = manifest;
    // Flips the lowest bit of one byte: index 20 is the second "b" of "lobbycode", which becomes
    // "c". The length stays the same, so only the content can give the change away.
    altered[20] ^= 1;
    Bytes badSignature = *signature;
    badSignature[0] ^= 1;
    // One byte short of kSignatureSize, so a wrong length has to be refused as well as wrong
    // content.
    const Bytes shortSignature(signature->begin(), signature->end() - 1);
    EXPECT_FALSE(ManifestSignature::Verify(altered, *signature, pair->publicPem));
    EXPECT_FALSE(ManifestSignature::Verify(manifest, badSignature, pair->publicPem));
    EXPECT_FALSE(ManifestSignature::Verify(manifest, shortSignature, pair->publicPem));
    EXPECT_FALSE(ManifestSignature::Verify(manifest, *signature, other->publicPem));
    EXPECT_FALSE(ManifestSignature::Verify(manifest, *signature, "not a key", &error));
    EXPECT_NE(error.find("not a PEM public key"), std::string::npos) << error;
    EXPECT_FALSE(ManifestSignature::Verify(manifest, *signature, pair->privatePem))
        << "a private key is no public key";
}

TEST(ManifestSignature, SigningNeedsAnEd25519PrivateKey) {
    std::string error;
    const auto pair = ManifestSignature::GenerateKeyPair(&error);
    ASSERT_TRUE(pair) << error;
    const Bytes data = {1, 2, 3};
    // This key is well-formed PEM but of the wrong kind, so being readable is not enough.
    EXPECT_FALSE(ManifestSignature::Sign(data, pair->publicPem, &error));
    EXPECT_FALSE(ManifestSignature::Sign(data, "", &error));
    EXPECT_NE(error.find("not a PEM private key"), std::string::npos) << error;
}

}  // namespace
}  // namespace cs::test
