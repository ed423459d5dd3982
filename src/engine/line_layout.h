#pragma once

// Where the parts of one listing line lie in its text: the mnemonic as
// printed (suffix included), the operands, each operand with its role, and
// the trailing comment. Filled by the formatter while it writes the line, from
// what the line's format string says about each of its pieces, so the text and
// its layout cannot disagree.

#include <array>
#include <cstdint>
#include <string_view>

namespace nervakol {

enum class OperandRole : std::uint8_t {
    Register,       // R5, RR2, (R3), -(R3), (R3)+
    RegisterName,   // a register-file location by name, with or without a bit: PSW, PSW.3
    Immediate,      // 05h, 1234h
    MemoryAddress,  // [1234h], RegBit:1234h
    Target,         // a resolved target address: 0008000h
    Displacement,   // an offset from a register: +08h(R1).3, -1234h(R2)
    SegmentOffset,  // a segment and offset as stored: 12h:3456h
    Flag,           // BF
};

struct TextSpan {
    std::uint16_t begin = 0;
    std::uint16_t length = 0;
    std::string_view of(std::string_view text) const { return text.substr(begin, length); }
};

struct OperandSpan {
    TextSpan text;
    OperandRole role = OperandRole::Register;
};

struct LineLayout {
    static constexpr std::size_t maxOperands = 4;
    TextSpan mnemonic;  // without the blanks that pad an empty condition
    TextSpan operands;  // all of them, as one text
    std::array<OperandSpan, maxOperands> operand{};
    std::uint8_t operandCount = 0;
    TextSpan comment;  // from its ';', or empty
};

}  // namespace nervakol
