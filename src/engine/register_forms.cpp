// One-word forms whose operands are the two 4-bit fields of the operand byte:
// the first number printed is always the high field, the second the low field.

#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"

namespace nervakol {

// Both fields print in decimal while the byte column stays hexadecimal: operand 3Ah gives "3A" in
// the column, then "R3, R10".
void RegReg(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    // The arguments fill the placeholders from left to right, so a changed format needs the same
    // change in their order. The longest line must fit in OutputSink::lineLimit (256 bytes), which
    // the walk reserves before every instruction.
    formatLine<"%07Xh: %02X %02X \t%s\t R%d, R%d\n">(context.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                     w.low());
}

// The pair number is the high field as it stands, neither doubled nor rounded to even: operand 25h
// gives "RR2, R5".
void PairReg(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t RR%d, R%d\n">(context.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                      w.low());
}

// Both fields go out unscaled as pair numbers, so operand 4Ah gives "RR4, RR10".
void PairPair(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t RR%d, RR%d\n">(context.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                       w.low());
}

// The immediate is the low field alone, 00h-0Fh.
void RegImm(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    // Only the register is decimal here; the immediate is padded to two hex digits, so operand 5Ch
    // gives "R5, 0Ch".
    formatLine<"%07Xh: %02X %02X \t%s\t R%d, %02Xh\n">(context.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                       w.low());
}

// The parentheses go round the low field: operand 17h gives "R1, (R7)".
void RegInd(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t R%d, (R%d)\n">(context.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                       w.low());
}

// Differs from RegInd only in the "+" after the parenthesis: operand 4Fh gives "R4, (R15)+".
void RegPostInc(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t R%d, (R%d)+\n">(context.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                        w.low());
}

// Mirror of RegInd: the parentheses move to the high field and the fields keep their order, so
// operand 17h gives "(R1), R7".
void IndReg(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t (R%d), R%d\n">(context.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                       w.low());
}

// The minus sign stands before the parenthesis of the high field: operand F2h gives "-(R15), R2".
void PreDecReg(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t -(R%d), R%d\n">(context.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                        w.low());
}

}  // namespace nervakol
