#pragma once

// The one rule every name from outside passes (names-file labels and
// register names, ELF symbols) before it reaches a listing, a page or source:
// a name that prints as one field of one line and reads as nothing else the
// listing prints.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nervakol {

// Longer names are refused: a line of the listing stays a line.
inline constexpr std::size_t identifierLimit = 4096;  // as the message says

// Why `name` cannot be a name (of `address`, when it names one), or empty
// when it can. It may not be empty or longer than identifierLimit, hold a
// control byte or a blank, read as a number ("0008042h", "12") or a core
// register ("R3", "RR4"), or be the label generated for another address
// ("sub_000806A" anywhere but at 000806Ah).
std::string identifierFault(std::string_view name, std::optional<std::uint32_t> address);

}  // namespace nervakol
