#pragma once

// JSON strings and numbers, written by hand: every string is escaped, and
// bytes that are not UTF-8 become U+FFFD, so any text (a name from a names
// file may hold any byte) gives valid JSON.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/digit_pairs.h"

namespace nervakol {

// The room writing a string of `length` bytes needs: six characters a byte,
// the quotes, and eight bytes that the writer's last eight-byte store may
// touch past its end.
constexpr std::size_t jsonStringRoom(std::size_t length) { return 6 * length + 10; }
// Writes `text` as a quoted JSON string at `p`, which has
// jsonStringRoom(text.size()) bytes of room; returns the end.
char* writeJsonString(char* p, std::string_view text);
// Appends `text` as a quoted JSON string.
void appendJsonString(std::string& out, std::string_view text);

// The most a number takes, and the room writeJsonNumber needs.
inline constexpr std::size_t jsonNumberRoom = 10;

inline char* writeJsonNumber(char* p, std::uint32_t value) {
    // The digits straight into place, two at a time from the last, once
    // their count is known.
    // From the bit count, 1233/4096 being just above log10(2), then one
    // comparison with the power of ten that count may not reach.
    static constexpr std::uint32_t powers[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    const unsigned estimate = static_cast<unsigned>(std::bit_width(value | 1u)) * 1233u >> 12;
    const std::size_t digits = estimate + 1 - ((value | 1u) < powers[estimate] ? 1 : 0);
    char* const end = p + digits;
    if (value < 100000000u) {
        // Up to eight digits: four pairs at once, in one eight-byte store
        // whose leading zeros are shifted out (it may write past `end`, within
        // jsonNumberRoom).
        const std::uint32_t high = value / 10000;
        const std::uint32_t low = value % 10000;
        const auto pair = [](std::uint32_t twoDigits) {
            std::uint16_t text;
            std::memcpy(&text, decimalPairs.data() + 2 * twoDigits, 2);
            return std::uint64_t{text};
        };
        std::uint64_t text = pair(high / 100) | pair(high % 100) << 16 | pair(low / 100) << 32 | pair(low % 100) << 48;
        text >>= 8 * (8 - digits);
        std::memcpy(p, &text, 8);
        return end;
    }
    char* q = end;
    while (value >= 100) {
        q -= 2;
        std::memcpy(q, decimalPairs.data() + 2 * (value % 100), 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(q - 2, decimalPairs.data() + 2 * value, 2);
    } else {
        q[-1] = static_cast<char>('0' + value);
    }
    return end;
}

// The four characters of each number 0000-9999.
inline constexpr auto decimalQuads = [] {
    std::array<char, 4 * 10000> table{};
    for (std::size_t i = 0; i < 10000; ++i) {
        table[4 * i] = static_cast<char>('0' + i / 1000);
        table[4 * i + 1] = static_cast<char>('0' + i / 100 % 10);
        table[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
        table[4 * i + 3] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

// Writes numbers as writeJsonNumber does, for numbers that mostly rise a
// little from one to the next (a listing's addresses): the digits above the
// last four are kept from one number to the next, the last four come from
// decimalQuads, with no division.
class RisingNumberWriter {
public:
    char* write(char* p, std::uint32_t value) {
        // In 64 bits, as the next ten thousand may pass 2^32.
        if (std::uint64_t{value} - thousands_ >= 10000) [[unlikely]] {
            keepDigitsAbove(value);
        }
        if (highLength_ == 0) [[unlikely]] {
            return writeJsonNumber(p, value);
        }
        std::memcpy(p, &high_, 8);
        std::memcpy(p + highLength_, decimalQuads.data() + 4 * (value - static_cast<std::uint32_t>(thousands_)), 4);
        return p + highLength_ + 4;
    }

private:
    void keepDigitsAbove(std::uint32_t value) {
        const std::uint32_t high = value / 10000;
        thousands_ = value - value % 10000;
        char digits[jsonNumberRoom] = {};
        highLength_ = high == 0 ? 0 : static_cast<std::size_t>(writeJsonNumber(digits, high) - digits);
        std::memcpy(&high_, digits, 8);  // at most six digits
    }

    std::uint64_t thousands_ = 0;  // the value less its last four digits
    std::size_t highLength_ = 0;   // 0: below 10000, written whole
    std::uint64_t high_ = 0;       // the digits above the last four
};

inline void appendJsonNumber(std::string& out, std::uint32_t value) {
    char digits[jsonNumberRoom];
    out.append(digits, writeJsonNumber(digits, value));
}

}  // namespace nervakol
