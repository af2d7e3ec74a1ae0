#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cs {

// Detached Ed25519 signatures of the manifest ("version_info.sig" beside
// "version_info": the 64 signature bytes, nothing else). Keys are PEM texts:
// PKCS#8 for the private key, SubjectPublicKeyInfo for the public one.
class ManifestSignature {
public:
    static constexpr size_t kSignatureSize = 64;

    struct KeyPair {
        std::string privatePem;
        std::string publicPem;
    };

    // A new key pair, or nullopt with the reason in *error.
    static std::optional<KeyPair> GenerateKeyPair(std::string* error);
    // The signature of data, or nullopt with the reason in *error (a key that
    // does not read or is not an Ed25519 private key).
    static std::optional<std::vector<uint8_t>> Sign(std::span<const uint8_t> data,
                                                    std::string_view privateKeyPem, std::string* error);
    // True only for a signature of exactly these bytes by the key's owner;
    // false, with the reason in *error when given, for anything else.
    static bool Verify(std::span<const uint8_t> data, std::span<const uint8_t> signature,
                       std::string_view publicKeyPem, std::string* error = nullptr);
};

}  // namespace cs
