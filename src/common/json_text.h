#pragma once

// JSON strings and numbers, written by hand: every string is escaped, and
// bytes that are not UTF-8 become U+FFFD, so any text (a name from a names
// file may hold any byte) gives valid JSON.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace nervakol {

// The most a string of `length` bytes takes quoted: six characters a byte
// and the quotes.
constexpr std::size_t jsonStringRoom(std::size_t length) { return 6 * length + 2; }
// Writes `text` as a quoted JSON string at `p`, which has
// jsonStringRoom(text.size()) bytes of room; returns the end.
char* writeJsonString(char* p, std::string_view text);
// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

// The most a number takes.
inline constexpr std::size_t jsonNumberRoom = 10;
inline char* writeJsonNumber(char* p, std::uint32_t value) {
    // The digits straight into place, from the last, once their count is known.
    std::size_t digits = 1;
    for (std::uint32_t rest = value; rest >= 10; rest /= 10) {
        ++digits;
    }
    char* const end = p + digits;
    for (char* q = end; q != p; value /= 10) {
        *--q = static_cast<char>('0' + value % 10);
    }
    return end;
}

inline void appendJsonNumber(std::string& out, std::uint32_t value) {
    char digits[jsonNumberRoom];
    out.append(digits, writeJsonNumber(digits, value));
}

}  // namespace nervakol
