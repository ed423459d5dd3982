#pragma once

// The three lines that open the batch header and the interactive banner: a
// rule, the title with the version, a rule, all 76 characters wide. The title
// is padded to the rule's width when compiling, whatever the version's length.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/output_sink.h"

namespace nervakol {

// The program's version text; the build sets it from the project's one
// version (CMakeLists.txt), from which the packages take theirs.
#ifndef NERVAKOL_VERSION_TEXT
#error "NERVAKOL_VERSION_TEXT is set by the build"
#endif
inline constexpr std::string_view versionText = NERVAKOL_VERSION_TEXT;

namespace banner_detail {

inline constexpr std::size_t width = 76;
inline constexpr std::string_view titleStart = "| NERVAKOL Version ";
static_assert(titleStart.size() + versionText.size() + 1 <= width, "the version does not fit the title line");

inline constexpr auto text = [] {
    std::array<char, 3 * (width + 1)> lines{};
    std::size_t n = 0;
    const auto rule = [&] {
        lines[n++] = '/';
        for (std::size_t i = 2; i < width; ++i) {
            lines[n++] = '=';
        }
        lines[n++] = '/';
        lines[n++] = '\n';
    };
    rule();
    for (char c : titleStart) {
        lines[n++] = c;
    }
    for (char c : versionText) {
        lines[n++] = c;
    }
    while (n < 2 * (width + 1) - 2) {
        lines[n++] = ' ';
    }
    lines[n++] = '|';
    lines[n++] = '\n';
    rule();
    return lines;
}();

}  // namespace banner_detail

inline void printBannerTop(OutputSink& out) { out.write({banner_detail::text.data(), banner_detail::text.size()}); }

}  // namespace nervakol
