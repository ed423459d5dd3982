#pragma once

// The tests' reading of printed text: its lines, without their line feeds.

#include <string>
#include <string_view>
#include <vector>

namespace nervakol::testing {

inline std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        lines.emplace_back(text.substr(0, feed));
        text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    }
    return lines;
}

}  // namespace nervakol::testing
