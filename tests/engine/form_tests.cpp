// One table per group of operand forms: the bytes of an instruction, where it
// lies, and the exact line it must print.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/forms.h"
#include "engine/opcode_map.h"
#include "listing_helpers.h"

namespace nervakol::testing {
namespace {

// Checks the exact line printed for instructions of each group of operand forms, and the tables
// that choose a form for an opcode. Each row of a table gives the bytes of one instruction, its
// place and its text; checkTable decodes it through the shared decode helper and compares both the
// text and the number of words used. The tests of the opcode map and the form catalogue look at
// the tables directly, without decoding. A change to the printed layout therefore shows up in the
// rows, and a change to the choice of forms in the table tests as well.
struct FormCase {
    // Holds the instruction alone, two bytes for a one-word form and four for a two-word form,
    // whatever the index is; checkTable derives the expected word count from this size.
    std::vector<std::uint8_t> bytes;
    std::uint32_t baseAddress;
    // Counted in 16-bit words, not bytes. The printed address is the base plus twice the index,
    // modulo 2^32: base 1000h with index 1 prints 1002h.
    std::uint32_t index;
    std::string expected;  // without the final line feed
};

std::string bytesText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        // Two digits, a space and the terminating zero fill the four characters exactly.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", b);
        text += hex;
    }
    return text;
}

void checkTable(const std::vector<FormCase>& table) {
    for (const FormCase& row : table) {
        // Names the row in a failure message, since all the rows of a table are checked from the
        // same two lines.
        SCOPED_TRACE("bytes " + bytesText(row.bytes));
        const DecodedLine line = decode(row.bytes, row.baseAddress, row.index);
        EXPECT_EQ(line.text, row.expected + "\n");
        // An instruction must use up just the bytes its row gives. A wrong count would make a
        // listing go on in the middle of an instruction or skip the next one.
        EXPECT_EQ(line.wordsConsumed, row.bytes.size() / 2);
    }
}

TEST(RegisterForms, PrintHighFieldFirstAndLowFieldSecond) {
    // The second byte holds two four-bit fields. In 08 12 the high one is 1 and the low one 2,
    // giving "R1, R2". The order stays the same when the first operand is memory, as in CC 0A,
    // which prints "(R0), R10". In the immediate forms the low field is the value itself, so it
    // runs from 00h to 0Fh. The last row checks the address: 12345678h + 2 * 3 = 1234567Eh.
    checkTable({
        {{0x00, 0x12}, 0, 0, "0000000h: 00 12 \tADDB\t R1, R2"},
        {{0x08, 0x12}, 0, 0, "0000000h: 08 12 \tADD\t R1, R2"},
        {{0x64, 0xED}, 0, 0, "0000000h: 64 ED \tROL\t R14, R13"},
        {{0xDE, 0x9B}, 0, 0, "0000000h: DE 9B \tMOVZE\t R9, R11"},
        {{0x7F, 0x00}, 0, 0, "0000000h: 7F 00 \tDSUB\t R0, R0"},
        {{0xD6, 0xF0}, 0, 0, "0000000h: D6 F0 \tMOVSE\t R15, R0"},
        {{0x1F, 0xFF}, 0, 0, "0000000h: 1F FF \tCMP\t R15, 0Fh"},
        {{0x10, 0x00}, 0, 0, "0000000h: 10 00 \tADDB\t R0, 00h"},
        {{0x68, 0x34}, 0, 0, "0000000h: 68 34 \tSLL\t R3, 04h"},
        {{0xC9, 0xA7}, 0, 0, "0000000h: C9 A7 \tMOV\t R10, 07h"},
        {{0x78, 0x20}, 0, 0, "0000000h: 78 20 \tMULS\t RR2, R0"},
        {{0x7C, 0x31}, 0, 0, "0000000h: 7C 31 \tDIVLS\t RR3, RR1"},
        {{0xC2, 0x45}, 0, 0, "0000000h: C2 45 \tMOVB\t R4, (R5)"},
        {{0xCC, 0x0A}, 0, 0, "0000000h: CC 0A \tMOV\t (R0), R10"},
        {{0xC5, 0xF1}, 0, 0, "0000000h: C5 F1 \tMOVB\t -(R15), R1"},
        {{0xC3, 0x45}, 0x1000, 1, "0001002h: C3 45 \tMOVB\t R4, (R5)+"},
        {{0x7E, 0x12}, 0x12345678, 3, "1234567Eh: 7E 12 \tDADD\t R1, R2"},
    });
}

