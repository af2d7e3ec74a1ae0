/*
 * Shared building blocks for the dev server's HTTP services: reading and writing JSON, guarding
 * control routes, and checking numbers, names, addresses and paths. The checks report bad input
 * through their return value rather than by throwing. ControlRoute wraps a handler in the loopback
 * and content type checks defined here, and the pattern functions expect paths that IsBasePath's
 * character rule allows.
 */
#include "devserver/HttpHelpers.h"

#include <cctype>
#include <charconv>

namespace cs::devserver {

namespace {

// "application/json", in any case, with or without parameters.
bool IsJsonType(std::string_view type) {
    const std::string_view json = "application/json";
    if (type.size() < json.size()) return false;
    for (size_t i = 0; i < json.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(type[i])) != json[i]) return false;
    const std::string_view rest = type.substr(json.size());
    // The character after the prefix decides: "application/json; charset=utf-8" passes,
    // "application/jsonp" does not.
    return rest.empty() || rest.front() == ';' || rest.front() == ' ';
}

}  // namespace

std::string JsonText(const nlohmann::json& value) {
    // -1 writes everything on one line, and false leaves non-ASCII characters unescaped.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AnswerJson(httplib::Response& res, const nlohmann::json& value, int status) {
    res.status = status;
    res.set_content(JsonText(value), "application/json; charset=utf-8");
}

std::optional<nlohmann::json> ParseJsonBody(const std::string& text, std::string* error) {
    bool tooDeep = false;
    // The parser keeps its own nesting on the heap; once a value opens past
    // the limit everything after it is discarded, so nothing deep is built.
    nlohmann::json value = nlohmann::json::parse(
        text,
        [&tooDeep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            // `depth` counts the arrays and objects around the one that starts.
            const bool opens = event == nlohmann::json::parse_event_t::array_start ||
                               event == nlohmann::json::parse_event_t::object_start;
            // With a limit of 16 the sixteenth nested array starts at depth 15 and passes; the
            // seventeenth starts at depth 16 and sets the flag.
            if (opens && depth >= kMaxJsonDepth) tooDeep = true;
            return !tooDeep;
        },
        false);
    // Exceptions are switched off in the call above, so a syntax error arrives here as a discarded
    // value. The flag is what tells the two refusals apart.
    if (tooDeep || value.is_discarded()) {
        if (error) *error = tooDeep ? "the body is nested too deeply" : "the body is not JSON";
        return std::nullopt;
    }
    return value;
}

// The checks run in a fixed order, and the first that fails answers without calling the wrapped
// handler.
httplib::Server::Handler ControlRoute(httplib::Server::Handler handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        if (!IsLoopbackAddress(req.remote_addr))
            return AnswerJson(res, {{"error", "control routes answer loopback clients only"}}, 403);
        if (req.has_header("Origin"))
            return AnswerJson(res, {{"error", "control routes answer no web page (Origin header)"}}, 403);
        // POST and PUT count as having a body even when it is empty, so they need the JSON content
        // type too; a missing header gives 415.
        const bool hasBody = !req.body.empty() || req.method == "POST" || req.method == "PUT";
        if (hasBody && !IsJsonType(req.get_header_value("Content-Type")))
            return AnswerJson(res, {{"error", "the body must be sent as application/json"}}, 415);
        handler(req, res);
    };
}

std::optional<int64_t> ParseDecimal(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that does not fit, so "1x" leaves ptr before the
    // end, while overflow is reported in ec.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

bool IsPlainFileName(std::string_view name) {
    // The length 3 is given explicitly because the set contains a NUL, where a plain literal would
    // end.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsLoopbackAddress(std::string_view address) {
    // Strips the 7 characters of the IPv4-mapped prefix. The test works on text and expects a
    // numeric address, so "localhost" gives false.
    if (address.starts_with("::ffff:")) address.remove_prefix(7);
    return address.starts_with("127.") || address == "::1";
}

std::string UrlHost(std::string_view host) {
    // A colon marks an IPv6 address, so `host` must come without a port.
    if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
    return std::string(host);
}

bool IsBasePath(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.back() != '/') return false;
    for (char c : path) {
        const bool unreserved = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                                c == '_' || c == '~' || c == '/';
        if (!unreserved) return false;
    }
    // Needed before the size() - 2 below, which would wrap around for a single character and leave
    // an empty segment, refusing "/".
    if (path == "/") return true;
    // Segments between the leading and the trailing "/".
    std::string_view rest = path.substr(1, path.size() - 2);
    // "/a/b/" leaves "a/b" and yields the segments "a" and "b". "/a//b/" yields "a" and then an
    // empty segment, so it is refused.
    while (true) {
        const size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

std::string LiteralPattern(std::string_view path) {
    std::string pattern;
    for (char c : path) {
        // The dot is the one character of that set with a special meaning in a regular expression:
        // "/a.b/" becomes "/a\.b/".
        if (c == '.') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string PrefixPattern(std::string_view basePath) {
    return LiteralPattern(basePath) + "(.*)";
}

}  // namespace cs::devserver
