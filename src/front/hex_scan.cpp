/*
 * Reads hexadecimal numbers from the front of a text, one at a time or as a comma-separated pair
 * built from two such scans.
 */
#include "front/hex_scan.h"

#include <cstddef>

#include "common/hex_digit.h"

namespace nervakol {
namespace {

// The range from \t to \r also takes in \n, \v and \f.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool scanHex(std::string_view& text, std::uint32_t& value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x" is a prefix only when a digit follows; "0x" alone is the number 0.
    if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && hexValue(text[i + 2]) >= 0) {
        i += 2;
    }
    if (i >= n || hexValue(text[i]) < 0) {
        return false;
    }
    std::uint32_t number = 0;
    for (; i < n && hexValue(text[i]) >= 0; ++i) {
        // The shift pushes the oldest digit out at the top: "123456789" gives 23456789h.
        number = number << 4 | static_cast<std::uint32_t>(hexValue(text[i]));
    }
    // Negation wraps, so "-1" gives FFFFFFFFh.
    value = negative ? 0u - number : number;
    text.remove_prefix(i);
    return true;
}

// "100,20" returns 2, "100h,20" only 1. The text is a copy, so the caller's view does not advance.
int scanHexPair(std::string_view text, std::uint32_t& first, std::uint32_t& second) {
    if (!scanHex(text, first)) {
        return 0;
    }
    if (text.empty() || text.front() != ',') {
        return 1;
    }
    text.remove_prefix(1);
    return scanHex(text, second) ? 2 : 1;
}

}  // namespace nervakol
