// The assembler's syntax and every one of its errors, each with its line.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assembly/assembler.h"
#include "assembly/assembly_helpers.h"
#include "image/firmware_text.h"
#include "image/firmware_writer.h"

namespace nervakol {
namespace {

// Feeds short source texts to the assembler in memory and compares the exact bytes, regions and
// error text that come out. Tests of good source mostly go through bytesOf, which expects no
// errors and hands back the first region's bytes, or none when nothing was placed; a source given
// to it should therefore place a single region. Tests of bad source join the errors into one text
// and compare it whole, so wording, line numbers and order all count. The last test carries
// assembled regions on through the HEX and S-record writers and back through the parser.
std::vector<std::uint8_t> bytesOf(std::string_view source) {
    const AssemblyResult result = assembled(source);
    EXPECT_EQ(errorsOf(result), "") << source;
    return result.regions.empty() ? std::vector<std::uint8_t>{} : result.regions.front().bytes;
}

TEST(Assembler, ReadsTheSyntaxInAnyCaseWithEitherLineEnd) {
    struct Case {
        const char* source;
        std::vector<std::uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"\tmov r1, r2\r\n", {0xC8, 0x12}},
        {"MOV R1, 0Fh", {0xC9, 0x1F}},
        {"MOV R1, 15", {0xC9, 0x1F}},                  // decimal
        {"MOV R1, 0x0F", {0xC9, 0x1F}},                // hex after 0x, as in C
        {"MOV R1, 0X000f", {0xD8, 0xF1, 0x0F, 0x00}},  // its digits count as 000Fh's
        {"MOV R1, 000Fh", {0xD8, 0xF1, 0x0F, 0x00}},   // four digits: the 16-bit immediate
        {"MOV R1, 00Fh", {0xD8, 0xF1, 0x0F, 0x00}},    // three too
        {"MOV R1, 1Fh", {0xD8, 0xF1, 0x1F, 0x00}},     // too large for four bits
        {"movb psw, ffh", {0xD0, 0xEF, 0xFF, 0x00}},   // a first digit A-F
        {"MOV SFR:F1h, [1234h]", {0xD9, 0xF1, 0x34, 0x12}},
        {"BSET P0.15", {0x9F, 0x80}},
        {"BCLR 1234h(R1).3", {0xE6, 0x31, 0x34, 0x12}},
        {"MOVB R3, -8000h(R1)", {0xC6, 0x31, 0x00, 0x80}},
        {"MOV +0010h(R3), R1", {0xCF, 0x31, 0x10, 0x00}},
        {"BAND BF, SFR:10h.2", {0x77, 0x12, 0x10, 0xEF}},
        {"BMOV SFR:10h.2, SFR:20h.4", {0x77, 0x42, 0x10, 0x20}},
        {"LDM RegBit:00FFh, (R15)", {0xFD, 0xF0, 0xFF, 0x00}},
        {"STM (R3), RegBit:8001h", {0xFE, 0x30, 0x01, 0x80}},
        {"SJMP 12h:3456h", {0xE5, 0x12, 0x56, 0x34}},
        {"RET", {0xF8, 0xFF}},
        {"RET.Z", {0xF8, 0x60}},
        {"CALL.NZ (R3)", {0xE1, 0xE3}},
        {"BR.?? 0", {0xB0, 0xFF}},
        {"x: BR x", {0xB8, 0xFF}},  // a label and an instruction on one line
        {"y:\n\tDW 1234h, 5\n\tDB 0AAh, 0BBh\n\tBR y+2", {0x34, 0x12, 0x05, 0x00, 0xAA, 0xBB, 0xB8, 0xFD}},
        {"\tBR z-2\nz:", {0xB8, 0xFF}},
        {"0008000h: C8 12 \tMOV\t R1, R2\t; the columns are skipped", {0xC8, 0x12}},
        {"\tREG\t TIMER, 10h\n\tPUSH\t timer", {0x73, 0x10}},
        {"\tREG\t PSW, 10h\n\tPUSH\t PSW", {0x73, 0x10}},  // a built-in name given again
        {"\tNOP\n\tEND\n\tthis is not read", {0xFF, 0xFF}},
        {"\tBASE 8000h\n\tCALL 8010h", {0xE0, 0x80, 0x10, 0x00}},  // code starts at BASE
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesOf(c.source), c.bytes) << c.source;
    }
}

