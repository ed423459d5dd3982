#include "assembly/instruction_syntax.h"

#include <stdexcept>

#include "engine/form_support.h"
#include "engine/opcode_map.h"

namespace nervakol {
namespace {

// Ties a name in braces to its kind and its place in the instruction, which is held as 32 bits
// with the opcode byte lowest: byte1 is bits 8 to 15, the second byte.
struct FieldName {
    std::string_view name;
    FieldKind kind;
    std::uint32_t bits;  // the bits it gives
    // Stands for the field in describePattern's text; it need not be unique, as several kinds
    // share "reg" or "target".
    std::string_view shown;
};

// clang-format off
constexpr std::array fieldNames = {
    FieldName{"hi", FieldKind::HighNibble, 0x0000F000u, "n"},
    FieldName{"lo", FieldKind::LowNibble, 0x00000F00u, "n"},
    FieldName{"op", FieldKind::OpcodeNibble, 0x0000000Fu, "n"},
    FieldName{"imm4", FieldKind::Nibble, 0x00000F00u, "NNh"},
    FieldName{"byte1", FieldKind::OperandByte, 0x0000FF00u, "NNh"},
    FieldName{"imm8", FieldKind::ThirdByte, 0x00FF0000u, "NNh"},
    FieldName{"imm16", FieldKind::Word, 0xFFFF0000u, "NNNNh"},
    FieldName{"disp16", FieldKind::SignedWord, 0xFFFF0000u, "+NNNNh"},
    FieldName{"disp8", FieldKind::SignedThird, 0x00FF0000u, "+NNh"},
    FieldName{"reg", FieldKind::RegisterFile, 0x0000FF00u, "reg"},
    FieldName{"reg3", FieldKind::RegisterFileThird, 0x00FF0000u, "reg"},
    FieldName{"reg4", FieldKind::RegisterFileFourth, 0xFF000000u, "reg"},
    FieldName{"abs", FieldKind::AbsoluteTarget, 0xFFFF0000u, "target"},
    FieldName{"rel8", FieldKind::Relative8, 0x0000FF00u, "target"},
    FieldName{"rel12", FieldKind::Relative12, 0x0000FF0Fu, "target"},
    FieldName{"bitrel", FieldKind::BitRelative, 0xFF000F00u, "target"},
    FieldName{"byterel", FieldKind::ByteRelative, 0xFF000000u, "target"},
};
// clang-format on

const FieldName& fieldNamed(std::string_view name) {
    for (const FieldName& field : fieldNames) {
        if (field.name == name) {
            return field;
        }
    }
    // Patterns are constants of this file, so only a misspelt name in one of them gets here, while
    // the list is being built.
    throw std::logic_error("an operand template names an unknown field");
}

// The search backwards from kind to name works because each kind has a single row in fieldNames.
const FieldName& fieldOf(FieldKind kind) {
    for (const FieldName& field : fieldNames) {
        if (field.kind == kind) {
            return field;
        }
    }
    throw std::logic_error("a field kind without a name");
}

// What each form prints after its mnemonic, as a template. A form with two
// texts has two readings; `choice` tells the reading for an opcode apart
// where the opcode alone decides (the others are told apart by their bytes).
struct Reading {
    std::string_view pattern;
    ConditionField condition = ConditionField::None;
    bool suffixRequired = false;
    // The reading applies when the instruction's bits under fixedMask equal fixedBits; with both
    // left at 0 it fits any operand.
    std::uint32_t fixedBits = 0;
    std::uint32_t fixedMask = 0;
};

std::vector<Reading> readingsOf(FormId form, unsigned opcode) {
    using enum FormId;
    switch (form) {
        case RegReg:
            return {{"R{hi}, R{lo}"}};
        case PairReg:
            return {{"RR{hi}, R{lo}"}};
        case PairPair:
            return {{"RR{hi}, RR{lo}"}};
        case RegImm:
            return {{"R{hi}, {imm4}"}};
        case RegInd:
            return {{"R{hi}, (R{lo})"}};
        case RegPostInc:
            return {{"R{hi}, (R{lo})+"}};
        case IndReg:
            return {{"(R{hi}), R{lo}"}};
        case PreDecReg:
            return {{"-(R{hi}), R{lo}"}};
        case Sfr:
            return {{"{reg}"}};
        case SfrBit:
            return {{"{reg}.{op}"}};
        case SfrImm:
            // Both widths share one form, so the opcode decides whether the immediate fills bytes
            // three and four or the third alone.
            return {{takesWideImmediate(opcode) ? "{reg}, {imm16}" : "{reg}, {imm8}"}};
        case SfrMem:
            return {{"{reg}, [{imm16}]"}};
        case MemSfr:
            return {{"[{imm16}], {reg}"}};
        case SfrSfr:
            return {{"{reg4}, {reg3}"}};
        case CondRegInd:
            return {{"(R{lo})", ConditionField::OperandHigh}};
        case CondAbs:
            return {{"{abs}", ConditionField::OperandHigh}};
        case SegAbs:
            return {{"{byte1}:{imm16}"}};
        case CondRel:
            return {{"{rel8}", ConditionField::OpcodeLow}};
        case Rel12:
            return {{"{rel12}"}};
        case RegTarget:
            return {{"R{hi}, {abs}"}};
        case Imm8:
            return {{"{byte1}"}};
        case Implied:
            // The bare reading must come first: it fits only when the second byte is bareOperand,
            // while the one after it has no mask and would take every operand.
            return {{"", ConditionField::None, false, bareOperand << 8, 0xFF00u},
                    {"", ConditionField::OperandHigh, true}};
        case IdxBit:
            return {{"{imm16}(R{lo}).{hi}"}};
        case SfrBitRel:
            return {{"{reg3}.{hi}, {bitrel}"}};
        case IdxBitRel:
            return {{"{disp8}(R{lo}).{hi}, {byterel}"}};
        case RegIdx:
            return {{"R{hi}, {disp16}(R{lo})"}};
        case IdxReg:
            return {{"{disp16}(R{hi}), R{lo}"}};
        case BitOp:
            return {{"{reg3}.{lo}, {reg4}.{hi}"}};
        case RegBitList:
            return {{listsRegisterFirst(opcode) ? "(R{hi}), RegBit:{imm16}" : "RegBit:{imm16}, (R{hi})"}};
        case Invalid:
            return {};
    }
    return {};
}

// Adds the bits of each field to `covered`, keeping what the caller put there. "R{hi}, {imm4}"
// becomes the literal "R", a field, the literal ", " and a field, and adds F000h and 0F00h.
std::vector<TemplatePiece> compile(std::string_view pattern, std::uint32_t& covered) {
    std::vector<TemplatePiece> pieces;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        if (open != at) {
            const std::size_t end = open == std::string_view::npos ? pattern.size() : open;
            // The kind is only a filler here, as isField is false. The literal is a view into the
            // pattern, which must therefore outlive the piece.
            pieces.push_back({false, FieldKind::Word, pattern.substr(at, end - at)});
            at = end;
            continue;
        }
        // Every opening brace needs its closing one, since the scan resumes just after it.
        const std::size_t close = pattern.find('}', open);
        const FieldName& field = fieldNamed(pattern.substr(open + 1, close - open - 1));
        pieces.push_back({true, field.kind, {}});
        covered |= field.bits;
        at = close + 1;
    }
    return pieces;
}

InstructionSyntax makeSyntax(unsigned opcode, const OpcodeEntry& entry, std::string_view mnemonic,
                             const Reading& reading) {
    InstructionSyntax syntax;
    syntax.opcode = static_cast<std::uint8_t>(opcode);
    syntax.words = entry.words;
    syntax.form = entry.formId;
    syntax.mnemonic = mnemonic;
    syntax.pattern = reading.pattern;
    syntax.condition = reading.condition;
    syntax.suffixRequired = reading.suffixRequired;
    syntax.fixedBits = reading.fixedBits;
    syntax.fixedMask = reading.fixedMask;
    // The opcode byte and the fixed bits are settled by the choice of syntax itself, so they count
    // as covered before any field is read.
    std::uint32_t covered = 0xFFu | reading.fixedMask;
    syntax.pieces = compile(reading.pattern, covered);
    // A condition is written in the mnemonic's suffix and not in the pattern, so compile cannot
    // see its bits. For CondAbs the sum is FFFFF0FFh: bits 8 to 11 stay out, as the text says
    // nothing of them.
    if (reading.condition == ConditionField::OperandHigh) {
        covered |= 0xF000u;
    } else if (reading.condition == ConditionField::OpcodeLow) {
        covered |= 0x000Fu;
    }
    syntax.coveredBits = covered;
    return syntax;
}

std::vector<InstructionSyntax> makeSyntaxes() {
    std::vector<InstructionSyntax> all;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const OpcodeEntry& entry = lookupOpcode(opcode);
        // A direct row serves sixteen opcode bytes whose low nibble is a
        // field: its first byte stands for the row.
        const bool direct = primaryTable[opcode >> 4].subtable == nullptr;
        // In a direct row only the byte with low nibble 0 goes on, so sixteen opcode bytes yield
        // one set of syntaxes; readingOf spreads it over the row again.
        if (entry.formId == FormId::Invalid || (direct && (opcode & 0xFu) != 0)) {
            continue;
        }
        if (entry.formId == FormId::BitOp) {
            // The flag logic operations print mnemonics of their own; the
            // bit move is what every other operand gives.
            for (unsigned m = 1; m < flagLogicMnemonics.size(); ++m) {
                // Fixes the fourth byte to pswIndex and the high nibble of the second to m, so m =
                // 1 gives 1000h in the low half. These go in ahead of the bit move, whose mask is
                // empty and would otherwise match first.
                all.push_back(makeSyntax(opcode, entry, flagLogicMnemonics[m].view(),
                                         {"BF, {reg3}.{lo}", ConditionField::None, false,
                                          m << 12 | std::uint32_t{pswIndex} << 24, 0xFF00F000u}));
            }
        }
        for (const Reading& reading : readingsOf(entry.formId, opcode)) {
            all.push_back(makeSyntax(opcode, entry, entry.mnemonic.view(), reading));
        }
    }
    return all;
}

}  // namespace

