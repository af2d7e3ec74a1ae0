/*
 * Builds names for files still being written and recognizes them later by their ending.
 */
#include "engine/TemporaryName.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>

namespace cs {

namespace {

bool IsNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string TemporaryName(std::string_view finalPath) {
    // Atomic, so threads calling at once get different numbers.
    static std::atomic<uint64_t> counter{0};
    return fmt::format("{}.tmp-{}-{}", finalPath, ::getpid(), ++counter);
}

bool IsTemporaryName(std::string_view fileName) {
    constexpr std::string_view kMark = ".tmp-";
    // Searches from the end, so a final path that itself contains the mark still works.
    const size_t mark = fileName.rfind(kMark);
    if (mark == std::string_view::npos || mark == 0) return false;
    const std::string_view numbers = fileName.substr(mark + kMark.size());
    const size_t dash = numbers.find('-');
    // "save.tmp-812-3" leaves "812-3" and passes; "812-3-4" fails because "3-4" is not all digits.
    return dash != std::string_view::npos && IsNumber(numbers.substr(0, dash)) &&
           IsNumber(numbers.substr(dash + 1));
}

}  // namespace cs