// A bare number of more than one digit in ORG or BASE is decimal, as
// everywhere in source, but every other input of the tool reads hex: it
// assembles, with a warning that says what was taken.
TEST(Assembler, BareDecimalPlacesAreWarnedAbout) {
    const AssemblyResult warned = assembled("\tORG 8000\n\tNOP\n\tBASE 16\n");
    EXPECT_EQ(errorsOf(warned), "");
    ASSERT_EQ(warned.warnings.size(), 2u);
    EXPECT_EQ(warned.warnings[0].line, 1u);
    EXPECT_EQ(warned.warnings[0].message, "ORG 8000 is decimal, 0001F40h; write 8000h or 0x8000 for hex");
    EXPECT_EQ(warned.warnings[1].message, "BASE 16 is decimal, 0000010h; write 16h or 0x16 for hex");
    EXPECT_EQ(warned.regions.front().address, 8000u);
    for (const char* quiet : {"\tORG 8000h\n", "\tORG 0x8000\n", "\tORG 0\n", "\tORG 7\n"}) {
        EXPECT_TRUE(assembled(quiet).warnings.empty()) << quiet;
    }
    EXPECT_EQ(assembled("\tORG 0x8000\n\tNOP\n").regions.front().address, 0x8000u);
}

// DB takes strings and characters with C's escapes (a ';' or ',' inside
// quotes is part of them), and the spellings of GNU as name the directives.
TEST(Assembler, StringsCharactersAndTheGnuSpellings) {
    const struct {
        std::string source;
        std::vector<std::uint8_t> bytes;
    } table[] = {
        {"\tDB \"a;b,\\n\", 41h, 'Z', '\\x7F', '\\''\n", {'a', ';', 'b', ',', '\n', 0x41, 'Z', 0x7F, '\''}},
        {"\tDB \"\\t\\r\\0\\\\\\\"\"\n", {'\t', '\r', 0, '\\', '"'}},
        {"\t.org 0x8000\n\t.byte 1, 2\n\t.word 0x1234\n\t.short 5\n", {1, 2, 0x34, 0x12, 5, 0}},
        {"\t.ascii \"ok\"\n\t.asciz \"z\"\n\t.END\n\tDB 9\n", {'o', 'k', 'z', 0}},
    };
    for (const auto& row : table) {
        EXPECT_EQ(bytesOf(row.source), row.bytes) << row.source;
    }
    EXPECT_EQ(assembled("\t.org 0x8000\n\tNOP\n").regions.front().address, 0x8000u);
    EXPECT_EQ(errorsOf(assembled("\tDB \"open\n\tDB 'ab'\n\tDB \"\\q\"\n\tDW \"no\"\n")),
              "1: \"\"open\" does not end with its quote\n"
              "2: \"'ab'\" is no single character\n"
              "3: \"\"\\\\q\"\" holds an unknown escape\n"
              "4: \"\"no\"\" is no word (0 to FFFFh)\n");
}

// DW takes a label as a code pointer: its distance from BASE, as a 16-bit
// absolute target holds it, known where the label is defined later too.
TEST(Assembler, DwTakesALabelAsACodePointer) {
    const AssemblyResult made =
        assembled("\tBASE 8000h\n\tORG 8000h\n\tDW handler, handler+2, 5\n\tNOP\nhandler:\tRET\n\tRET\n");
    ASSERT_EQ(errorsOf(made), "");
    EXPECT_EQ(made.regions.front().bytes,
              (std::vector<std::uint8_t>{0x08, 0x00, 0x0A, 0x00, 0x05, 0x00, 0xFF, 0xFF, 0xF8, 0xFF, 0xF8, 0xFF}));
    EXPECT_EQ(errorsOf(assembled("\tORG 8000h\n\tDW nowhere\n")), "2: undefined label \"nowhere\"\n");
    EXPECT_EQ(errorsOf(assembled("\tBASE 0\n\tORG 10000h\nfar:\tNOP\n\tDW far\n")),
              "4: \"far\" is 0010000h, outside BASE to BASE + FFFFh (0000000h to 000FFFFh)\n");
    EXPECT_EQ(errorsOf(assembled("\tORG 100h\n\tDB here\nhere:\n")),
              "2: \"here\" is 0000101h, which does not fit a byte (0 to FFh)\n");
}

