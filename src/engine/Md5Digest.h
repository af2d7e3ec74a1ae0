#pragma once

#include <openssl/evp.h>

#include <memory>
#include <span>
#include <string>

namespace cs {

// An MD5 digest taken piece by piece (OpenSSL EVP), answered in the content
// cache's MD5 text form: each of the 16 digest bytes in lowercase hexadecimal
// without a leading zero (0x0A gives "a"), concatenated, so 16 to 32
// characters. Not thread-safe; one digest per stream.
class Md5Digest {
public:
    // Throws std::runtime_error when MD5 is not available.
    Md5Digest();

    void Update(std::span<const unsigned char> bytes);
    // The text of everything given so far; the digest starts again afterwards.
    std::string FinishText();

    // The text form of a digest's bytes.
    static std::string Text(std::span<const unsigned char> digest);

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> _context;
};

}  // namespace cs
