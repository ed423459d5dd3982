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

}  // namespace nervakol
