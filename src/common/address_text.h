#pragma once

// An address as the listing prints it: at least seven upper-case hex digits,
// eight from 10000000h on, and a trailing h ("0008000h").

#include <cstdint>
#include <string>

namespace nervakol {

inline std::string addressText(std::uint32_t address) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::size_t digits = address >= 0x10000000u ? 8 : 7;
    std::string text(digits + 1, 'h');
    for (std::size_t k = digits; k-- > 0; address >>= 4) {
        text[k] = hex[address & 0xFu];
    }
    return text;
}

// A number in hex digits and a trailing h ("1C4h"); with `readable`, a 0
// before a first digit A-F, as source reads it ("0Ah").
inline std::string hexText(std::uint64_t value, bool readable = false) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xFu]);
        value >>= 4;
    } while (value != 0);
    if (readable && text.front() > '9') {
        text.insert(text.begin(), '0');
    }
    return text + "h";
}

}  // namespace nervakol
