#pragma once

// How each operand form reads as source text: the template of its operands
// and where each field of the template goes in the instruction's bytes. The
// assembler matches and encodes by these templates, and names them in its
// messages; the round-trip tests hold them against the forms' own printers.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/forms.h"

namespace nervakol {

// One field of an operand template. The instruction's bytes are seen as one
// 32-bit value: the opcode byte in bits 7-0, the operand byte in 15-8, the
// extension word in 31-16.
enum class FieldKind : std::uint8_t {
    HighNibble,          // decimal 0-15: the operand byte's bits 7-4 (a register or bit number)
    LowNibble,           // decimal 0-15: the operand byte's bits 3-0
    OpcodeNibble,        // decimal 0-15: the opcode byte's bits 3-0 (SfrBit's bit number)
    Nibble,              // a number 0-Fh: the operand byte's bits 3-0
    OperandByte,         // a number 0-FFh: the operand byte
    ThirdByte,           // a number 0-FFh: the third byte
    Word,                // a number 0-FFFFh: the extension word
    SignedWord,          // +N or -N, -8000h to +7FFFh: the extension word
    SignedThird,         // +N or -N, -80h to +7Fh: the third byte
    RegisterFile,        // a register-file location by name: the operand byte
    RegisterFileThird,   // the same in the third byte
    RegisterFileFourth,  // the same in the fourth byte
    AbsoluteTarget,      // the extension word is the target less BASE
    Relative8,           // the operand byte counts words from the next word
    Relative12,          // 12 bits of words from the next word: opcode bits 3-0 and the operand byte
    BitRelative,         // 12 bits of words from address + 4: operand bits 3-0 and the fourth byte
    ByteRelative,        // the fourth byte counts bytes from address + 4
};

// Where a conditional form keeps its condition code.
enum class ConditionField : std::uint8_t { None, OperandHigh, OpcodeLow };

struct TemplatePiece {
    bool isField = false;
    FieldKind field = FieldKind::Word;
    std::string_view literal;  // for a literal piece
};

// One way an opcode's instruction reads.
struct InstructionSyntax {
    std::uint8_t opcode = 0;
    std::uint8_t words = 1;
    FormId form = FormId::Invalid;
    std::string_view mnemonic;  // as written, before any condition suffix
    std::string_view pattern;   // the operand template, e.g. "R{hi}, R{lo}"
    std::vector<TemplatePiece> pieces;
    ConditionField condition = ConditionField::None;
    bool suffixRequired = false;    // Implied with a condition (the bare one has operand FFh)
    std::uint32_t fixedBits = 0;    // bits the reading sets beyond the opcode byte
    std::uint32_t fixedMask = 0;    // which bits those are
    std::uint32_t coveredBits = 0;  // every bit the reading's text gives
};

// Every reading of every opcode byte that prints as an instruction, with its
// mnemonic, in opcode order; made once from the opcode map and the forms.
const std::vector<InstructionSyntax>& instructionSyntaxes();

// The readings of one mnemonic (upper case), in opcode order; empty when
// no opcode prints it.
const std::vector<const InstructionSyntax*>& syntaxesOf(std::string_view upperMnemonic);

// The reading the listing prints the instruction `bits` (opcode byte in
// bits 7-0, as above) by, or null for a reserved opcode: of the opcode's
// readings, the first whose fixed bits the instruction has.
const InstructionSyntax* readingOf(std::uint32_t bits);

// The reading of every instruction whose first word is `word` when its
// extension word does not choose among the readings, else null with
// `chosenByExtension` set (null alone: a reserved opcode).
const InstructionSyntax* readingOfFirstWord(std::uint16_t word, bool& chosenByExtension);

// The template as a message shows it: "Rn, NNh".
std::string describePattern(const InstructionSyntax& syntax);

// The bits of an instruction of `words` words that no field of `syntax`
// gives: they read back as 0.
inline std::uint32_t ignoredBits(const InstructionSyntax& syntax) {
    const std::uint32_t all = syntax.words == 2 ? 0xFFFFFFFFu : 0xFFFFu;
    return all & ~syntax.coveredBits;
}

}  // namespace nervakol
