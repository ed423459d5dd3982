#include "analysis/register_values.h"

namespace nervakol {
namespace {

constexpr std::uint16_t all = 0xFFFF;

std::uint16_t bit(int reg) { return static_cast<std::uint16_t>(1u << (reg & 15)); }
int high(std::uint8_t operand) { return operand >> 4; }
int low(std::uint8_t operand) { return operand & 15; }

// A register-file byte from F0h on is a general register.
std::uint16_t fileRegister(std::uint8_t index) { return index >= 0xF0 ? bit(index - 0xF0) : 0; }

// Condition codes of a branch taken when the compared value is above the
// limit: the fall-through holds indices 0 to limit (.A, .G), or 0 to
// limit - 1 (.AE, .GE).
std::optional<std::uint32_t> entriesBelow(unsigned condition, std::uint32_t limit) {
    switch (condition) {
        case 11:  // .A
        case 10:  // .G
            return limit + 1;
        case 15:  // .AE
        case 9:   // .GE
            return limit;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::uint16_t registersWritten(const InstructionBytes& at) {
    const std::uint8_t op = at.opcode;
    const std::uint8_t b = at.operand;
    const unsigned row = op >> 4;
    const unsigned column = op & 15;
    switch (row) {
        case 0x0:
        case 0x1:  // register forms: CMP and CMPB write nothing
            return column == 7 || column == 15 ? 0 : bit(high(b));
        case 0x2:
        case 0x3:  // a register-file byte and an immediate or memory
            return column == 7 || column == 15 ? 0 : fileRegister(b);
        case 0x4:  // memory is written
            return 0;
        case 0x5:  // two register-file bytes: either may be written
            return column == 7 || column == 15
                       ? 0
                       : static_cast<std::uint16_t>(fileRegister(b) | fileRegister(at.extension & 0xFF) |
                                                    fileRegister(at.extension >> 8));
        case 0x6:  // shifts and rotations
            return bit(high(b));
        case 0x7:
            if (column <= 5) {  // NEG, COM, SWAP, PUSH, POP, CLR of a register-file byte
                return column == 3 ? 0 : fileRegister(b);
            }
            if (column == 6) {  // BTST
                return 0;
            }
            if (column == 7) {  // BMOV and its kin write a bit anywhere
                return all;
            }
            if (column >= 8 && column <= 13) {  // a pair and a register
                return static_cast<std::uint16_t>(bit(high(b)) | bit(high(b) + 1));
            }
            return bit(high(b));  // DADD, DSUB
        case 0x8:
        case 0x9:  // BCLR, BSET of a register-file bit
            return fileRegister(b);
        case 0xA:  // CALR: the callee may write any
            return all;
        case 0xB:  // BR
            return 0;
        case 0xC:
            switch (column & 7) {
                case 3:  // post-increment: both
                    return static_cast<std::uint16_t>(bit(high(b)) | bit(low(b)));
                case 4:  // a store through a pointer
                case 7:  // a store through an index
                    return 0;
                default:  // the first register: loaded, or its pointer decremented
                    return bit(high(b));
            }
        case 0xD:
            if (column == 2 || column == 10) {  // MOVB, MOV memory from a register-file byte
                return 0;
            }
            if (column == 3 || column == 11) {
                return static_cast<std::uint16_t>(fileRegister(b) | fileRegister(at.extension & 0xFF) |
                                                  fileRegister(at.extension >> 8));
            }
            if (column == 6 || column == 14) {  // MOVSE, MOVZE between registers
                return bit(high(b));
            }
            return fileRegister(b);
        case 0xE:
            if (column == 6 || column == 7 || column >= 12) {  // memory bits
                return 0;
            }
            if (column >= 8) {  // BBC, BBS, BBCS, BBSC of a register-file bit
                return fileRegister(at.extension & 0xFF);
            }
            return all;                                                        // calls and jumps
        default:                                                               // F0h-FFh
            if (column == 14 || column == 15 || column == 6 || column == 7) {  // STM, NOP, EI, DI
                return 0;
            }
            if (column == 12) {  // DBNZ
                return bit(high(b));
            }
            return all;
    }
}

void RegisterTrack::forget(std::uint16_t registers) {
    if (registers == 0) {
        return;  // nothing to forget, as for most instructions
    }
    for (int reg = 0; reg < 16; ++reg) {
        if ((registers & bit(reg)) != 0) {
            values_[reg].reset();
            if (bound_.reg == reg) {
                bound_ = {};
            }
            if (load_.reg == reg || load_.index == reg) {
                load_ = {};
            }
        }
    }
}

RegisterJump RegisterTrack::jumpThrough(const InstructionBytes& at) const {
    RegisterJump jump;
    jump.call = at.opcode == 0xE1;
    const int reg = low(at.operand);
    if (values_[reg]) {
        jump.kind = RegisterJump::Kind::Pointer;
        jump.value = *values_[reg];
        jump.loadedAt = valueAt_[reg];
        return jump;
    }
    if (load_.reg == reg) {
        if (bound_.reg == load_.index && bound_.doubled && bound_.entries != 0) {
            jump.kind = RegisterJump::Kind::Table;
            jump.value = load_.table;
            jump.entries = bound_.entries;
            jump.boundAt = bound_.at;
            jump.loadedAt = load_.at;
        } else {
            jump.unbounded = true;
            jump.loadedAt = load_.at;
        }
    }
    return jump;
}

void RegisterTrack::step(const InstructionBytes& at) {
    const std::uint8_t op = at.opcode;
    const std::uint8_t b = at.operand;
    const PendingCompare compare = compare_;
    compare_ = {};
    // CMP Rn, imm4 (1Fh, 17h) and CMP Rn, imm16 / CMPB Rn, imm8 through the register file (2Fh, 27h).
    if (op == 0x1F || op == 0x17) {
        compare_ = {high(b), static_cast<std::uint32_t>(low(b)), at.address};
        return;
    }
    if ((op == 0x2F || op == 0x27) && b >= 0xF0) {
        compare_ = {b - 0xF0, op == 0x2F ? at.extension : static_cast<std::uint32_t>(at.extension & 0xFF), at.address};
        return;
    }
    // A conditional branch right after the compare bounds the fall-through.
    if ((op >> 4) == 0xB) {
        if (compare.reg >= 0) {
            if (const auto entries = entriesBelow(op & 15, compare.limit)) {
                bound_ = {compare.reg, *entries, compare.at, false};
            }
        }
        return;
    }
    // The bounded index doubled: ADD Rn, Rn or SLL Rn, 01h.
    if (bound_.reg >= 0 && !bound_.doubled &&
        ((op == 0x08 && high(b) == bound_.reg && low(b) == bound_.reg) ||
         (op == 0x68 && high(b) == bound_.reg && low(b) == 1))) {
        bound_.doubled = true;
        values_[bound_.reg].reset();
        if (load_.reg == bound_.reg || load_.index == bound_.reg) {
            load_ = {};
        }
        return;
    }
    // MOV Rn, imm16 (D8h with a general register's byte).
    if (op == 0xD8 && b >= 0xF0) {
        forget(bit(b - 0xF0));
        values_[b - 0xF0] = at.extension;
        valueAt_[b - 0xF0] = at.address;
        return;
    }
    // MOV Rd, table(Ri): a word of a table.
    if (op == 0xCE) {
        const int dest = high(b);
        const int index = low(b);
        forget(bit(dest));
        if (dest != index) {
            load_ = {dest, index, at.extension, at.address};
        }
        return;
    }
    forget(registersWritten(at));
}

}  // namespace nervakol
