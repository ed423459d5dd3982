#pragma once

// What the control flow reads of the general registers R0-R15 along one
// path: a 16-bit value an immediate puts into a register, a bound that a
// compare and a conditional branch set on one, an index doubled, and a
// register loaded from a table indexed by another. Anything that may write
// a register forgets what was known of it; a call forgets everything.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace nervakol {

// One instruction's bytes: the opcode byte, the operand byte and the
// extension word (0 for a one-word instruction).
struct InstructionBytes {
    std::uint8_t opcode;
    std::uint8_t operand;
    std::uint16_t extension;
    std::uint32_t address;
};

// A jump through a register whose value is known, or whose value came from a
// bounded table.
struct RegisterJump {
    enum class Kind { None, Pointer, Table } kind = Kind::None;
    bool call = false;
    std::uint16_t value = 0;     // Pointer: the offset from the base; Table: the table's
    std::uint32_t entries = 0;   // Table: its words
    std::uint32_t boundAt = 0;   // Table: the compare that bounds the index
    std::uint32_t loadedAt = 0;  // where the value was put into the register
    bool unbounded = false;      // a jump through a register loaded from a table without a bound
};

class RegisterTrack {
public:
    // Reads the next instruction on the path (a compare bounds an index only
    // when a conditional branch follows it at once).
    void step(const InstructionBytes& at);
    // What a CALL (Rn) or JMP (Rn) at `at` jumps through, before step().
    RegisterJump jumpThrough(const InstructionBytes& at) const;
    // Whether anything is known: a value, a bound or a table load.
    bool knowsSomething() const {
        return bound_.reg >= 0 || load_.reg >= 0 ||
               std::any_of(values_.begin(), values_.end(), [](const auto& value) { return value.has_value(); });
    }

private:
    void forget(std::uint16_t registers);

    std::array<std::optional<std::uint16_t>, 16> values_{};
    std::array<std::uint32_t, 16> valueAt_{};  // the MOV that put each value
    struct Bound {
        int reg = -1;
        std::uint32_t entries = 0;  // indices 0 to entries - 1 reach the table
        std::uint32_t at = 0;
        bool doubled = false;  // the index counts words, doubled to bytes
    } bound_;
    struct PendingCompare {
        int reg = -1;
        std::uint32_t limit = 0;
        std::uint32_t at = 0;
    } compare_;
    struct Load {
        int reg = -1;
        int index = -1;
        std::uint16_t table = 0;
        std::uint32_t at = 0;
    } load_;
};

// The general registers an instruction may write, a bit each (R0 bit 0);
// 0xFFFF for what is not understood.
std::uint16_t registersWritten(const InstructionBytes& at);

}  // namespace nervakol
