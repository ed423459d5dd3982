// The register-file names and the condition suffixes, in full, written out
// from the controller's register map rather than from the tables in the code.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/cond_suffixes.h"
#include "engine/sfr_names.h"

namespace nervakol {
namespace {

// Register bytes 80h-FFh, one row of sixteen per high digit.
// clang-format off
const std::array<std::array<const char*, 16>, 8> namedRegisters = {{
    {"P0", "P0D", "P1", "P1D", "P0M", "P1M", "rsv", "P4", "P4D", "P4M0", "P3", "P3D", "rsv", "P4M1", "P2", "rsv"},
    {"rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv"},
    {"SIRCTL", "SIRTM", "EXTDM", "rsv", "rsv", "rsv", "rsv", "rsv", "RTTS", "RTHM", "RTTD", "RTA", "RTCTL", "rsv", "rsv", "rsv"},
    {"rsv", "WDTC", "PWM_CTL", "PWM_TC", "PWM_DC", "PH_CKSEL", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv"},
    {"ADCD", "ADCC", "rsv", "rsv", "SCI0TD", "SCI0RD", "SCI0BR", "SCI0C", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv"},
    {"LCD_MODE", "LCD_BC", "LCD_CP1W", "LCD_DUTY", "LCD_SADRL", "LCD_SADRM", "LCD_SADRH", "LCD_VDLT",
     "LCD_GRAY1", "LCD_GRAY2", "LCD_CLKDIV", "LCD_MCLKW", "LCD_DMA", "rsv", "rsv", "rsv"},
    {"rsv", "rsv", "DTSSEL0", "DTSSEL1", "INTPRIO0", "INTPRIO1", "INTREQ0", "INTREQ1",
     "SEG", "DP0", "DP1", "DP2", "rsv", "SYS", "SFRP", "PSW"},
    {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"},
}};
// clang-format on

TEST(SfrNames, EveryRegisterByteHasItsName) {
    // The lower half has no table row: each expected name is built from its own index, so byte 05h
    // must read SFR:05h.
    for (unsigned i = 0; i < 0x80; ++i) {
        // Exactly enough room: four characters of prefix, two hex digits, the h and the
        // terminating null. A longer format would be cut short by snprintf and the comparison
        // would fail.
        char generic[8];
        std::snprintf(generic, sizeof generic, "SFR:%02Xh", i);
        EXPECT_EQ(sfrNames[i].view(), generic);
    }
    for (unsigned i = 0x80; i < 0x100; ++i) {
        // The offset from 80h splits into row and column: EFh gives 6Fh, so row 6, column 15,
        // which is PSW. A mismatch reports the index in hex.
        EXPECT_EQ(sfrNames[i].view(), namedRegisters[(i - 0x80) >> 4][i & 0xFu]) << std::hex << i;
    }
    // Ties the constant to the position where the table above holds PSW; the two must move
    // together.
    EXPECT_EQ(pswIndex, 0xEF);
}

TEST(CondSuffixes, EveryConditionCodeHasItsSuffix) {
    // Codes 1 to 7 and the same codes plus 8 are opposites, such as .Z at 6 and .NZ at 14. Code 8
    // is two blanks, not an empty string, and the blanks count in the comparison.
    const std::array<const char*, 16> expected = {".??", ".L",  ".LE", ".BE", ".OV", ".NG", ".Z",  ".B",
                                                  "  ",  ".GE", ".G",  ".A",  ".NV", ".PO", ".NZ", ".AE"};
    for (unsigned code = 0; code < 16; ++code) {
        EXPECT_EQ(condSuffixes[code].view(), expected[code]) << code;
    }
}

}  // namespace
}  // namespace nervakol
