#pragma once

// The fields that operand forms decode, read once per instruction, and the
// small pieces of decoding that several forms share.

#include <cstdint>

#include "engine/listing.h"

namespace nervakol {

struct OneWord {
    std::uint32_t address;                           // of the instruction word
    unsigned opcode;                                 // bits 7-0
    unsigned operand;                                // bits 15-8
    unsigned high() const { return operand >> 4; }   // bits 15-12
    unsigned low() const { return operand & 0xFu; }  // bits 11-8
};

struct TwoWords : OneWord {
    unsigned third;   // extension word, bits 7-0
    unsigned fourth;  // extension word, bits 15-8
    std::uint32_t extension() const { return third | fourth << 8; }
};

inline OneWord oneWordAt(const CodeView& code, std::uint32_t i) {
    return {code.address(i), code.byteAt(i, 0), code.byteAt(i, 1)};
}

inline TwoWords twoWordsAt(const CodeView& code, std::uint32_t i) {
    return {oneWordAt(code, i), code.byteAt(i, 2), code.byteAt(i, 3)};
}

inline OneWord readOneWord(const CodeView& code, std::uint32_t& cursor) {
    const std::uint32_t i = cursor;
    cursor = i + 1;
    return oneWordAt(code, i);
}

inline TwoWords readTwoWords(const CodeView& code, std::uint32_t& cursor) {
    const std::uint32_t i = cursor;
    cursor = i + 2;
    return twoWordsAt(code, i);
}

// A signed field as the listing prints it: a sign and a magnitude.
struct SignMagnitude {
    char sign;  // '+' or '-'
    std::uint32_t magnitude;
};

// A relative target with the distance that its displacement comment shows.
struct RelativeTarget {
    std::uint32_t target;
    SignMagnitude distance;
};

// Byte distance `magnitude` forward or backward from `next`, wrapping at 2^32.
inline RelativeTarget relativeFrom(std::uint32_t next, bool backward, std::uint32_t magnitude) {
    return {backward ? next - magnitude : next + magnitude, {backward ? '-' : '+', magnitude}};
}

// Signed bytes and words as sign and magnitude.
inline SignMagnitude signed8(std::uint32_t byte) {
    return (byte & 0x80u) == 0 ? SignMagnitude{'+', byte} : SignMagnitude{'-', 0x100u - byte};
}

inline SignMagnitude signed16(std::uint32_t word) {
    return (word & 0x8000u) == 0 ? SignMagnitude{'+', word} : SignMagnitude{'-', 0x10000u - word};
}

// The bit tests' targets (SfrBitRel, IdxBitRel), counted from address + 4.
// SfrBitRel: a 12-bit signed word displacement, bit 11 of the instruction
// word the sign, bits 10-8 and the fourth byte the rest.
inline RelativeTarget sfrBitRelTarget(const TwoWords& w) {
    const std::uint32_t words = (w.operand & 0x7u) << 8 | w.fourth;
    const bool backward = (w.operand & 0x8u) != 0;
    return relativeFrom(w.address + 4, backward, backward ? 0x1000 - 2 * words : 2 * words);
}

// IdxBitRel: the fourth byte is a signed displacement counted in bytes (not
// doubled), so a target may be odd.
inline RelativeTarget idxBitRelTarget(const TwoWords& w) {
    const SignMagnitude displacement = signed8(w.fourth);
    return relativeFrom(w.address + 4, displacement.sign == '-', displacement.magnitude);
}

// Condition code 8 is "always": anything else may not be taken.
inline InstructionKind jumpKind(unsigned conditionCode) {
    return conditionCode == 8 ? InstructionKind::Jump : InstructionKind::ConditionalJump;
}

// The choices some forms make between two texts, shared by their printers
// and by the assembler that reads those texts back.
// SfrImm: bit 3 of the opcode byte selects the 16-bit immediate; BTST (76h) takes it too.
constexpr bool takesWideImmediate(unsigned opcode) { return (opcode & 0x08u) != 0 || opcode == 0x76u; }
// RegBitList: STM (FEh) lists the pointer register first, LDM the mask.
constexpr bool listsRegisterFirst(unsigned opcode) { return opcode == 0xFEu; }
// BitOp: a high field of 1-3 with PSW (EFh) as the second register is a bit-flag logic operation.
constexpr bool isFlagLogic(unsigned high, unsigned fourth) { return high >= 1 && high <= 3 && fourth == pswIndex; }
// Implied: an operand byte of FFh prints the bare mnemonic, any other a condition.
inline constexpr unsigned bareOperand = 0xFFu;

// The facts of the forms that neither branch nor call.
inline InstructionFacts plainFacts(const CodeView&, std::uint32_t) { return {}; }

}  // namespace nervakol
