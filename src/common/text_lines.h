#pragma once

#include <cstddef>
#include <string_view>

namespace nervakol {

// Calls `visit(line, number)` for each line of `text`, numbered from 1, with
// its LF, CR LF or lone CR end taken off, until `visit` returns false;
// returns the number of the last line visited (0 for empty text).
template <class Visit>
std::size_t forEachLine(std::string_view text, Visit&& visit) {
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && text[end] == '\r' && next < text.size() && text[next] == '\n') {
            ++next;
        }
        text.remove_prefix(next);
        if (!visit(line, number)) {
            break;
        }
    }
    return number;
}

}  // namespace nervakol
