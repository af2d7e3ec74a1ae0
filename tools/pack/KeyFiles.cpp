/*
 * Generates a signing key pair and writes it as two new files, removing the private one again when
 * the public one cannot be written, so that no half pair stays behind.
 */
#include "pack/KeyFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hotfix/ManifestSignature.h"

namespace cs::pack {

namespace {

// Creates a new file (never an existing one) holding text.
std::string CreateNew(const std::string& path, const std::string& text, mode_t mode) {
    // O_EXCL makes the open fail on an existing path, even one that appeared after the check in
    // WriteKeyPair.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return path + ": " + std::strerror(errno);
    const bool written =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // Saved at once, because close and unlink may overwrite errno before the message is built.
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(path.c_str());
        return path + ": " + std::strerror(writeErrno);
    }
    return {};
}

}  // namespace

std::string WriteKeyPair(const std::string& base) {
    const std::string privatePath = base + ".pem";
    const std::string publicPath = base + ".pub.pem";
    // Asked before generating, so an existing public key is reported before a private key is
    // written.
    if (::access(privatePath.c_str(), F_OK) == 0 || ::access(publicPath.c_str(), F_OK) == 0)
        return privatePath + " or " + publicPath + " exists already; keys are never replaced";
    std::string error;
    const std::optional<ManifestSignature::KeyPair> pair = ManifestSignature::GenerateKeyPair(&error);
    if (!pair) return error;
    error = CreateNew(privatePath, pair->privatePem, 0600);
    if (!error.empty()) return error;
    error = CreateNew(publicPath, pair->publicPem, 0644);
    if (!error.empty()) ::unlink(privatePath.c_str());
    return error;
}

}  // namespace cs::pack
