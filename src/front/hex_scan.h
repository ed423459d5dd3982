#pragma once

#include <cstdint>
#include <string_view>

namespace nervakol {

// Scans one hexadecimal number from the front of `text` as scanf's "%x" does:
// leading white space, an optional sign ("-" negates), an optional "0x" or
// "0X", then digits of either case up to the first other character; a longer
// number keeps its low 32 bits. On success stores the number in `value`, drops
// what was read from `text` and returns true; otherwise leaves both alone.
bool scanHex(std::string_view& text, std::uint32_t& value);

// Scans "%x,%x": a number, a comma right after it, a second number. Returns how
// many numbers were stored (0-2); a number not delivered keeps its old value.
int scanHexPair(std::string_view text, std::uint32_t& first, std::uint32_t& second);

}  // namespace nervakol
