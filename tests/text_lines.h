#pragma once

// The tests' reading of printed text: its lines, without their line ends.

#include <string>
#include <string_view>
#include <vector>

#include "common/text_lines.h"

namespace nervakol::testing {

inline std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    forEachLine(text, [&](std::string_view line, std::size_t) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

}  // namespace nervakol::testing
