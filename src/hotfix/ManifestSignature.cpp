/*
 * Makes Ed25519 keys, signs bytes and checks signatures through OpenSSL. Sign and Verify take the
 * same path: the PEM text is wrapped in a memory BIO, parsed into a key, checked for its algorithm
 * and used in one call over the whole data. The OpenSSL objects sit in unique_ptrs, so an early
 * return frees them, and failures leave through Fail, which words the reason.
 */
#include "hotfix/ManifestSignature.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <limits>
#include <memory>

namespace cs {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The reason OpenSSL queued last (and the queue emptied), after our own words.
bool Fail(std::string* error, std::string what) {
    const unsigned long code = ERR_peek_last_error();
    if (code != 0) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        what += std::string(" (") + text + ")";
    }
    // Entries left in the queue could show up as the reason of a later, unrelated failure.
    ERR_clear_error();
    if (error) *error = std::move(what);
    // Always false, so Verify can return the call itself; the functions that give an optional put
    // nullopt after it with a comma.
    return false;
}

BioPtr MemoryBio(std::string_view pem) {
    // BIO_new_mem_buf takes an int length and reads a negative one as "up to the terminator", so a
    // longer text is refused here and callers report an unreadable key. The BIO does not copy the
    // text, which must outlive it.
    if (pem.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return BioPtr(nullptr, &BIO_free);
    return BioPtr(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // Copied by length, because the buffer belongs to the BIO and has no terminator.
    return std::string(data, static_cast<size_t>(size));
}

bool IsEd25519(const KeyPtr& key) {
    return key && EVP_PKEY_id(key.get()) == EVP_PKEY_ED25519;
}

}  // namespace

std::optional<ManifestSignature::KeyPair> ManifestSignature::GenerateKeyPair(std::string* error) {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    if (!key) return Fail(error, "cannot make an Ed25519 key"), std::nullopt;
    BioPtr privateBio(BIO_new(BIO_s_mem()), &BIO_free);
    BioPtr publicBio(BIO_new(BIO_s_mem()), &BIO_free);
    // The null cipher writes the private key unencrypted, matching Sign, which supplies no
    // passphrase.
    if (!privateBio || !publicBio ||
        PEM_write_bio_PrivateKey(privateBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(publicBio.get(), key.get()) != 1)
        return Fail(error, "cannot write the key as PEM"), std::nullopt;
    return KeyPair{BioText(privateBio.get()), BioText(publicBio.get())};
}

std::optional<std::vector<uint8_t>> ManifestSignature::Sign(std::span<const uint8_t> data,
                                                            std::string_view privateKeyPem,
                                                            std::string* error) {
    BioPtr bio = MemoryBio(privateKeyPem);
    KeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key) return Fail(error, "the private key is not a PEM private key"), std::nullopt;
    // A PEM key of another kind, such as RSA, parses too, so the algorithm needs its own test.
    if (!IsEd25519(key)) return Fail(error, "the private key is not an Ed25519 key"), std::nullopt;
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::vector<uint8_t> signature(kSignatureSize);
    // Goes in as the room in the buffer and comes back as the bytes written.
    size_t size = signature.size();
    // Ed25519 hashes internally: no digest is named.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size, data.data(), data.size()) != 1 ||
        size != kSignatureSize)
        return Fail(error, "signing failed"), std::nullopt;
    return signature;
}

bool ManifestSignature::Verify(std::span<const uint8_t> data, std::span<const uint8_t> signature,
                               std::string_view publicKeyPem, std::string* error) {
    BioPtr bio = MemoryBio(publicKeyPem);
    KeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key) return Fail(error, "the public key is not a PEM public key");
    if (!IsEd25519(key)) return Fail(error, "the public key is not an Ed25519 key");
    if (signature.size() != kSignatureSize)
        return Fail(error, "a signature has " + std::to_string(kSignatureSize) + " bytes, this one " +
                               std::to_string(signature.size()));
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Fail(error, "cannot start the signature check");
    // Gives 1 for a match, 0 for a mismatch and possibly a negative value on an error, so only 1
    // may pass.
    if (EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(), data.size()) != 1)
        return Fail(error, "the signature does not match");
    return true;
}

}  // namespace cs
