#pragma once

#include <array>

#include "common/padded_text.h"

namespace nervakol {

// Condition suffixes, indexed by a 4-bit condition code and printed directly
// after the mnemonic. Code 8 (always) is two blanks, so the columns still line up.
inline constexpr std::array<PaddedText, 16> condSuffixes = {
    ".??", ".L", ".LE", ".BE", ".OV", ".NG", ".Z", ".B", "  ", ".GE", ".G", ".A", ".NV", ".PO", ".NZ", ".AE",
};

}  // namespace nervakol
