#include "engine/sfr_names.h"

#include <string_view>

namespace nervakol {
namespace {

// clang-format off
constexpr std::array<std::string_view, 128> specialNames = {
    // 80h
    "P0", "P0D", "P1", "P1D", "P0M", "P1M", "rsv", "P4",
    "P4D", "P4M0", "P3", "P3D", "rsv", "P4M1", "P2", "rsv",
    // 90h
    "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv",
    "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv",
    // A0h
    "SIRCTL", "SIRTM", "EXTDM", "rsv", "rsv", "rsv", "rsv", "rsv",
    "RTTS", "RTHM", "RTTD", "RTA", "RTCTL", "rsv", "rsv", "rsv",
    // B0h
    "rsv", "WDTC", "PWM_CTL", "PWM_TC", "PWM_DC", "PH_CKSEL", "rsv", "rsv",
    "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv",
    // C0h
    "ADCD", "ADCC", "rsv", "rsv", "SCI0TD", "SCI0RD", "SCI0BR", "SCI0C",
    "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv", "rsv",
    // D0h
    "LCD_MODE", "LCD_BC", "LCD_CP1W", "LCD_DUTY", "LCD_SADRL", "LCD_SADRM", "LCD_SADRH", "LCD_VDLT",
    "LCD_GRAY1", "LCD_GRAY2", "LCD_CLKDIV", "LCD_MCLKW", "LCD_DMA", "rsv", "rsv", "rsv",
    // E0h
    "rsv", "rsv", "DTSSEL0", "DTSSEL1", "INTPRIO0", "INTPRIO1", "INTREQ0", "INTREQ1",
    "SEG", "DP0", "DP1", "DP2", "rsv", "SYS", "SFRP", "PSW",
    // F0h
    "R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7",
    "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15",
};
// clang-format on

constexpr std::array<PaddedText, 256> buildNames() {
    constexpr char hex[] = "0123456789ABCDEF";
    std::array<PaddedText, 256> names{};
    for (unsigned i = 0; i < 128; ++i) {
        const char generic[] = {'S', 'F', 'R', ':', hex[i >> 4], hex[i & 0xF], 'h'};
        names[i] = PaddedText(std::string_view(generic, sizeof generic));
        names[i + 128] = PaddedText(specialNames[i]);
    }
    return names;
}

constexpr std::array<PaddedText, 256> builtNames = buildNames();

static_assert(builtNames[pswIndex].view() == "PSW");

}  // namespace

const RegisterNames sfrNames = builtNames;

}  // namespace nervakol
