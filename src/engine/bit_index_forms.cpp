// Two-word forms for single bits, indexed memory and register lists.

#include <array>

#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"
#include "names/sfr_names.h"

namespace nervakol {
namespace {

// A signed 16-bit offset as sign and magnitude.
struct SignedOffset {
    bool negative;
    std::uint32_t magnitude;
};

SignedOffset signed16(std::uint32_t word) {
    if ((word & 0x8000u) == 0) {
        return {false, word};
    }
    return {true, 0x10000u - word};
}

}  // namespace

// The displacement is unsigned here, unlike RegIdx and IdxReg.
void IdxBit(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(listing, cursor);
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %04Xh(R%d).%d\n">(
        listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, w.extension(), w.low(), w.high());
}

// A 12-bit signed word displacement: bit 11 of the instruction word is the
// sign, bits 10-8 and the fourth byte the rest. Targets count from address + 4.
void SfrBitRel(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(listing, cursor);
    const std::uint32_t words = (w.operand & 0x7u) << 8 | w.fourth;
    const std::uint32_t next = w.address + 4;
    const PaddedText& sfr = sfrNames[w.third];
    if ((w.operand & 0x8u) == 0) {
        const std::uint32_t magnitude = 2 * words;
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %s.%d, %07Xh\t;dis = +%04Xh\n">(
            listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, sfr, w.high(), next + magnitude,
            magnitude);
    } else {
        const std::uint32_t magnitude = 0x1000 - 2 * words;
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %s.%d, %07Xh\t;dis = -%04Xh\n">(
            listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, sfr, w.high(), next - magnitude,
            magnitude);
    }
}

// The third byte is a signed offset, the fourth a signed displacement counted
// in bytes (not doubled), so a target may be odd.
void IdxBitRel(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(listing, cursor);
    const bool offsetNegative = (w.third & 0x80u) != 0;
    const std::uint32_t offset = offsetNegative ? 0x100 - w.third : w.third;
    const bool backward = (w.fourth & 0x80u) != 0;
    const std::uint32_t distance = backward ? 0x100 - w.fourth : w.fourth;
    const std::uint32_t next = w.address + 4;
    const std::uint32_t target = backward ? next - distance : next + distance;
    if (!offsetNegative && !backward) {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t +%02Xh(R%d).%d, %07Xh\t;dis = +%04Xh\n">(
            listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, offset, w.low(), w.high(), target,
            distance);
    } else if (offsetNegative && !backward) {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t -%02Xh(R%d).%d, %07Xh\t;dis = +%04Xh\n">(
            listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, offset, w.low(), w.high(), target,
            distance);
    } else if (!offsetNegative) {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t +%02Xh(R%d).%d, %07Xh\t;dis = -%04Xh\n">(
            listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, offset, w.low(), w.high(), target,
            distance);
    } else {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t -%02Xh(R%d).%d, %07Xh\t;dis = -%04Xh\n">(
            listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, offset, w.low(), w.high(), target,
            distance);
    }
}

void RegIdx(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(listing, cursor);
    const SignedOffset offset = signed16(w.extension());
    if (!offset.negative) {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t R%d, +%04Xh(R%d)\n">(listing.out, w.address, w.opcode, w.operand,
                                                                           w.third, w.fourth, mnemonic, w.high(),
                                                                           offset.magnitude, w.low());
    } else {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t R%d, -%04Xh(R%d)\n">(listing.out, w.address, w.opcode, w.operand,
                                                                           w.third, w.fourth, mnemonic, w.high(),
                                                                           offset.magnitude, w.low());
    }
}

void IdxReg(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(listing, cursor);
    const SignedOffset offset = signed16(w.extension());
    if (!offset.negative) {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t +%04Xh(R%d), R%d\n">(listing.out, w.address, w.opcode, w.operand,
                                                                           w.third, w.fourth, mnemonic,
                                                                           offset.magnitude, w.high(), w.low());
    } else {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t -%04Xh(R%d), R%d\n">(listing.out, w.address, w.opcode, w.operand,
                                                                           w.third, w.fourth, mnemonic,
                                                                           offset.magnitude, w.high(), w.low());
    }
}

// A high field of 1-3 with PSW as the second register is a bit-flag logic
// operation (BAND, BOR, BXOR with BF); everything else is a bit move.
void BitOp(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    static constexpr std::array<PaddedText, 4> flagLogic = {"", "BAND", "BOR", "BXOR"};
    const TwoWords w = readTwoWords(listing, cursor);
    const unsigned m = w.high();
    if (m >= 1 && m <= 3 && w.fourth == pswIndex) {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t BF, %s.%d\n">(
            listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, flagLogic[m], sfrNames[w.third], w.low());
    } else {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %s.%d, %s.%d\n">(listing.out, w.address, w.opcode, w.operand,
                                                                       w.third, w.fourth, mnemonic, sfrNames[w.third],
                                                                       w.low(), sfrNames[w.fourth], m);
    }
}

// LDM (FDh) lists the mask first, STM (FEh) the pointer register first.
void RegBitList(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(listing, cursor);
    if (w.opcode != 0xFEu) {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t RegBit:%04Xh, (R%d)\n">(
            listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, w.extension(), w.high());
    } else {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t (R%d), RegBit:%04Xh\n">(
            listing.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, w.high(), w.extension());
    }
}

}  // namespace nervakol
