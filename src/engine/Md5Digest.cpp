/*
 * Streams bytes through one OpenSSL MD5 context and turns the result into text. The constructor
 * and FinishText both leave the context initialised, so Update may follow either.
 */
#include "engine/Md5Digest.h"

#include <fmt/format.h>

#include <stdexcept>

namespace cs {

Md5Digest::Md5Digest() : _context(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!_context || EVP_DigestInit_ex(_context.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
}

void Md5Digest::Update(std::span<const unsigned char> bytes) {
    if (EVP_DigestUpdate(_context.get(), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("MD5 update failed");
}

std::string Md5Digest::FinishText() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Finalising closes the context, so it is initialised again at once for the next stream; the
    // digest is already in the local array by then.
    if (EVP_DigestFinal_ex(_context.get(), digest, &size) != 1 ||
        EVP_DigestInit_ex(_context.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    return Text(std::span<const unsigned char>(digest, size));
}

std::string Md5Digest::Text(std::span<const unsigned char> digest) {
    std::string text;
    for (const unsigned char byte : digest) text += fmt::format("{:x}", byte);
    return text;
}

}  // namespace cs
