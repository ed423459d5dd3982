// Forms whose operands are register-file locations, printed by name.

#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"

namespace nervakol {

// Each form here turns one instruction into one listing line: it reads the bytes at the cursor,
// which the read also moves past the instruction, and formats them into the context's sink. The
// forms test no bounds and reserve no room themselves. The walk does both beforehand, and prints a
// two-word instruction whose second word is out of reach without calling its form.
void Sfr(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    // The operand byte indexes the names untested, so they must cover 0 to 255. The word texts
    // render one row per form and share it between opcodes, so the text after the mnemonic may
    // depend on the operand byte alone.
    formatLine<"%07Xh: %02X %02X \t%s\t %s\n">(context.out, w.address, w.opcode, w.operand, mnemonic,
                                               context.names[w.operand]);
}

// The bit number (0-15) is the low nibble of the opcode byte.
void SfrBit(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(context, cursor);
    // The bit number prints in decimal, unlike the bytes: opcode 1Eh gives ".14".
    formatLine<"%07Xh: %02X %02X \t%s\t %s.%d\n">(context.out, w.address, w.opcode, w.operand, mnemonic,
                                                  context.names[w.operand], w.opcode & 0xFu);
}

// Bit 3 of the opcode byte selects the 16-bit immediate; BTST (76h) takes it too.
void SfrImm(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    // 76h has bit 3 clear (low nibble 0110), so that bit alone would not select the wide immediate
    // for it.
    if (takesWideImmediate(w.opcode)) {
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %s, %04Xh\n">(context.out, w.address, w.opcode, w.operand,
                                                                    w.third, w.fourth, mnemonic,
                                                                    context.names[w.operand], w.extension());
    } else {
        // The fourth byte shows only in the byte columns here; the immediate is the third byte
        // alone.
        formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %s, %02Xh\n">(context.out, w.address, w.opcode, w.operand,
                                                                    w.third, w.fourth, mnemonic,
                                                                    context.names[w.operand], w.third);
    }
}

void SfrMem(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %s, [%04Xh]\n">(context.out, w.address, w.opcode, w.operand, w.third,
                                                                  w.fourth, mnemonic, context.names[w.operand],
                                                                  w.extension());
}

// The operand byte still names the register, as in SfrMem, though it prints last.
void MemSfr(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t [%04Xh], %s\n">(context.out, w.address, w.opcode, w.operand, w.third,
                                                                  w.fourth, mnemonic, w.extension(),
                                                                  context.names[w.operand]);
}

// The fourth byte names the first operand; the operand byte names neither.
void SfrSfr(const FormContext& context, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const TwoWords w = readTwoWords(context, cursor);
    // With third byte 10h and fourth 20h, the line shows names[20h], then names[10h].
    formatLine<"%07Xh: %02X %02X %02X %02X \t%s\t %s, %s\n">(context.out, w.address, w.opcode, w.operand, w.third,
                                                             w.fourth, mnemonic, context.names[w.fourth],
                                                             context.names[w.third]);
}

}  // namespace nervakol
