#include "engine/opcode_map.h"

#include <string_view>

namespace nervakol {
namespace rows {

// Inside this namespace the form names in the rows are FormId enumerators.
using enum FormId;
constexpr Flow calls = Flow::Calls;
constexpr Flow returns = Flow::Returns;

// The rows 0h-5h share one sequence of operations; the row selects the form.
// clang-format off
template <FormId form>
consteval OpcodeRow arithmeticRow() {
    return {{
        {"ADDB", form}, {"ADCB", form}, {"SUBB", form}, {"SBCB", form},  // x0-x3
        {"ANDB", form}, {"ORB", form},  {"XORB", form}, {"CMPB", form},  // x4-x7
        {"ADD", form},  {"ADC", form},  {"SUB", form},  {"SBC", form},   // x8-xB
        {"AND", form},  {"OR", form},   {"XOR", form},  {"CMP", form},   // xC-xF
    }};
}
// clang-format on

// clang-format off
constexpr std::array<OpcodeRow, 12> secondary = {{
    arithmeticRow<RegReg>(),  // 0x
    arithmeticRow<RegImm>(),  // 1x
    arithmeticRow<SfrImm>(),  // 2x
    arithmeticRow<SfrMem>(),  // 3x
    arithmeticRow<MemSfr>(),  // 4x
    arithmeticRow<SfrSfr>(),  // 5x
    {{
        // 6x
        {"SLL", RegReg},   // 60
        {"SRL", RegReg},   // 61
        {"SRA", RegReg},   // 62
        {"ROR", RegReg},   // 63
        {"ROL", RegReg},   // 64
        {"???", Invalid},  // 65
        {"???", Invalid},  // 66
        {"???", Invalid},  // 67
        {"SLL", RegImm},   // 68
        {"SRL", RegImm},   // 69
        {"SRA", RegImm},   // 6A
        {"ROR", RegImm},   // 6B
        {"ROL", RegImm},   // 6C
        {"???", Invalid},  // 6D
        {"???", Invalid},  // 6E
        {"???", Invalid},  // 6F
    }},
    {{
        // 7x
        {"NEG", Sfr},         // 70
        {"COM", Sfr},         // 71
        {"SWAP", Sfr},        // 72
        {"PUSH", Sfr},        // 73
        {"POP", Sfr},         // 74
        {"CLR", Sfr},         // 75
        {"BTST", SfrImm},     // 76
        {"BMOV", BitOp},      // 77
        {"MULS", PairReg},    // 78
        {"MULU", PairReg},    // 79
        {"DIVS", PairReg},    // 7A
        {"DIVU", PairReg},    // 7B
        {"DIVLS", PairPair},  // 7C
        {"DIVLU", PairPair},  // 7D
        {"DADD", RegReg},     // 7E
        {"DSUB", RegReg},     // 7F
    }},
    {{
        // Cx
        {"MOVB", RegReg},      // C0
        {"MOVB", RegImm},      // C1
        {"MOVB", RegInd},      // C2
        {"MOVB", RegPostInc},  // C3
        {"MOVB", IndReg},      // C4
        {"MOVB", PreDecReg},   // C5
        {"MOVB", RegIdx},      // C6
        {"MOVB", IdxReg},      // C7
        {"MOV", RegReg},       // C8
        {"MOV", RegImm},       // C9
        {"MOV", RegInd},       // CA
        {"MOV", RegPostInc},   // CB
        {"MOV", IndReg},       // CC
        {"MOV", PreDecReg},    // CD
        {"MOV", RegIdx},       // CE
        {"MOV", IdxReg},       // CF
    }},
    {{
        // Dx
        {"MOVB", SfrImm},   // D0
        {"MOVB", SfrMem},   // D1
        {"MOVB", MemSfr},   // D2
        {"MOVB", SfrSfr},   // D3
        {"???", Invalid},   // D4
        {"???", Invalid},   // D5
        {"MOVSE", RegReg},  // D6
        {"MOVSE", SfrMem},  // D7
        {"MOV", SfrImm},    // D8
        {"MOV", SfrMem},    // D9
        {"MOV", MemSfr},    // DA
        {"MOV", SfrSfr},    // DB
        {"???", Invalid},   // DC
        {"???", Invalid},   // DD
        {"MOVZE", RegReg},  // DE
        {"MOVZE", SfrMem},  // DF
    }},
    {{
        // Ex
        {"CALL", CondAbs, calls},     // E0
        {"CALL", CondRegInd, calls},  // E1
        {"SCALL", SegAbs, calls},     // E2
        {"JMP", CondAbs},      // E3
        {"JMP", CondRegInd},   // E4
        {"SJMP", SegAbs},      // E5
        {"BCLR", IdxBit},      // E6
        {"BSET", IdxBit},      // E7
        {"BBC", SfrBitRel},    // E8
        {"BBS", SfrBitRel},    // E9
        {"BBCS", SfrBitRel},   // EA
        {"BBSC", SfrBitRel},   // EB
        {"BBC", IdxBitRel},    // EC
        {"BBS", IdxBitRel},    // ED
        {"BBCS", IdxBitRel},   // EE
        {"BBSC", IdxBitRel},   // EF
    }},
    {{
        // Fx
        {"STOP", Implied},     // F0
        {"HALT", Implied},     // F1
        {"LINK", Imm8},        // F2
        {"UNLINK", Implied},   // F3
        {"TRAPV", Implied},    // F4
        {"TRAP", Implied},     // F5
        {"EI", Implied},       // F6
        {"DI", Implied},       // F7
        {"RET", Implied, returns},   // F8
        {"SRET", Implied, returns},  // F9
        {"IRET", Implied, returns},  // FA
        {"RST", Implied},      // FB
        {"DBNZ", RegTarget},   // FC
        {"LDM", RegBitList},   // FD
        {"STM", RegBitList},   // FE
        {"NOP", Implied},      // FF
    }},
}};
// clang-format on

}  // namespace rows

constexpr std::array<OpcodeRow, 12> secondaryTables = rows::secondary;

// clang-format off
constexpr OpcodeRow primaryTable = {{
    {secondaryTables[0].data()},   // 0x
    {secondaryTables[1].data()},   // 1x
    {secondaryTables[2].data()},   // 2x
    {secondaryTables[3].data()},   // 3x
    {secondaryTables[4].data()},   // 4x
    {secondaryTables[5].data()},   // 5x
    {secondaryTables[6].data()},   // 6x
    {secondaryTables[7].data()},   // 7x
    {"BCLR", FormId::SfrBit},              // 8x: the low nibble is the bit number
    {"BSET", FormId::SfrBit},              // 9x: the low nibble is the bit number
    {"CALR", FormId::Rel12},               // Ax: the low nibble is the displacement's top
    {"BR", FormId::CondRel},               // Bx: the low nibble is the condition code
    {secondaryTables[8].data()},   // Cx
    {secondaryTables[9].data()},   // Dx
    {secondaryTables[10].data()},  // Ex
    {secondaryTables[11].data()},  // Fx
}};
// clang-format on

namespace {

consteval const OpcodeEntry& resolve(unsigned opcode) {
    const OpcodeEntry& primary = primaryTable[opcode >> 4];
    return primary.subtable != nullptr ? primary.subtable[opcode & 0xFu] : primary;
}

// Every primary entry either refers to a subtable or prints directly; every
// secondary entry prints; "???" goes with Invalid and nothing else does.
consteval bool mapIsComplete() {
    for (const OpcodeEntry& entry : primaryTable) {
        const bool indirect = entry.subtable != nullptr && entry.words == 0 && entry.mnemonic.length == 0;
        const bool direct = entry.subtable == nullptr && entry.words != 0 && entry.mnemonic.length != 0;
        if (indirect == direct) {
            return false;
        }
    }
    for (const OpcodeRow& row : secondaryTables) {
        for (const OpcodeEntry& entry : row) {
            if (entry.subtable != nullptr || entry.words == 0 || entry.mnemonic.length == 0) {
                return false;
            }
        }
    }
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const OpcodeEntry& entry = resolve(opcode);
        if ((entry.formId == FormId::Invalid) != (entry.mnemonic.view() == "???")) {
            return false;
        }
        // Only a form that transfers control can call, and only an
        // operand-less one can return.
        if (entry.flow == Flow::Calls && !entry.ownFacts) {
            return false;
        }
        if (entry.flow == Flow::Returns && entry.formId != FormId::Implied) {
            return false;
        }
    }
    return true;
}

consteval std::array<const OpcodeEntry*, 256> resolveAll() {
    std::array<const OpcodeEntry*, 256> entries{};
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        entries[opcode] = &resolve(opcode);
    }
    return entries;
}

static_assert(mapIsComplete(), "every opcode byte must resolve to a mnemonic and a form");

}  // namespace

constexpr std::array<const OpcodeEntry*, 256> resolvedOpcodes = resolveAll();

namespace {
consteval std::array<std::uint8_t, 256> stepsOfAll() {
    std::array<std::uint8_t, 256> steps{};
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const OpcodeEntry& entry = resolve(opcode);
        steps[opcode] = static_cast<std::uint8_t>(entry.words | (entry.transfers() ? transfersStep : 0u));
    }
    return steps;
}
}  // namespace

constexpr std::array<std::uint8_t, 256> opcodeSteps = stepsOfAll();

}  // namespace nervakol