TEST(SfrForms, NameRegisterBytesAndChooseTheImmediateWidthByOpcode) {
    // The extension word is stored low byte first, so 34 12 is 1234h; the byte instruction ADDB
    // shows only its low byte, 34h, while ADD shows the whole word. For BCLR and BSET the bit
    // number is the low nibble of the opcode: 8F F3 is bit 15 of R3. With two register bytes in
    // the extension word, the second one is printed first: in 50 00 10 EF the destination is EFh,
    // PSW, and the source is 10h. A byte without a name prints as "SFR:" and its number.
    checkTable({
        {{0x73, 0xEF}, 0, 0, "0000000h: 73 EF \tPUSH\t PSW"},
        {{0x75, 0x05}, 0x1000, 0, "0001000h: 75 05 \tCLR\t SFR:05h"},
        {{0x8F, 0xF3}, 0, 0, "0000000h: 8F F3 \tBCLR\t R3.15"},
        {{0x90, 0x80}, 0, 0, "0000000h: 90 80 \tBSET\t P0.0"},
        {{0x8F, 0x80}, 0, 0, "0000000h: 8F 80 \tBCLR\t P0.15"},
        {{0x20, 0xEF, 0x34, 0x12}, 0, 0, "0000000h: 20 EF 34 12 \tADDB\t PSW, 34h"},
        {{0x27, 0x05, 0xFF, 0x00}, 0, 0, "0000000h: 27 05 FF 00 \tCMPB\t SFR:05h, FFh"},
        {{0x28, 0xEF, 0x34, 0x12}, 0, 0, "0000000h: 28 EF 34 12 \tADD\t PSW, 1234h"},
        {{0x76, 0xEF, 0x34, 0x12}, 0, 0, "0000000h: 76 EF 34 12 \tBTST\t PSW, 1234h"},
        {{0xD0, 0xEF, 0x34, 0x12}, 0, 0, "0000000h: D0 EF 34 12 \tMOVB\t PSW, 34h"},
        {{0xD8, 0xEF, 0x34, 0x12}, 0, 0, "0000000h: D8 EF 34 12 \tMOV\t PSW, 1234h"},
        {{0x30, 0x05, 0x34, 0x12}, 0, 0, "0000000h: 30 05 34 12 \tADDB\t SFR:05h, [1234h]"},
        {{0xDF, 0xDA, 0x00, 0x00}, 0, 0, "0000000h: DF DA 00 00 \tMOVZE\t LCD_CLKDIV, [0000h]"},
        {{0x40, 0x05, 0x34, 0x12}, 0, 0, "0000000h: 40 05 34 12 \tADDB\t [1234h], SFR:05h"},
        {{0x50, 0x00, 0x10, 0xEF}, 0, 0, "0000000h: 50 00 10 EF \tADDB\t PSW, SFR:10h"},
        {{0xDB, 0xFF, 0xF1, 0xF0}, 0, 0, "0000000h: DB FF F1 F0 \tMOV\t R0, R1"},
    });
}

