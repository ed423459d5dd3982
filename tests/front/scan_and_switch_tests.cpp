// The hexadecimal scanner and the reading of the switches, in-process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/arguments.h"
#include "front/hex_scan.h"

namespace nervakol {
namespace {

// Checks hexadecimal scanning and switch parsing by running tables of inputs against expected
// results. Each row holds an input and what must come out; a loop feeds it to the scanner or the
// parser and compares the outputs, so a new case needs only a new row. One scanner test stands
// apart from the tables, because it checks how much of the text is consumed. The rows share no
// state.
struct ScanCase {
    std::string_view text;
    int stored;            // numbers stored by "%x,%x"
    std::uint32_t first;   // 0xAAAA when not stored
    std::uint32_t second;  // 0xBBBB when not stored
};

TEST(HexScan, FollowsScanfRules) {
    // Blanks may precede either number but not the comma. A minus sign wraps modulo 2^32, so
    // "-0x10" gives 0xFFFFFFF0. A bare "0x" still counts as a stored zero.
    const ScanCase table[] = {
        {"8100,20", 2, 0x8100, 0x20},
        {"  \t8100,  20", 2, 0x8100, 0x20},
        {"8100 ,20", 1, 0x8100, 0xBBBB},  // the comma must follow directly
        {"8100", 1, 0x8100, 0xBBBB},
        {"0x8000", 1, 0x8000, 0xBBBB},
        {"0X8000,0x10", 2, 0x8000, 0x10},
        {"8000h", 1, 0x8000, 0xBBBB},
        {"abCD,Ef", 2, 0xABCD, 0xEF},
        {"-1", 1, 0xFFFFFFFF, 0xBBBB},
        {"-0x10,+5", 2, 0xFFFFFFF0, 5},
        {"123456789ABCDEF01", 1, 0xABCDEF01, 0xBBBB},  // the low 32 bits of a long number
        {"FFFFFFFFFFFFFFFFFFFF,1", 2, 0xFFFFFFFF, 1},
        {"0x", 1, 0, 0xBBBB},
        {"0xg", 1, 0, 0xBBBB},
        {"", 0, 0xAAAA, 0xBBBB},
        {"   ", 0, 0xAAAA, 0xBBBB},
        {"g", 0, 0xAAAA, 0xBBBB},
        {"-", 0, 0xAAAA, 0xBBBB},
        {"- 5", 0, 0xAAAA, 0xBBBB},
        {",5", 0, 0xAAAA, 0xBBBB},
        {"5,", 1, 5, 0xBBBB},
        {"5,x", 1, 5, 0xBBBB},
        {"0,4\r", 2, 0, 4},
        {std::string_view("0,\0"
                          "4",
                          4),
         1, 0, 0xBBBB},
    };
    for (const ScanCase& row : table) {
        // Fresh markers for each row show an output left untouched: "5," stores 5 and must leave
        // 0xBBBB in second.
        std::uint32_t first = 0xAAAA;
        std::uint32_t second = 0xBBBB;
        EXPECT_EQ(scanHexPair(row.text, first, second), row.stored) << '"' << row.text << '"';
        EXPECT_EQ(first, row.first) << row.text;
        EXPECT_EQ(second, row.second) << row.text;
    }
}

TEST(HexScan, StopsAtTheFirstOtherCharacter) {
    // Not const, because scanHex moves the view past what it reads.
    std::string_view text = "  1aZ rest";
    std::uint32_t value = 0;
    ASSERT_TRUE(scanHex(text, value));
    EXPECT_EQ(value, 0x1Au);
    EXPECT_EQ(text, "Z rest");
    // A NUL byte is an ordinary non-digit, not the end of the scan's input.
    std::string_view withNul(
        "\0"
        "5",
        2);
    // The explicit length of 2 keeps the digit after the NUL in the view, so the failure comes
    // from the NUL and not from empty input.
    EXPECT_FALSE(scanHex(withNul, value));
}

struct SwitchCase {
    std::vector<std::string_view> arguments;
    ParsedArguments::Outcome outcome;
    // Word offsets from the base address, not byte addresses.
    ListingRange range;
    bool interactive;
    std::string_view file;
};

TEST(Arguments, ReadsSwitchesThenTheFileName) {
    using O = ParsedArguments::Outcome;
    // An -e uses the base known when it is read: "-e 100,20 -b 8000" subtracts 0 and gives words
    // 0x80 to 0x90. A second -e that stores nothing converts the earlier words again: start 0x80 /
    // 2 = 0x40, end (0x80 + 0x90) / 2 = 0x88. A lone "-b" or "-i" is taken as the file name.
    const SwitchCase table[] = {
        {{}, O::Usage, {}, false, ""},
        {{"-i"}, O::Run, {}, false, "-i"},
        {{"-b", "100"}, O::Run, {0x100, 0, 0}, false, ""},
        {{"-B", "8000", "-E", "8100,20", "rom.bin"}, O::Run, {0x8000, 0x80, 0x90}, false, "rom.bin"},
        {{"-e", "100,20", "-b", "8000", "rom.bin"}, O::Run, {0x8000, 0x80, 0x90}, false, "rom.bin"},
        {{"-e", "101,4", "rom.bin"}, O::Run, {0, 0x80, 0x82}, false, "rom.bin"},
        {{"-e", "100", "rom.bin"}, O::Run, {0, 0x80, 0x80}, false, "rom.bin"},
        {{"-e", "0,0", "rom.bin"}, O::Run, {0, 0, 0}, false, "rom.bin"},
        {{"-e", "100,20", "-e", "x", "rom.bin"}, O::Run, {0, 0x40, 0x88}, false, "rom.bin"},
        {{"-b", "0x8000", "rom.bin"}, O::Run, {0x8000, 0, 0}, false, "rom.bin"},
        {{"-b", "8000h", "rom.bin"}, O::Run, {0x8000, 0, 0}, false, "rom.bin"},
        {{"-b", "zz", "rom.bin"}, O::Run, {0, 0, 0}, false, "rom.bin"},
        // The end offset FFFFFFFFh + 4 does not fit 32 bits: the range reaches the image's end.
        {{"-b", "1", "-e", "0,4", "rom.bin"}, O::Run, {1, 0x7FFFFFFF, 0x80000000}, false, "rom.bin"},
        {{"-b", "FFFFFFF0", "-e", "0,4", "rom.bin"}, O::Run, {0xFFFFFFF0, 0x8, 0xA}, false, "rom.bin"},
        {{"-b", "FFFFFFF6", "-e", "FFFFFFF6,38", "rom.bin"}, O::Run, {0xFFFFFFF6, 0, 0x1C}, false, "rom.bin"},
        {{"-e", "10,FFFFFFEF", "rom.bin"}, O::Run, {0, 0x8, 0x7FFFFFFF}, false, "rom.bin"},
        {{"-e", "10,FFFFFFF0", "rom.bin"}, O::Run, {0, 0x8, 0x80000000}, false, "rom.bin"},
        {{"-i", "rom.bin", "-b", "100"}, O::Run, {}, true, "rom.bin"},
        {{"-b", "8000", "-i", "rom.bin"}, O::Run, {0x8000, 0, 0}, true, "rom.bin"},
        {{"-bx", "rom.bin"}, O::UnknownArgument, {}, false, ""},
        {{"rom.bin", "-b", "100"}, O::UnknownArgument, {}, false, ""},
        {{"-b"}, O::Run, {}, false, "-b"},
    };
    for (const SwitchCase& row : table) {
        const ParsedArguments result = parseArguments(row.arguments);
        std::string joined;
        for (std::string_view a : row.arguments) {
            joined += std::string(a) + " ";
        }
        // Names the command line in every failure up to the end of this pass.
        SCOPED_TRACE(joined);
        EXPECT_EQ(result.outcome, row.outcome);
        // Rows with another outcome leave the remaining fields as fillers, which are not compared.
        if (row.outcome == O::Run) {
            EXPECT_EQ(result.range.baseAddress, row.range.baseAddress);
            EXPECT_EQ(result.range.startWord, row.range.startWord);
            // The end is halved after the length is added to the byte offset: "101,4" gives 0x105
            // / 2 = 0x82.
            EXPECT_EQ(result.range.endWord, row.range.endWord);
            EXPECT_EQ(result.interactiveMode, row.interactive);
            EXPECT_EQ(result.fileArgument, row.file);
        }
    }
}

}  // namespace
}  // namespace nervakol
