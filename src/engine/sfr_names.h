#pragma once

#include <array>
#include <cstdint>

#include "common/padded_text.h"

namespace nervakol {

// The printed name of each of the 256 register-file locations, indexed by a
// register byte. 00h-7Fh are generic ("SFR:3Ah"), 80h-FFh the special function
// registers, "rsv" where none is assigned, and F0h-FFh the registers R0-R15.
using RegisterNames = std::array<PaddedText, 256>;
extern const RegisterNames sfrNames;

// The register byte of the status word; BitOp tests register bytes against it.
inline constexpr std::uint8_t pswIndex = 0xEF;

}  // namespace nervakol
