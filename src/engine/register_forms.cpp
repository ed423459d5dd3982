// One-word forms whose operands are the two 4-bit fields of the operand byte:
// the first number printed is always the high field, the second the low field.

#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"

namespace nervakol {

void RegReg(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t R%d, R%d\n">(listing.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                     w.low());
}

void PairReg(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t RR%d, R%d\n">(listing.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                      w.low());
}

void PairPair(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t RR%d, RR%d\n">(listing.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                       w.low());
}

// The immediate is the low field alone, 00h-0Fh.
void RegImm(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t R%d, %02Xh\n">(listing.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                       w.low());
}

void RegInd(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t R%d, (R%d)\n">(listing.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                       w.low());
}

void RegPostInc(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t R%d, (R%d)+\n">(listing.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                        w.low());
}

void IndReg(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t (R%d), R%d\n">(listing.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                       w.low());
}

void PreDecReg(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s\t -(R%d), R%d\n">(listing.out, w.address, w.opcode, w.operand, mnemonic, w.high(),
                                                        w.low());
}

}  // namespace nervakol
