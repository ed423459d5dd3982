#include <gtest/gtest.h>

#include <string>

#include "engine/cond_suffixes.h"
#include "names/sfr_names.h"

namespace nervakol {
namespace {

TEST(SfrNames, GenericNamedReservedAndGeneralRegisters) {
    const std::pair<unsigned, const char*> table[] = {
        {0x00, "SFR:00h"}, {0x0A, "SFR:0Ah"}, {0x7F, "SFR:7Fh"}, {0x80, "P0"},       {0x86, "rsv"},
        {0x8C, "rsv"},     {0x8F, "rsv"},     {0x90, "rsv"},     {0x9F, "rsv"},      {0xB0, "rsv"},
        {0xEC, "rsv"},     {0xE0, "rsv"},     {0xB2, "PWM_CTL"}, {0xB5, "PH_CKSEL"}, {0xDA, "LCD_CLKDIV"},
        {0xC7, "SCI0C"},   {0xED, "SYS"},     {0xEE, "SFRP"},    {0xEF, "PSW"},      {0xF0, "R0"},
        {0xF9, "R9"},      {0xFA, "R10"},     {0xFF, "R15"},     {0x8D, "P4M1"},     {0x8E, "P2"},
    };
    for (const auto& [index, name] : table) {
        EXPECT_EQ(sfrNames[index].view(), name) << std::hex << index;
    }
    for (unsigned i = 0; i < 0x80; ++i) {
        char expected[8];
        std::snprintf(expected, sizeof expected, "SFR:%02Xh", i);
        EXPECT_EQ(sfrNames[i].view(), expected);
    }
}

TEST(CondSuffixes, CodeEightIsTwoBlanks) {
    EXPECT_EQ(condSuffixes[8].view(), "  ");
    EXPECT_EQ(condSuffixes[0].view(), ".??");
    EXPECT_EQ(condSuffixes[15].view(), ".AE");
}

}  // namespace
}  // namespace nervakol