TEST(ControlForms, ResolveTargetsWithSignAndWrap) {
    // Relative targets count from the end of the instruction in words. BR with 05h gives 2 + 2 * 5
    // = 0Ch; with 80h, which is -128, it gives 2 - 256 and wraps to FFFFFF02h. CALR joins the low
    // nibble of the opcode to the second byte as a signed 12-bit number: A3 21 is 321h, doubled
    // 642h. CALL and JMP add their extension word to the base address instead, so the two CALL.GE
    // rows at index 0 and 7 print the same target.
    checkTable({
        {{0xB8, 0x05}, 0, 0, "0000000h: B8 05 \tBR  \t 000000Ch\t;dis = +000Ah"},
        {{0xB0, 0x00}, 0, 0, "0000000h: B0 00 \tBR.??\t 0000002h\t;dis = +0000h"},
        {{0xB6, 0xFF}, 0, 0, "0000000h: B6 FF \tBR.Z\t 0000000h\t;dis = -0002h"},
        {{0xB8, 0x80}, 0, 0, "0000000h: B8 80 \tBR  \t FFFFFF02h\t;dis = -0100h"},
        {{0xB8, 0x7F}, 0x1000, 0, "0001000h: B8 7F \tBR  \t 0001100h\t;dis = +00FEh"},
        {{0xBE, 0x80}, 0x100, 0, "0000100h: BE 80 \tBR.NZ\t 0000002h\t;dis = -0100h"},
        {{0xBF, 0x01}, 0, 0, "0000000h: BF 01 \tBR.AE\t 0000004h\t;dis = +0002h"},
        {{0xA0, 0x00}, 0, 0, "0000000h: A0 00 \tCALR\t 0000002h\t;dis = +0000h"},
        {{0xA7, 0xFF}, 0, 0, "0000000h: A7 FF \tCALR\t 0001000h\t;dis = +0FFEh"},
        {{0xA8, 0x00}, 0, 0, "0000000h: A8 00 \tCALR\t FFFFF002h\t;dis = -1000h"},
        {{0xAF, 0xFF}, 0x4000, 0, "0004000h: AF FF \tCALR\t 0004000h\t;dis = -0002h"},
        {{0xAC, 0x34}, 0x10000, 5, "001000Ah: AC 34 \tCALR\t 000F874h\t;dis = -0798h"},
        {{0xA3, 0x21}, 0xFFFFFFF0, 0, "FFFFFFF0h: A3 21 \tCALR\t 0000634h\t;dis = +0642h"},
        {{0xE0, 0x90, 0x34, 0x12}, 0x10000, 0, "0010000h: E0 90 34 12 \tCALL.GE\t 0011234h"},
        {{0xE0, 0x90, 0x34, 0x12}, 0x10000, 7, "001000Eh: E0 90 34 12 \tCALL.GE\t 0011234h"},
        {{0xE3, 0x8F, 0xFF, 0xFF}, 0xFFFFFFF0, 1, "FFFFFFF2h: E3 8F FF FF \tJMP  \t 000FFEFh"},
        {{0xE1, 0x53}, 0, 0, "0000000h: E1 53 \tCALL.NG\t (R3)"},
        {{0xE4, 0x8F}, 0x2000, 3, "0002006h: E4 8F \tJMP  \t (R15)"},
        {{0xE2, 0xAB, 0x34, 0x12}, 0x8000, 0, "0008000h: E2 AB 34 12 \tSCALL\t ABh:1234h"},
        {{0xE5, 0x00, 0x00, 0x00}, 0, 0, "0000000h: E5 00 00 00 \tSJMP\t 00h:0000h"},
        {{0xFC, 0x5A, 0x00, 0x01}, 0x10000, 0, "0010000h: FC 5A 00 01 \tDBNZ\t R5, 0010100h"},
        {{0xF2, 0x10}, 0, 0, "0000000h: F2 10 \tLINK\t 10h"},
        {{0xF8, 0xFF}, 0, 0, "0000000h: F8 FF \tRET"},
        {{0xFF, 0xFF}, 0, 0, "0000000h: FF FF \tNOP"},
        {{0xF8, 0x80}, 0, 0, "0000000h: F8 80 \tRET  \t"},
        {{0xF8, 0xFE}, 0, 0, "0000000h: F8 FE \tRET.AE\t"},
        {{0xF0, 0x00}, 0, 0, "0000000h: F0 00 \tSTOP.??\t"},
        {{0xF3, 0x6F}, 0, 0, "0000000h: F3 6F \tUNLINK.Z\t"},
    });
}

