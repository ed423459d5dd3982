#pragma once

// The text of one-word instructions whose line does not depend on where they
// stand, rendered once by their own forms. The walk then lists such a word by
// printing its address and copying two pieces: the opcode's head (both bytes'
// columns and the mnemonic) and the text that follows the mnemonic for the
// operand byte. Every other instruction goes through its form as usual.

#include <array>
#include <cstdint>

namespace nervakol {

// What follows the mnemonic, in a fixed block whose last byte is the length.
struct OperandText {
    static constexpr std::size_t capacity = 31;
    char text[capacity + 1];
    std::uint8_t length() const { return static_cast<std::uint8_t>(text[capacity]); }
};

struct OpcodeText {
    // "OO .. \tMNEMONIC": the opcode's hex byte, room for the operand's, the
    // tab and the mnemonic; the operand's digits go at operandColumn.
    static constexpr std::size_t operandColumn = 3;
    char head[16];
    std::uint8_t headLength;
    // The 256 operand texts of this opcode, or null when its line is printed
    // by its form (two-word instructions and relative branches).
    const OperandText* operands;
};

// The table for every opcode byte, rendered on first use (it costs about a
// millisecond; safe to call from several threads).
const std::array<OpcodeText, 256>& wordTexts();

// Whether wordTexts() has been rendered already.
bool wordTextsReady();

}  // namespace nervakol
