#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cs {

// The console's search folds case: ASCII letters, the Latin-1 capitals (À to Þ but ×), and the
// basic Greek and Cyrillic capitals fold to their small letters; everything else (CJK among it)
// stays. Every fold keeps the byte length, so an offset into folded text is the same offset
// into the original.
void FoldCaseAppend(std::string& out, std::string_view text);
std::string FoldCase(std::string_view text);

// The search copy of one logger page: its messages case-folded, end to end, each followed by a
// NUL (a query holds none, so no match spans two messages). Kept beside the page, so a search
// walks one block of memory per page and capture costs one append.
struct LogSearchPage {
    std::string folded;
    std::vector<uint32_t> ends;   // where message i ends in `folded` (its NUL)
    uint64_t firstSeq = 0;        // capture number of the page's first message
    size_t bytes = 0;             // what the page's messages take, counted against the memory cap
    std::array<int, 4> levels{};  // messages per level: info, warning, error, exception

    void Add(std::string_view message) {
        FoldCaseAppend(folded, message);
        ends.push_back(static_cast<uint32_t>(folded.size()));
        folded.push_back('\0');
    }

    // Calls fn(i) once for each message i that holds `foldedQuery` (not empty), in order.
    template <class Fn>
    void ForEachMatch(std::string_view foldedQuery, Fn&& fn) const {
        size_t pos = Find(foldedQuery, 0);
        while (pos != std::string_view::npos) {
            const auto end = std::upper_bound(ends.begin(), ends.end(), static_cast<uint32_t>(pos));
            if (end == ends.end()) return;
            fn(static_cast<size_t>(end - ends.begin()));
            pos = Find(foldedQuery, static_cast<size_t>(*end) + 1);
        }
    }

    // Where `query` first occurs in `folded` at or after `from` (npos: nowhere).
    size_t Find(std::string_view query, size_t from) const;
};

}  // namespace cs
