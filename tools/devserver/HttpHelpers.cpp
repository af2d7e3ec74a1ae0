#include "devserver/HttpHelpers.h"

#include <cctype>
#include <charconv>

namespace cs::devserver {

std::string JsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AnswerJson(httplib::Response& res, const nlohmann::json& value, int status) {
    res.status = status;
    res.set_content(JsonText(value), "application/json; charset=utf-8");
}

std::optional<int64_t> ParseDecimal(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsLoopbackAddress(std::string_view address) {
    if (address.starts_with("::ffff:")) address.remove_prefix(7);
    return address.starts_with("127.") || address == "::1";
}

std::string UrlHost(std::string_view host) {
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
    if (path == "/") return true;
    // Segments between the leading and the trailing "/".
    std::string_view rest = path.substr(1, path.size() - 2);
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
        if (c == '.') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string PrefixPattern(std::string_view basePath) {
    return LiteralPattern(basePath) + "(.*)";
}

}  // namespace cs::devserver
