// Jumps, calls, branches and the operand-less instructions. Relative targets
// count from the word after the instruction; absolute targets from the base.

#include "engine/cond_suffixes.h"
#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"

namespace nervakol {

void CondRegInd(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s%s\t (R%d)\n">(listing.out, w.address, w.opcode, w.operand, mnemonic,
                                                    condSuffixes[w.high()], w.low());
}

void CondAbs(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(listing, cursor);
    const std::uint32_t target = listing.baseAddress + w.extension();
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s%s\t %07Xh\n">(listing.out, w.address, w.opcode, w.operand, w.third,
                                                              w.fourth, mnemonic, condSuffixes[w.high()], target);
}

// Segment and offset print as stored; the base address plays no part.
void SegAbs(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(listing, cursor);
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %02Xh:%04Xh\n">(listing.out, w.address, w.opcode, w.operand, w.third,
                                                                  w.fourth, mnemonic, w.operand, w.extension());
}

// The operand byte is a signed count of words; the comment shows it in bytes.
void CondRel(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    const std::uint32_t next = w.address + 2;
    const PaddedText& suffix = condSuffixes[w.opcode & 0xFu];
    if ((w.operand & 0x80u) == 0) {
        const std::uint32_t magnitude = 2 * w.operand;
        formatLine<"%07Xh: %02X %02X \t%s%s\t %07Xh\t;dis = +%04Xh\n">(listing.out, w.address, w.opcode, w.operand,
                                                                       mnemonic, suffix, next + magnitude, magnitude);
    } else {
        const std::uint32_t magnitude = 0x100 - 2 * (w.operand & 0x7Fu);
        formatLine<"%07Xh: %02X %02X \t%s%s\t %07Xh\t;dis = -%04Xh\n">(listing.out, w.address, w.opcode, w.operand,
                                                                       mnemonic, suffix, next - magnitude, magnitude);
    }
}

// Bits 3-0 of the opcode byte and the operand byte form a 12-bit signed count
// of words, bit 3 the sign.
void Rel12(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    const std::uint32_t next = w.address + 2;
    const std::uint32_t words = (w.opcode & 0x7u) << 8 | w.operand;
    if ((w.opcode & 0x8u) == 0) {
        const std::uint32_t magnitude = 2 * words;
        formatLine<"%07Xh: %02X %02X \t%s\t %07Xh\t;dis = +%04Xh\n">(listing.out, w.address, w.opcode, w.operand,
                                                                     mnemonic, next + magnitude, magnitude);
    } else {
        const std::uint32_t magnitude = 0x1000 - 2 * words;
        formatLine<"%07Xh: %02X %02X \t%s\t %07Xh\t;dis = -%04Xh\n">(listing.out, w.address, w.opcode, w.operand,
                                                                     mnemonic, next - magnitude, magnitude);
    }
}

void RegTarget(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(listing, cursor);
    const std::uint32_t target = listing.baseAddress + w.extension();
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t R%d, %07Xh\n">(listing.out, w.address, w.opcode, w.operand, w.third,
                                                                 w.fourth, mnemonic, w.high(), target);
}

void Imm8(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t %02Xh\n">(listing.out, w.address, w.opcode, w.operand, mnemonic, w.operand);
}

// An operand byte of FFh prints the bare mnemonic; any other takes the
// condition suffix of its high field and a closing tab.
void Implied(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    if (w.operand == 0xFFu) {
        formatLine<"%07Xh: %02X %02X \t%s\n">(listing.out, w.address, w.opcode, w.operand, mnemonic);
    } else {
        formatLine<"%07Xh: %02X %02X \t%s%s\t\n">(listing.out, w.address, w.opcode, w.operand, mnemonic,
                                                  condSuffixes[w.high()]);
    }
}

}  // namespace nervakol
