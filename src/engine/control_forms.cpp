// Jumps, calls, branches and the operand-less instructions. Relative targets
// count from the word after the instruction; absolute targets from the base.
// Each form's facts (kind and target) stand beside its printer and share its
// decoding; whether a jump form calls, and which operand-less instructions
// return, the opcode map says.

#include "engine/cond_suffixes.h"
#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"

namespace nervakol {
namespace {

// The operand byte is a signed count of words from the next word; the
// comment shows it in bytes.
RelativeTarget condRelTarget(const OneWord& w) {
    const bool backward = (w.operand & 0x80u) != 0;
    const std::uint32_t magnitude = backward ? 0x100 - 2 * (w.operand & 0x7Fu) : 2 * w.operand;
    return relativeFrom(w.address + 2, backward, magnitude);
}

// Bits 3-0 of the opcode byte and the operand byte form a 12-bit signed count
// of words, bit 3 the sign.
RelativeTarget rel12Target(const OneWord& w) {
    const std::uint32_t words = (w.opcode & 0x7u) << 8 | w.operand;
    const bool backward = (w.opcode & 0x8u) != 0;
    return relativeFrom(w.address + 2, backward, backward ? 0x1000 - 2 * words : 2 * words);
}

// Absolute targets are the base plus the extension word, wherever the
// instruction stands.
std::uint32_t absoluteTarget(const CodeView& code, const TwoWords& w) {
    return code.baseAddress + code.targetShift + w.extension();
}

}  // namespace

void CondRegInd(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    formatLine<"%07Xh: %02X %02X \t%s%s\t (R%d)\n">(context.out, w.address, w.opcode, w.operand, mnemonic,
                                                    condSuffixes[w.high()], w.low());
}

InstructionFacts CondRegIndFacts(const CodeView& code, std::uint32_t index) {
    const OneWord w = oneWordAt(code, index);
    return {jumpKind(w.high()), false, 0};
}

void CondAbs(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s%s\t %07Xh\n">(context.out, w.address, w.opcode, w.operand, w.third,
                                                              w.fourth, mnemonic, condSuffixes[w.high()],
                                                              absoluteTarget(context, w));
}

InstructionFacts CondAbsFacts(const CodeView& code, std::uint32_t index) {
    const TwoWords w = twoWordsAt(code, index);
    return {jumpKind(w.high()), true, absoluteTarget(code, w)};
}

// Segment and offset print as stored; the base address plays no part, and the
// target is not an address of this image.
void SegAbs(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %02Xh:%04Xh\n">(context.out, w.address, w.opcode, w.operand, w.third,
                                                                  w.fourth, mnemonic, w.operand, w.extension());
}

InstructionFacts SegAbsFacts(const CodeView&, std::uint32_t) { return {InstructionKind::Jump, false, 0}; }

void CondRel(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    const RelativeTarget r = condRelTarget(w);
    formatLine<"%07Xh: %02X %02X \t%s%s\t %07Xh\t;dis = %c%04Xh\n">(context.out, w.address, w.opcode, w.operand,
                                                                    mnemonic, condSuffixes[w.opcode & 0xFu], r.target,
                                                                    r.distance.sign, r.distance.magnitude);
}

InstructionFacts CondRelFacts(const CodeView& code, std::uint32_t index) {
    const OneWord w = oneWordAt(code, index);
    return {jumpKind(w.opcode & 0xFu), true, condRelTarget(w).target};
}

void Rel12(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    const RelativeTarget r = rel12Target(w);
    formatLine<"%07Xh: %02X %02X \t%s\t %07Xh\t;dis = %c%04Xh\n">(context.out, w.address, w.opcode, w.operand, mnemonic,
                                                                  r.target, r.distance.sign, r.distance.magnitude);
}

InstructionFacts Rel12Facts(const CodeView& code, std::uint32_t index) {
    return {InstructionKind::Call, true, rel12Target(oneWordAt(code, index)).target};
}

void RegTarget(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t R%d, %07Xh\n">(
        context.out, w.address, w.opcode, w.operand, w.third, w.fourth, mnemonic, w.high(), absoluteTarget(context, w));
}

// DBNZ branches while the register does not reach zero.
InstructionFacts RegTargetFacts(const CodeView& code, std::uint32_t index) {
    return {InstructionKind::ConditionalJump, true, absoluteTarget(code, twoWordsAt(code, index))};
}

void Imm8(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t %02Xh\n">(context.out, w.address, w.opcode, w.operand, mnemonic, w.operand);
}

// An operand byte of FFh prints the bare mnemonic; any other takes the
// condition suffix of its high field and a closing tab.
void Implied(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    if (w.operand == bareOperand) {
        formatLine<"%07Xh: %02X %02X \t%s\n">(context.out, w.address, w.opcode, w.operand, mnemonic);
    } else {
        formatLine<"%07Xh: %02X %02X \t%s%s\t\n">(context.out, w.address, w.opcode, w.operand, mnemonic,
                                                  condSuffixes[w.high()]);
    }
}

// A reserved opcode byte: the line says so, and the walk goes on with the
// next word.
void Invalid(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    formatLine<"%07Xh: %02X %02X \t%s Invalid Opcode\n">(context.out, w.address, w.opcode, w.operand, mnemonic);
}

InstructionFacts InvalidFacts(const CodeView&, std::uint32_t) { return {InstructionKind::Invalid, false, 0}; }

}  // namespace nervakol
