// What each instruction is, apart from its text: kind and resolved target per
// form, and for every first word the facts agree with the line printed.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/decode.h"
#include "listing_helpers.h"

namespace nervakol::testing {
namespace {

using enum InstructionKind;

struct FactsCase {
    std::vector<std::uint8_t> image;
    std::uint32_t baseAddress;
    std::uint32_t index;
    InstructionKind kind;
    bool hasTarget;
    std::uint32_t target;
};

TEST(Facts, KindAndTargetOfEveryTransferOfControl) {
    const std::vector<FactsCase> table = {
        {{0x00, 0x12}, 0, 0, Plain, false, 0},                                       // ADDB
        {{0xD8, 0x05, 0x34, 0x12}, 0, 0, Plain, false, 0},                           // MOV with an address, no target
        {{0x65, 0x00}, 0, 0, Invalid, false, 0},                                     // reserved
        {{0xB8, 0x05}, 0, 0, Jump, true, 0x0C},                                      // BR (always)
        {{0xB6, 0xFF}, 0, 0, ConditionalJump, true, 0x00},                           // BR.Z to itself
        {{0xB8, 0x80}, 0, 0, Jump, true, 0xFFFFFF02u},                               // wraps below zero
        {{0xA3, 0x21}, 0xFFFFFFF0u, 0, Call, true, 0x634},                           // CALR wraps past 2^32
        {{0xA8, 0x00}, 0, 0, Call, true, 0xFFFFF002u},                               // CALR, most negative
        {{0xE0, 0x90, 0x34, 0x12}, 0x10000, 0, Call, true, 0x11234},                 // CALL.GE, from the base
        {{0x00, 0x00, 0xE3, 0x8F, 0xFF, 0xFF}, 0xFFFFFFF0u, 1, Jump, true, 0xFFEF},  // JMP, wraps
        {{0xE3, 0x6F, 0x00, 0x01}, 0, 0, ConditionalJump, true, 0x100},              // JMP.Z
        {{0xE1, 0x53}, 0, 0, Call, false, 0},                                        // CALL.NG (R3): through a register
        {{0xE4, 0x8F}, 0, 0, Jump, false, 0},                                        // JMP (R15)
        {{0xE4, 0x1F}, 0, 0, ConditionalJump, false, 0},                             // JMP.L (R15)
        {{0xE2, 0xAB, 0x34, 0x12}, 0x8000, 0, Call, false, 0},                       // SCALL seg:offset
        {{0xE5, 0x01, 0x00, 0x20}, 0, 0, Jump, false, 0},                            // SJMP seg:offset
        {{0xFC, 0x5A, 0x00, 0x01}, 0x10000, 0, ConditionalJump, true, 0x10100},      // DBNZ
        {{0xE8, 0x20, 0x05, 0x03}, 0, 0, ConditionalJump, true, 0x0A},               // BBC SFR
        {{0xE8, 0x08, 0x00, 0x00}, 0, 0, ConditionalJump, true, 0xFFFFF004u},        // BBC, wraps
        {{0xEC, 0x31, 0x10, 0x05}, 0, 0, ConditionalJump, true, 0x09},               // BBC indexed, odd target
        {{0xEF, 0x31, 0x80, 0xFF}, 0x1000, 0, ConditionalJump, true, 0x1003},        // BBSC indexed, backward
        {{0xF8, 0xFF}, 0, 0, Return, false, 0},                                      // RET
        {{0xF8, 0x60}, 0, 0, InstructionKind::ConditionalReturn, false, 0},          // RET.Z: may go on
        {{0xF8, 0x80}, 0, 0, Return, false, 0},                                      // RET with "always"
        {{0xFA, 0xE0}, 0, 0, InstructionKind::ConditionalReturn, false, 0},          // IRET with a condition
        {{0xF9, 0xFF}, 0, 0, Return, false, 0},                                      // SRET
        {{0xFA, 0xFF}, 0, 0, Return, false, 0},                                      // IRET
        {{0xF5, 0xFF}, 0, 0, Plain, false, 0},                                       // TRAP
        {{0xFB, 0xFF}, 0, 0, Plain, false, 0},                                       // RST
        {{0xFF, 0xFF}, 0, 0, Plain, false, 0},                                       // NOP
        {{0xF2, 0x10}, 0, 0, Plain, false, 0},                                       // LINK
        // A two-word instruction at the last word: cut off, no target.
        {{0x00, 0x12, 0xE0, 0x90}, 0, 1, CutOff, false, 0},
        {{0x00, 0x12, 0xFC, 0x5A, 0x00}, 0, 1, CutOff, false, 0},
    };
    for (const FactsCase& row : table) {
        const ImageView image{row.image.data(), static_cast<std::uint32_t>(row.image.size())};
        const Instruction instruction = decodeInstruction(image, row.baseAddress, row.index);
        SCOPED_TRACE(::testing::Message() << "bytes at word " << row.index << ": " << std::hex
                                          << int{row.image[2 * row.index]} << " " << int{row.image[2 * row.index + 1]});
        EXPECT_EQ(instruction.facts.kind, row.kind);
        EXPECT_EQ(instruction.facts.hasTarget, row.hasTarget);
        EXPECT_EQ(instruction.facts.target, row.target);
        EXPECT_EQ(instruction.address, row.baseAddress + 2 * row.index);
    }
}

TEST(Facts, ACutOffInstructionShowsTheBytesTheFileHas) {
    const std::vector<std::uint8_t> odd = {0xFF, 0xFF, 0xD8, 0x05, 0x34};
    const Instruction cut = decodeInstruction({odd.data(), 5}, 0, 1);
    EXPECT_EQ(cut.facts.kind, CutOff);
    EXPECT_EQ(cut.byteCount, 3);
    EXPECT_EQ(cut.bytes[2], 0x34);
    EXPECT_EQ(cut.words, 1);
}

// For every first word and a spread of extension words: the bytes and length
// are those the line shows, the line is what printInstruction prints, and a
// resolved target is the address the line prints as its target.
TEST(Facts, EveryFirstWordAgreesWithItsLine) {
    const std::uint16_t extensions[] = {0x0000, 0xFFFF, 0x8000, 0x7FFF, 0x1234, 0x10EF};
    const std::uint32_t bases[] = {0x8000, 0xFFFFF000u};
    for (std::uint32_t first = 0; first < 0x10000; ++first) {
        for (std::uint16_t extension : extensions) {
            const std::vector<std::uint8_t> bytes = {
                static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                static_cast<std::uint8_t>(extension), static_cast<std::uint8_t>(extension >> 8)};
            for (std::uint32_t base : bases) {
                const DecodedLine line = decode(bytes, base);
                const Instruction instruction = decodeInstruction({bytes.data(), 4}, base, 0);
                ASSERT_EQ(instruction.words, line.wordsConsumed) << std::hex << first;
                ASSERT_EQ(instruction.byteCount, 2 * line.wordsConsumed);
                StringSink printed;
                printInstruction({bytes.data(), 4}, base, 0, printed);
                ASSERT_EQ(printed.text(), line.text);
                if (instruction.facts.hasTarget) {
                    char target[16];
                    std::snprintf(target, sizeof target, " %07Xh", instruction.facts.target);
                    const std::size_t operands = line.text.find("\t ");
                    ASSERT_NE(line.text.find(target, operands), std::string::npos) << line.text;
                }
            }
        }
    }
}

}  // namespace
}  // namespace nervakol::testing
