#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nervakol {

// A short constant text (a mnemonic, a suffix, a register name) stored in a
// fixed 16-byte zero-padded block. The formatter copies the whole block in one
// move and advances by `length`, so printing a name costs no strlen and no loop.
struct PaddedText {
    static constexpr std::size_t capacity = 15;

    char text[capacity + 1]{};
    std::uint8_t length = 0;

    constexpr PaddedText() = default;

    // Texts longer than `capacity` do not compile when the table is constant.
    constexpr PaddedText(std::string_view s) {
        if (s.size() > capacity) {
            throw "text too long for PaddedText";
        }
        for (std::size_t i = 0; i < s.size(); ++i) {
            text[i] = s[i];
        }
        length = static_cast<std::uint8_t>(s.size());
    }
    constexpr PaddedText(const char* s) : PaddedText(std::string_view(s)) {}

    constexpr std::string_view view() const { return {text, length}; }
    constexpr const char* c_str() const { return text; }
};

}  // namespace nervakol