const std::vector<InstructionSyntax>& instructionSyntaxes() {
    static const std::vector<InstructionSyntax> all = makeSyntaxes();
    return all;
}

namespace {

// A mnemonic of up to eight characters as one number, for a look-up
// without hashing text: the assembler asks once for every line.
std::uint64_t packed(std::string_view mnemonic) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < mnemonic.size(); ++i) {
        // The first character lands in the lowest byte, so "JB" gives 424Ah. Callers must check
        // the length first, as a ninth character would shift by 64 bits.
        key |= std::uint64_t{static_cast<unsigned char>(mnemonic[i])} << (8 * i);
    }
    return key;
}

struct MnemonicSlot {
    std::uint64_t key = 0;  // 0: free
    std::vector<const InstructionSyntax*> syntaxes;
};

constexpr std::size_t mnemonicSlots = 256;  // a power of two, over twice the mnemonics

// Keeps the top eight bits of the product, which is just enough for 256 slots; a larger table
// would need a smaller shift as well.
std::size_t slotOf(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 56) & (mnemonicSlots - 1);
}

}  // namespace

const std::vector<const InstructionSyntax*>& syntaxesOf(std::string_view upperMnemonic) {
    static const auto table = [] {
        std::array<MnemonicSlot, mnemonicSlots> slots;
        for (const InstructionSyntax& syntax : instructionSyntaxes()) {
            if (syntax.mnemonic.size() > 8) {
                throw std::logic_error("a mnemonic longer than eight characters");
            }
            const std::uint64_t key = packed(syntax.mnemonic);
            std::size_t k = slotOf(key);
            // Two mnemonics may hash to the same slot, so the later one moves on to the next free
            // slot, wrapping from 255 to 0. The walk ends only because the table is never full.
            while (slots[k].key != 0 && slots[k].key != key) {
                k = (k + 1) & (mnemonicSlots - 1);
            }
            slots[k].key = key;
            // Pointers are added in list order, so readings with fixed bits stay ahead of the
            // general one of the same opcode and mnemonic.
            slots[k].syntaxes.push_back(&syntax);
        }
        return slots;
    }();
    static const std::vector<const InstructionSyntax*> none;
    // An empty name would pack to 0, the mark of a free slot, and a trailing NUL would pack to the
    // same key as the name without it. The text must already be in upper case, since keys are
    // compared exactly.
    if (upperMnemonic.empty() || upperMnemonic.size() > 8 || upperMnemonic.find('\0') != std::string_view::npos) {
        return none;
    }
    const std::uint64_t key = packed(upperMnemonic);
    // Nothing is ever removed from the table, so reaching a free slot proves the mnemonic is
    // absent.
    for (std::size_t k = slotOf(key); table[k].key != 0; k = (k + 1) & (mnemonicSlots - 1)) {
        if (table[k].key == key) {
            return table[k].syntaxes;
        }
    }
    return none;
}

