// The compiled formatter against the C library's printf for the conversions
// the listing uses, over edge values and random ones.

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "engine/line_format.h"

namespace nervakol {
namespace {

template <class... Args>
std::string printfText(const char* format, Args... arguments) {
    // The longest row here stays far below 256 characters, since a 32-bit value takes at most 8
    // hex digits or 11 decimal characters.
    char text[256];
    const int n = std::snprintf(text, sizeof text, format, arguments...);
    return std::string(text, static_cast<std::size_t>(n));
}

std::string formatted(auto&& write) {
    StringSink out;
    write(out);
    return out.text();
}

TEST(Formatter, MatchesPrintfForHexDecimalAndText) {
    std::mt19937 random(7);
    // Values sit on both sides of each padded width: FFFh pads to 0FFF under %04X, while 10000h
    // outgrows it. 80000000h is where %d turns negative.
    std::vector<std::uint32_t> values = {0,      1,       0xF,       0x10,       0xFF,       0x100,      0xFFF,
                                         0xFFFF, 0x10000, 0xFFFFFFF, 0x10000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (int i = 0; i < 2000; ++i) {
        // The random shift of 0 to 31 spreads the values over all digit counts; unshifted, nearly
        // all would have seven or eight hex digits.
        values.push_back(static_cast<std::uint32_t>(random()) >> (random() % 32));
    }
    const PaddedText name("LCD_CLKDIV");
    for (std::uint32_t v : values) {
        const auto d = static_cast<std::int32_t>(v);
        // The C library's %lu reads an unsigned long, which may be wider than 32 bits, so only the
        // printf side needs the cast.
        EXPECT_EQ(
            formatted([&](OutputSink& out) { formatTo<"%07Xh|%04X|%02X|%d|%lu|%s\n">(out, v, v, v, d, v, name); }),
            printfText("%07Xh|%04X|%02X|%d|%lu|%s\n", v, v, v, d, static_cast<unsigned long>(v), name.c_str()));
        EXPECT_EQ(formatted([&](OutputSink& out) { formatTo<"%01X%08X%d">(out, v, v, v & 0xFu); }),
                  printfText("%01X%08X%d", v, v, v & 0xFu));
    }
}

TEST(Formatter, PrintsHundredthsAndDynamicTexts) {
    // The value counts hundredths, so 13 prints as 0.13, with its leading zero.
    EXPECT_EQ(formatted([](OutputSink& out) { formatTo<"%.2f KB">(out, Hundredths{13}); }), "0.13 KB");
    EXPECT_EQ(formatted([](OutputSink& out) { formatTo<"%.2f">(out, Hundredths{419430400}); }), "4194304.00");
    // Too long for printfText's buffer, so the expected text is joined by hand.
    const std::string longName(100000, 'N');
    EXPECT_EQ(formatted([&](OutputSink& out) { formatTo<"[%s]">(out, std::string_view(longName)); }),
              "[" + longName + "]");
}

}  // namespace
}  // namespace nervakol