TEST(BitAndIndexedForms, PrintSignsMagnitudesAndTheFlagLogicVariants) {
    // BBC on an SFR has a signed 12-bit displacement in words: E8 07 10 FF holds 7FFh, so the
    // target is 4 + FFEh = 1002h. The indexed BBC has eight bits for it and counts bytes, so EC 31
    // 10 05 reaches the odd address 4 + 5 = 9. Offsets print with a sign in MOV and these branches
    // but unsigned in BCLR and BSET. Opcode 77h prints flag logic on BF only when the last byte is
    // EFh and the high nibble of the second byte is 1, 2 or 3; other rows print BMOV.
    checkTable({
        {{0xE6, 0x31, 0x34, 0x12}, 0, 0, "0000000h: E6 31 34 12 \tBCLR\t 1234h(R1).3"},
        {{0xE7, 0xF0, 0xFE, 0xFF}, 0x2000, 0, "0002000h: E7 F0 FE FF \tBSET\t FFFEh(R0).15"},
        {{0xE8, 0x20, 0x05, 0x03}, 0, 0, "0000000h: E8 20 05 03 \tBBC\t SFR:05h.2, 000000Ah\t;dis = +0006h"},
        {{0xE8, 0x07, 0x10, 0xFF}, 0, 0, "0000000h: E8 07 10 FF \tBBC\t SFR:10h.0, 0001002h\t;dis = +0FFEh"},
        {{0xE8, 0x0F, 0x10, 0xFF}, 0, 0, "0000000h: E8 0F 10 FF \tBBC\t SFR:10h.0, 0000002h\t;dis = -0002h"},
        {{0xE8, 0x08, 0x00, 0x00}, 0, 0, "0000000h: E8 08 00 00 \tBBC\t SFR:00h.0, FFFFF004h\t;dis = -1000h"},
        {{0xE9, 0x08, 0x10, 0xFF}, 0xFE0, 0x10, "0001000h: E9 08 10 FF \tBBS\t SFR:10h.0, 0000202h\t;dis = -0E02h"},
        {{0xE9, 0x0F, 0xEF, 0xFF}, 0x100, 2, "0000104h: E9 0F EF FF \tBBS\t PSW.0, 0000106h\t;dis = -0002h"},
        {{0xEC, 0x31, 0x10, 0x05}, 0, 0, "0000000h: EC 31 10 05 \tBBC\t +10h(R1).3, 0000009h\t;dis = +0005h"},
        {{0xEC, 0x31, 0x7F, 0x7F}, 0, 0, "0000000h: EC 31 7F 7F \tBBC\t +7Fh(R1).3, 0000083h\t;dis = +007Fh"},
        {{0xED, 0x31, 0x80, 0x80}, 0, 0, "0000000h: ED 31 80 80 \tBBS\t -80h(R1).3, FFFFFF84h\t;dis = -0080h"},
        {{0xEE, 0x31, 0xFF, 0xFE}, 0, 0, "0000000h: EE 31 FF FE \tBBCS\t -01h(R1).3, 0000002h\t;dis = -0002h"},
        {{0xEF, 0x31, 0x80, 0xFF}, 0x1000, 0, "0001000h: EF 31 80 FF \tBBSC\t -80h(R1).3, 0001003h\t;dis = -0001h"},
        {{0xEF, 0x31, 0x01, 0x80}, 0, 0, "0000000h: EF 31 01 80 \tBBSC\t +01h(R1).3, FFFFFF84h\t;dis = -0080h"},
        {{0xEC, 0x31, 0x80, 0x00}, 0, 0, "0000000h: EC 31 80 00 \tBBC\t -80h(R1).3, 0000004h\t;dis = +0000h"},
        {{0xC6, 0x31, 0x00, 0x80}, 0, 0, "0000000h: C6 31 00 80 \tMOVB\t R3, -8000h(R1)"},
        {{0xC6, 0x31, 0xFF, 0x7F}, 0, 0, "0000000h: C6 31 FF 7F \tMOVB\t R3, +7FFFh(R1)"},
        {{0xCE, 0x31, 0x00, 0x00}, 0, 0, "0000000h: CE 31 00 00 \tMOV\t R3, +0000h(R1)"},
        {{0xCF, 0x31, 0xFE, 0xFF}, 0, 0, "0000000h: CF 31 FE FF \tMOV\t -0002h(R3), R1"},
        {{0xC7, 0x31, 0x10, 0x00}, 0, 0, "0000000h: C7 31 10 00 \tMOVB\t +0010h(R3), R1"},
        {{0x77, 0x12, 0x10, 0xEF}, 0, 0, "0000000h: 77 12 10 EF \tBAND\t BF, SFR:10h.2"},
        {{0x77, 0x22, 0x10, 0xEF}, 0, 0, "0000000h: 77 22 10 EF \tBOR\t BF, SFR:10h.2"},
        {{0x77, 0x32, 0x10, 0xEF}, 0, 0, "0000000h: 77 32 10 EF \tBXOR\t BF, SFR:10h.2"},
        {{0x77, 0x02, 0x10, 0xEF}, 0, 0, "0000000h: 77 02 10 EF \tBMOV\t SFR:10h.2, PSW.0"},
        {{0x77, 0x42, 0x10, 0xEF}, 0, 0, "0000000h: 77 42 10 EF \tBMOV\t SFR:10h.2, PSW.4"},
        {{0x77, 0xF2, 0x10, 0xEF}, 0, 0, "0000000h: 77 F2 10 EF \tBMOV\t SFR:10h.2, PSW.15"},
        {{0x77, 0x42, 0x10, 0x20}, 0, 0, "0000000h: 77 42 10 20 \tBMOV\t SFR:10h.2, SFR:20h.4"},
        {{0x77, 0x12, 0x10, 0x20}, 0, 0, "0000000h: 77 12 10 20 \tBMOV\t SFR:10h.2, SFR:20h.1"},
        {{0x77, 0x12, 0xEF, 0x10}, 0, 0, "0000000h: 77 12 EF 10 \tBMOV\t PSW.2, SFR:10h.1"},
        {{0xFD, 0xF3, 0xFF, 0x00}, 0, 0, "0000000h: FD F3 FF 00 \tLDM\t RegBit:00FFh, (R15)"},
        {{0xFE, 0x30, 0x01, 0x80}, 0, 0, "0000000h: FE 30 01 80 \tSTM\t (R3), RegBit:8001h"},
    });
}

