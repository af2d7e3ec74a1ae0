#pragma once

#include <string>

namespace cs::pack {

// Makes an Ed25519 key pair for signing manifests: `base` + ".pem" (the
// private key, readable by the owner only) and `base` + ".pub.pem" (the
// public key for the client). Existing files are never replaced. Empty on
// success, else the reason.
std::string WriteKeyPair(const std::string& base);

}  // namespace cs::pack