namespace {

// The readings of each opcode byte, the first of a direct row's serving its
// sixteen bytes.
const std::vector<const InstructionSyntax*>& readingsOfOpcode(unsigned opcode) {
    static const auto byOpcode = [] {
        std::array<std::vector<const InstructionSyntax*>, 256> table;
        for (const InstructionSyntax& syntax : instructionSyntaxes()) {
            const bool direct = primaryTable[syntax.opcode >> 4].subtable == nullptr;
            for (unsigned low = 0; low < (direct ? 16u : 1u); ++low) {
                table[syntax.opcode | low].push_back(&syntax);
            }
        }
        return table;
    }();
    return byOpcode[opcode];
}

}  // namespace

const InstructionSyntax* readingOf(std::uint32_t bits) {
    for (const InstructionSyntax* syntax : readingsOfOpcode(bits & 0xFFu)) {
        if ((bits & syntax->fixedMask) == syntax->fixedBits) {
            return syntax;
        }
    }
    return nullptr;
}

const InstructionSyntax* readingOfFirstWord(std::uint16_t word, bool& chosenByExtension) {
    chosenByExtension = false;
    for (const InstructionSyntax* syntax : readingsOfOpcode(word & 0xFFu)) {
        if ((word & syntax->fixedMask & 0xFFFFu) == (syntax->fixedBits & 0xFFFFu)) {
            // The first reading the first word allows: it stands unless bits
            // of the extension word may still rule it out.
            chosenByExtension = (syntax->fixedMask >> 16) != 0;
            return chosenByExtension ? nullptr : syntax;
        }
    }
    return nullptr;
}

// Puts each field's shown form between the literals, so "R{hi}, {imm4}" reads "Rn, NNh".
std::string describePattern(const InstructionSyntax& syntax) {
    std::string text;
    for (const TemplatePiece& piece : syntax.pieces) {
        text += piece.isField ? fieldOf(piece.field).shown : piece.literal;
    }
    if (syntax.condition != ConditionField::None) {
        // An optional condition adds nothing to the text; only a reading that cannot do without
        // its suffix is marked.
        text.insert(0, syntax.suffixRequired ? "(with a condition) " : "");
    }
    // Empty text comes from the bare reading of an Implied form; its other reading already holds
    // the condition note.
    return text.empty() ? std::string("no operands") : text;
}

}  // namespace nervakol
