#pragma once

// The two characters of each number 00-99, for writers that put decimal
// digits in place two at a time.

#include <array>
#include <cstddef>

namespace nervakol {

inline constexpr auto decimalPairs = [] {
    std::array<char, 200> table{};
    for (std::size_t i = 0; i < 100; ++i) {
        table[2 * i] = static_cast<char>('0' + i / 10);
        table[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

}  // namespace nervakol
