#pragma once

#include <cstddef>
#include <string_view>

namespace nervakol {

// Calls `visit(line, number)` for each line of `text`, numbered from 1, with
// its LF or CR LF end taken off, until `visit` returns false; returns the
// number of the last line visited (0 for empty text).
template <class Visit>
std::size_t forEachLine(std::string_view text, Visit&& visit) {
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!visit(line, number)) {
            break;
        }
    }
    return number;
}

}  // namespace nervakol
