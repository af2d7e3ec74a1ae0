#pragma once

#include <string>
#include <string_view>

namespace cs {

// How a secret (an access key, an SDK key) may appear in a log line: its
// first characters, at most 4 and at most a quarter of it, then "…".
// An empty secret is "(none)".
std::string MaskSecret(std::string_view secret);

// `text` with every occurrence of `secret`, as it stands and in its JSON
// string forms (escaped once and twice, for a key inside a JSON text held
// in a JSON string), replaced by MaskSecret(secret).
std::string RedactSecret(std::string text, std::string_view secret);

}  // namespace cs
