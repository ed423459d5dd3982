#pragma once

// JSON strings and numbers, written by hand: every string is escaped, and
// bytes that are not UTF-8 become U+FFFD, so any text (a name from a names
// file may hold any byte) gives valid JSON.

#include <cstdint>
#include <string>
#include <string_view>

namespace nervakol {

// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

inline void appendJsonNumber(std::string& out, std::uint32_t value) {
    char digits[10];
    std::size_t n = sizeof digits;
    do {
        digits[--n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(digits + n, sizeof digits - n);
}

}  // namespace nervakol
