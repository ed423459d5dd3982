// Two-word forms for single bits, indexed memory and register lists.

#include <array>

#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"
#include "engine/sfr_names.h"

namespace nervakol {
// The displacement is unsigned here, unlike RegIdx and IdxReg.
void IdxBit(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    // The low nibble is the base register and the high nibble the bit: operand 52h with extension
    // word FFFEh prints FFFEh(R2).5.
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %04Xh(R%d).%d\n">(
        context.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, w.extension(), w.low(), w.high());
}

// The third byte names the register and the operand's high nibble its bit; the low nibble and the
// fourth byte are left for the distance, in words from address + 4.
void SfrBitRel(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    const RelativeTarget r = sfrBitRelTarget(w);
    // Target and distance come from the one result, so the address and the dis note describe the
    // same branch.
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %s.%d, %07Xh\t;dis = %c%04Xh\n">(
        context.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, context.names[w.third], w.high(),
        r.target, r.distance.sign, r.distance.magnitude);
}

// The bit tests branch when their bit is (or was) clear or set.
InstructionFacts SfrBitRelFacts(const CodeView& code, std::uint32_t index) {
    // The printer takes its target from the same helper, so the target reported here is the one
    // the listing shows.
    return {InstructionKind::ConditionalJump, true, sfrBitRelTarget(twoWordsAt(code, index)).target};
}

// The third byte is a signed offset.
void IdxBitRel(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    // This offset belongs to the memory operand: FEh prints as -02h. The branch distance is
    // separate, counted in bytes by the fourth byte.
    const SignMagnitude offset = signed8(w.third);
    const RelativeTarget r = idxBitRelTarget(w);
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %c%02Xh(R%d).%d, %07Xh\t;dis = %c%04Xh\n">(
        context.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, offset.sign, offset.magnitude,
        w.low(), w.high(), r.target, r.distance.sign, r.distance.magnitude);
}

// Takes the index by value and writes no text, so asking for the facts moves no cursor of the
// caller's.
InstructionFacts IdxBitRelFacts(const CodeView& code, std::uint32_t index) {
    return {InstructionKind::ConditionalJump, true, idxBitRelTarget(twoWordsAt(code, index)).target};
}

// The high nibble is the plain register and the low nibble the base: operand 12h prints R1 first,
// then the displacement on R2.
void RegIdx(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    const SignMagnitude offset = signed16(w.extension());
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t R%d, %c%04Xh(R%d)\n">(context.out, w.address, w.opcode, w.operand,
                                                                        w.third, w.fourth, mnemonic, w.high(),
                                                                        offset.sign, offset.magnitude, w.low());
}

// The nibbles swap roles against RegIdx, though the high one still prints first: operand 12h has
// R1 as the base and R2 as the plain register.
void IdxReg(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    const SignMagnitude offset = signed16(w.extension());
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %c%04Xh(R%d), R%d\n">(context.out, w.address, w.opcode, w.operand,
                                                                        w.third, w.fourth, mnemonic, offset.sign,
                                                                        offset.magnitude, w.high(), w.low());
}

// A high field of 1-3 with PSW as the second register is a bit-flag logic
// operation (BAND, BOR, BXOR with BF); everything else is a bit move.
void BitOp(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    const unsigned m = w.high();
    // This test must come before the table lookup, since the high nibble can be as large as 15 and
    // serves as the index into flagLogicMnemonics.
    if (isFlagLogic(m, w.fourth)) {
        // The mnemonic passed in is not used here: the high nibble picks the name. The fourth byte
        // shows just among the hex bytes, as BF takes the place of a second register operand.
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t BF, %s.%d\n">(context.out, w.address, w.opcode, w.operand,
                                                                    w.third, w.fourth, flagLogicMnemonics[m],
                                                                    context.names[w.third], w.low());
    } else {
        // The nibbles pair crosswise with the bytes: the low one is the bit of the third byte's
        // register, the high one the bit of the fourth's. Operand 52h prints bit 2 of the first
        // operand and bit 5 of the second.
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %s.%d, %s.%d\n">(
            context.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, context.names[w.third], w.low(),
            context.names[w.fourth], m);
    }
}

// LDM (FDh) lists the mask first, STM (FEh) the pointer register first.
void RegBitList(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    // Both orders read the same fields, the extension word as the mask and the high nibble as the
    // pointer register. The low nibble is in neither operand and shows just in the hex bytes.
    if (!listsRegisterFirst(w.opcode)) {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t RegBit:%04Xh, (R%d)\n">(
            context.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, w.extension(), w.high());
    } else {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t (R%d), RegBit:%04Xh\n">(
            context.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, w.high(), w.extension());
    }
}

}  // namespace nervakol
