#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace cs::devserver {

// JSON text of `value`; bytes that are not UTF-8 (a client may post any)
// become U+FFFD instead of throwing.
std::string JsonText(const nlohmann::json& value);

// Sets `value` as the JSON body of `res` with `status`.
void AnswerJson(httplib::Response& res, const nlohmann::json& value, int status = 200);

// Nesting of arrays and objects accepted in a JSON request body; deeper
// bodies are refused before they are built (a deep one would exhaust the
// stack of the code that walks it).
constexpr int kMaxJsonDepth = 16;

// `text` as JSON, or nothing with the reason in `error`: not JSON, or nested
// deeper than kMaxJsonDepth.
std::optional<nlohmann::json> ParseJsonBody(const std::string& text, std::string* error);

// A control route (the test hooks under "/_"): it answers loopback clients
// only (403 otherwise, so a server on 0.0.0.0 cannot be steered from the
// network), refuses any request that carries an "Origin" header (403: a web
// page in a browser sends one, so no page can post to it), and a request
// with a body must declare it "application/json" (415; a browser cannot send
// that type across origins without asking first).
httplib::Server::Handler ControlRoute(httplib::Server::Handler handler);

// A whole decimal integer ("-12", "7"); nothing for "", "1x", " 1" or overflow.
std::optional<int64_t> ParseDecimal(std::string_view text);

// A file name of a folder itself: not empty, not "." or "..", no separator
// ("/" or "\"), no NUL.
bool IsPlainFileName(std::string_view name);

// 127.0.0.0/8, ::1 and their IPv4-mapped forms.
bool IsLoopbackAddress(std::string_view address);

// The host as it stands in a URL: IPv6 addresses in brackets.
std::string UrlHost(std::string_view host);

// A URL path prefix that begins and ends with "/", holds only unreserved
// characters and has no empty, "." or ".." segment: "/", "/content/", "/a/b/".
bool IsBasePath(std::string_view path);

// A route pattern matching `path` (made of IsBasePath's characters) literally.
std::string LiteralPattern(std::string_view path);
// A route pattern matching `basePath` literally followed by anything (captured).
std::string PrefixPattern(std::string_view basePath);

}  // namespace cs::devserver