TEST(InvalidForm, ServesExactlyTheTenReservedBytes) {
    const std::vector<unsigned> reserved = {0x65, 0x66, 0x67, 0x6D, 0x6E, 0x6F, 0xD4, 0xD5, 0xDC, 0xDD};
    // Going through the whole byte range checks both directions: a reserved byte that gained a
    // form fails, and so does an ordinary one that lost its form.
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const bool isReserved = std::find(reserved.begin(), reserved.end(), opcode) != reserved.end();
        EXPECT_EQ(lookupOpcode(opcode).form == Invalid, isReserved) << std::hex << opcode;
    }
    // A reserved opcode takes one word whatever its second byte is, so decoding can go on at the
    // next word. The last row also shows the address wrapping: FFFFFFFEh + 2 = 0.
    checkTable({
        {{0x65, 0x00}, 0, 0, "0000000h: 65 00 \t??? Invalid Opcode"},
        {{0xD4, 0x12}, 0x8000, 3, "0008006h: D4 12 \t??? Invalid Opcode"},
        {{0xDD, 0xFF}, 0x12345678, 3, "1234567Eh: DD FF \t??? Invalid Opcode"},
        {{0x6F, 0x00}, 0xFFFFFFFE, 1, "0000000h: 6F 00 \t??? Invalid Opcode"},
    });
}

TEST(OpcodeMap, DirectRowsPassTheLowNibbleToTheForm) {
    // In these rows the low nibble of the opcode is operand data: a bit number for BCLR and BSET,
    // the top bits of the displacement for CALR, the condition for BR. It must not select a
    // different instruction.
    for (unsigned row : {0x80u, 0x90u, 0xA0u, 0xB0u}) {
        for (unsigned low = 0; low < 16; ++low) {
            // Addresses are compared, not contents: the sixteen opcodes of a row must share the
            // very same entry, so that 80h and 8Fh both lead to primaryTable[8]. An equal copy
            // elsewhere would fail.
            EXPECT_EQ(&lookupOpcode(row | low), &primaryTable[row >> 4]) << std::hex << (row | low);
        }
    }
    // Adding or removing a form means changing this number as well, which is a reminder to look at
    // the tables of rows above.
    EXPECT_EQ(formCatalogue.size(), 30u);
}

}  // namespace
}  // namespace nervakol::testing

namespace nervakol {
namespace {

// The catalogue's flag says what its function pointers say: the compile-time
// checks of the opcode map read the flag.
TEST(FormCatalogue, OwnFactsFlagsTheFormsWithFactsOfTheirOwn) {
    // The comparison works both ways: a form given its own facts function without the flag fails,
    // and so does a flag set on a form that still uses plainFacts.
    for (const FormInfo& form : formCatalogue) {
        EXPECT_EQ(form.ownFacts, form.facts != &plainFacts) << static_cast<int>(form.id);
    }
}

}  // namespace
}  // namespace nervakol