// Expressions wherever a number stands: numbers, labels (their distance from
// BASE, as a code pointer holds it), equates, $, + and -, parentheses. One
// with labels takes the 16-bit forms; a value that does not fit is an error.
TEST(Assembler, ExpressionsAndEquates) {
    struct Case {
        const char* source;
        std::vector<std::uint8_t> bytes;  // from 8000h
        const char* errors;
    };
    const Case cases[] = {
        {"size EQU 10h\n\tMOV R3, size+2\n\tADD R1, size-0Eh\n", {0xD8, 0xF3, 0x12, 0x00, 0x18, 0x12}, ""},
        {"\tMOV R3, 10h + 2\n\tDW 2-1, (3)\n", {0xD8, 0xF3, 0x12, 0x00, 0x01, 0x00, 0x03, 0x00}, ""},
        {".equ size, 4\n.set twice, size+size\n\tMOV R3, (twice - 1) + $\n", {0xD8, 0xF3, 0x07, 0x80}, ""},
        {"\tMOV R3, handler\n\tMOV R4, [table+2]\nhandler:\tRET\ntable:\tDW handler, end-table, -(table-end)\nend:\n",
         {0xD8, 0xF3, 0x08, 0x00, 0xD9, 0xF4, 0x0C, 0x00, 0xF8, 0xFF, 0x08, 0x00, 0x06, 0x00, 0x06, 0x00},
         ""},
        {"\tDB 41h+1, end-here\nhere:\tNOP\nend:\n", {0x42, 0x02, 0xFF, 0xFF}, ""},
        {"base EQU 8000h\n\tORG base + 10h\n\tDW $-base\n", {}, ""},
        // A line in error keeps its size, in zeros.
        {"\tMOV R3, n\nn EQU 5\n", {0x00, 0x00, 0x00, 0x00}, "1: the equate \"n\" is used above its EQU on line 4\n"},
        {"n EQU later\nlater:\tNOP\n",
         {0xFF, 0xFF},
         "1: EQU \"n\" takes a value known where it stands: numbers, $ and equates above it\n"},
        {"n EQU 1\nn EQU 2\n", {}, "2: the equate \"n\" is defined twice (first on line 3)\n"},
        {"n EQU 1\nn:\tNOP\n", {0xFF, 0xFF}, "2: the label \"n\" is an equate already\n"},
        {"big EQU 12345h\n\tDW big\n",
         {0x00, 0x00},
         "2: \"big\" is 0012345h, which does not fit a word (0 to FFFFh)\n"},
        {"\tMOV R3, far+1\n\tORG 18000h\nfar:\tNOP\n",
         {0x00, 0x00, 0x00, 0x00},
         "1: \"far+1\" is 0010001h, which does not fit a 16-bit field (0 to FFFFh)\n"},
        {"\tMOV R3, nowhere\n", {0x00, 0x00, 0x00, 0x00}, "1: undefined label \"nowhere\"\n"},
        {"\tDW (1+2\n", {0x00, 0x00}, "1: \"(1+2\" is no word (0 to FFFFh): a ')' is missing\n"},
        {"size = 4\nn=size+1\nm =2\n\tDW size, n, m\n", {0x04, 0x00, 0x05, 0x00, 0x02, 0x00}, ""},
        // Characters, with C's escapes, stand for their bytes: a small one
        // takes the 4-bit form, as a one-digit number does.
        {"\tCMP R1, 'a'\n\tMOV R2, '\\x05'\n\tMOV R3, 'A'+1\n\tDW 'z', 'q'-'a', ';'\n",
         {0x2F, 0xF1, 0x61, 0x00, 0xC9, 0x25, 0xD8, 0xF3, 0x42, 0x00, 0x7A, 0x00, 0x10, 0x00, 0x3B, 0x00},
         ""},
        {"\tDW '\\'', '\\n', 'ab'\n",
         {0x27, 0x00, 0x0A, 0x00, 0x00, 0x00},
         "1: \"'ab'\" is no word (0 to FFFFh): \"'ab'\" is no single character\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const AssemblyResult made = assembled(std::string("\tBASE 8000h\n\tORG 8000h\n") + c.source);
        // The two lines put in front move every line number by two (the
        // messages name lines as they are).
        std::string errors;
        for (const AssemblyError& error : made.errors) {
            errors += std::to_string(error.line - 2) + ": " + error.message + "\n";
        }
        EXPECT_EQ(errors, c.errors);
        if (!c.bytes.empty()) {
            ASSERT_FALSE(made.regions.empty());
            EXPECT_EQ(made.regions.front().bytes, c.bytes);
        }
    }
}

// Distances run from the end of the instruction and wrap at 32 bits. BR at FFFFFFFEh ends at 0, so
// FEh is 254 bytes or 127 words ahead, stored as 7F.
TEST(Assembler, RelativeTargetsWrapAndReachTheirEdges) {
    // Largest forward and backward reaches of each relative form, at a base
    // where the targets wrap past FFFFFFFFh.
    EXPECT_EQ(bytesOf("\tORG FFFFFFFEh\n\tBR 00000FEh"), (std::vector<std::uint8_t>{0xB8, 0x7F}));
    // BR ends at 2, and FFFFFF02h is 256 bytes before that: -128 words, stored as 80.
    EXPECT_EQ(bytesOf("\tORG 0\n\tBR FFFFFF02h"), (std::vector<std::uint8_t>{0xB8, 0x80}));
    // CALR keeps a 12-bit word distance, with its top four bits in the low half of the first byte.
    // From 2 to 1000h is FFEh bytes or 7FFh words, giving A7 FF.
    EXPECT_EQ(bytesOf("\tORG 0\n\tCALR 0001000h"), (std::vector<std::uint8_t>{0xA7, 0xFF}));
    EXPECT_EQ(bytesOf("\tORG 0\n\tCALR FFFFF002h"), (std::vector<std::uint8_t>{0xA8, 0x00}));
    // This form of BBC is four bytes long, so the distance starts at 4: FFEh bytes or 7FFh words,
    // split between the low half of the second byte and the last byte.
    EXPECT_EQ(bytesOf("\tORG 0\n\tBBC SFR:10h.0, 0001002h"), (std::vector<std::uint8_t>{0xE8, 0x07, 0x10, 0xFF}));
    // The indexed form counts bytes, not words, so an odd target is allowed: the instruction ends
    // at 1004h, and 1003h is -1, stored as FF. The 80 before it is the index -80h.
    EXPECT_EQ(bytesOf("\tORG 1000h\n\tBBSC -80h(R1).3, 1003h"), (std::vector<std::uint8_t>{0xEF, 0x31, 0x80, 0xFF}));
}

TEST(Assembler, CodeBeforeAnyOrgStartsAtBaseAndRegionsThatTouchAreOne) {
    // NOP fills 8000h and 8001h, and the two ORG lines each continue at the next free address, so
    // nothing separates the three pieces.
    AssemblyResult result = assembled("\tBASE 8000h\n\tNOP\n\tORG 8002h\n\tDB 1\n\tORG 8003h\n\tDB 2\n");
    ASSERT_EQ(errorsOf(result), "");
    // An assertion, not an expectation, because the lines below call front(), which needs a region
    // to be there.
    ASSERT_EQ(result.regions.size(), 1u);
    EXPECT_EQ(result.regions.front().address, 0x8000u);
    EXPECT_EQ(result.regions.front().bytes, (std::vector<std::uint8_t>{0xFF, 0xFF, 1, 2}));
    // Bytes that run past FFFFFFFFh onto those at 0.
    result = assembled("\tORG 0\n\tDB 1\n\tORG FFFFFFFFh\n\tDW 2\n");
    EXPECT_EQ(errorsOf(result),
              "3: the bytes from here overlap those placed from line 1 (0000000h to 0000000h, past FFFFFFFFh)\n");
    // One byte of overlap is an overlap.
    result = assembled("\tORG 100h\n\tDW 1\n\tORG 101h\n\tDB 2\n");
    EXPECT_EQ(errorsOf(result), "3: the bytes from here overlap those placed from line 1 (0000101h to 0000101h)\n");
}

// Each target lies one step past an edge. CALR ends at 2, so FFFFF000h is -1002h away, one word
// beyond -1000h; the indexed BBC ends at 4, so 84h is +80h away, one byte beyond +7Fh.
TEST(Assembler, OperandsJustOutOfRangeFitNoFormOrReach) {
    EXPECT_EQ(errorsOf(assembled("\tORG 0\n\tCALR FFFFF000h")),
              "2: target FFFFF000h is -1002h bytes away, out of the reach of CALR (-1000h to +0FFEh)\n");
    EXPECT_EQ(errorsOf(assembled("\tORG 0\n\tBBC +00h(R1).3, 84h")),
              "2: target 0000084h is +0080h bytes away, out of the reach of BBC (-0080h to +007Fh)\n");
    // 1234h is too large for a byte immediate, and the two indexes lie just outside the signed
    // 16-bit range, whose lower edge -8000h is accepted in the syntax table above.
    for (const char* line : {"\tMOVB PSW, 1234h", "\tMOVB R3, +8000h(R1)", "\tMOVB R3, -8001h(R1)"}) {
        // rfind with position 0 tests only whether the message starts with this text, which leaves
        // the list of forms after it free to change. line + 6 skips the tab, the mnemonic and the
        // blank, leaving the operands as the message quotes them.
        EXPECT_EQ(
            errorsOf(assembled(line)).rfind("1: operands \"" + std::string(line + 6) + "\" fit no form of MOVB (", 0),
            0u)
            << line;
    }
}

TEST(Assembler, OperandsThatMakeAnotherInstructionsBytesAreRefused) {
    // A bit move to PSW.1-PSW.3 is how BAND, BOR and BXOR BF are encoded.
    EXPECT_EQ(errorsOf(assembled("\tBMOV SFR:10h.2, PSW.1")),
              "1: these operands make the bytes of BAND BF, reg.n: write that instead\n");
    // PSW.4 is outside the three bits that the logical operations use, so the same move assembles.
    EXPECT_EQ(errorsOf(assembled("\tBMOV SFR:10h.2, PSW.4")), "");
}

TEST(Assembler, EveryErrorIsReportedWithItsLineAndLaterLinesKeepTheirAddresses) {
    const std::string source =
        "\tORG 8000h\n"      // 1
        "\tFOO R1\n"         // 2
        "\tCALL.XY 8000h\n"  // 3
        "\tCALR.Z 8000h\n"   // 4
        "\tMOV R1, [R2]\n"   // 5
        "\tBR far\n"         // 6
        "\tBR 8001h\n"       // 7
        "\tCALL 18000h\n"    // 8
        "\tBR nowhere\n"     // 9
        "twice:\tNOP\n"      // 10
        "twice:\tNOP\n"      // 11
        "ABh:\tNOP\n"        // 12
        "R1:\tNOP\n"         // 13
        "PSW:\tNOP\n"        // 14
        "a.b:\tNOP\n"        // 15
        "\tDW 10000h\n"      // 16
        "\tDB 100h\n"        // 17
        "\tORG\n"            // 18
        "\tREG R3, 10h\n"    // 19
        "\tORG 8004h\n"      // 20: overlaps what line 1 placed
        "\tNOP\n"            // 21
        "\tORG 9000h\n"      // 22
        "far:\tNOP\n";       // 23
    EXPECT_EQ(errorsOf(assembled(source)),
              "2: unknown mnemonic \"FOO\"\n"
              "3: unknown condition suffix \".XY\"\n"
              "4: CALR takes no condition suffix (\".Z\")\n"
              "5: operands \"R1, [R2]\" fit no form of MOV (Rn, Rn | Rn, NNh | Rn, (Rn) | Rn, (Rn)+ | (Rn), Rn | "
              "-(Rn), Rn | Rn, +NNNNh(Rn) | +NNNNh(Rn), Rn | reg, NNNNh | reg, [NNNNh] | [NNNNh], reg | reg, reg)\n"
              "6: target 0009000h is +0FF6h bytes away, out of the reach of BR (-0100h to +00FEh)\n"
              "7: target 0008001h is -000Bh bytes away, an odd distance, and BR branches by whole words\n"
              "8: target 0018000h lies outside BASE to BASE + FFFFh (0000000h to 000FFFFh)\n"
              "9: undefined label \"nowhere\"\n"
              "11: the label \"twice\" is defined twice (first on line 10)\n"
              "12: the label \"ABh\" reads as a number or a register\n"
              "13: the label \"R1\" reads as a number or a register\n"
              "14: the label \"PSW\" reads as a number or a register\n"
              "15: \"a.b\" cannot be a label: a label is a name of letters, digits and _?@$\n"
              "16: \"10000h\" is no word (0 to FFFFh)\n"
              "17: \"100h\" is no byte (0 to FFh)\n"
              "18: ORG takes an address, not \"\"\n"
              "19: the register name \"R3\" reads as a number or a register\n"
              "20: the bytes from here overlap those placed from line 1 (0008004h to 0008020h)\n");
}

TEST(Assembler, HexAndSRecordTextReadBackToTheSameRegions) {
    // The regions are chosen for their addresses: the second crosses from 1FFFFh to 20000h, where
    // the upper half of the address changes, and the third puts its last two bytes at 0 and 1.
    const AssemblyResult result = assembled(
        "\tORG 8000h\n\tDB 1, 2, 3\n"
        "\tORG 1FFF8h\n\tDW 1111h, 2222h, 3333h, 4444h, 5555h, 6666h, 7777h, 8888h, 9999h, 0AAAAh\n"
        "\tORG FFFFFFFEh\n\tDW 0BEEFh, 0CAFEh\n");  // runs past FFFFFFFFh to 0
    ASSERT_EQ(errorsOf(result), "");
    // Holds pointers into the bytes of result, which must stay alive and unchanged while placed is
    // in use.
    std::vector<PlacedBytes> placed;
    for (const AssembledRegion& region : result.regions) {
        placed.push_back({region.address, region.bytes.data(), region.bytes.size()});
    }
    for (const FirmwareFormat format : {FirmwareFormat::IntelHex, FirmwareFormat::SRecord}) {
        const std::string text = format == FirmwareFormat::IntelHex ? intelHexText(placed) : sRecordText(placed);
        FirmwareImage image;
        FirmwareError fault;
        ASSERT_TRUE(parseFirmware(format, text, image, fault)) << fault.what << " at line " << fault.line;
        // Compared as pairs of address and byte, because the parser may cut its runs at other
        // places than the assembler cuts its regions.
        std::vector<std::pair<std::uint32_t, std::uint8_t>> read;
        for (const auto& run : image.runs) {
            for (std::size_t k = 0; k < run.bytes.size(); ++k) {
                // The cast wraps the address at 32 bits: the third byte from FFFFFFFEh belongs at
                // 0.
                read.emplace_back(static_cast<std::uint32_t>(run.address + k), run.bytes[k]);
            }
        }
        std::vector<std::pair<std::uint32_t, std::uint8_t>> written;
        for (const AssembledRegion& region : result.regions) {
            for (std::size_t k = 0; k < region.bytes.size(); ++k) {
                written.emplace_back(static_cast<std::uint32_t>(region.address + k), region.bytes[k]);
            }
        }
        // Sorting removes differences in the order of runs. A byte that was lost or read twice
        // still shows, since duplicates are kept.
        std::sort(read.begin(), read.end());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(read, written);
    }
}

}  // namespace
}  // namespace nervakol
