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

inline void appendJsonNumber(std::string& out, std::uint32_t value) { out += std::to_string(value); }

}  // namespace nervakol
