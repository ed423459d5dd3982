#pragma once

#include <array>
#include <cstdint>

#include "common/padded_text.h"
#include "engine/forms.h"
#include "engine/listing.h"

namespace nervakol {

// What an entry adds to its form's facts: nothing, that the instruction
// calls (the call rows of the jump forms), or that it returns.
enum class Flow : std::uint8_t { AsTheForm, Calls, Returns };

// One entry of the opcode map: either a reference to the secondary table that
// resolves the low nibble, or a mnemonic and the form that decodes it: its
// printer, its facts, its length and its name, from formCatalogue.
struct OpcodeEntry {
    const OpcodeEntry* subtable = nullptr;
    PaddedText mnemonic{};
    FormHandler form = nullptr;
    FactsHandler facts = nullptr;
    std::uint8_t words = 0;
    FormId formId = FormId::Invalid;
    Flow flow = Flow::AsTheForm;
    bool ownFacts = false;  // the form's facts are not plainFacts

    consteval OpcodeEntry(const OpcodeEntry* secondary) : subtable(secondary) {}
    consteval OpcodeEntry(const char* text, FormId id, Flow how = Flow::AsTheForm)
        : mnemonic(text),
          form(formInfo(id).print),
          facts(formInfo(id).facts),
          words(formInfo(id).words),
          formId(id),
          flow(how),
          ownFacts(formInfo(id).ownFacts) {}

    // Whether the instruction's facts differ from a plain instruction's.
    constexpr bool transfers() const { return ownFacts || flow != Flow::AsTheForm; }
};

// The facts of the instruction at `index` that `entry` decodes.
inline InstructionFacts factsOf(const OpcodeEntry& entry, const CodeView& code, std::uint32_t index) {
    InstructionFacts facts = entry.facts(code, index);
    if (entry.flow == Flow::Calls) {
        facts.kind = InstructionKind::Call;
    } else if (entry.flow == Flow::Returns) {
        // Bare (operand byte FFh) or with the condition "always" (8h), it
        // returns; with any other condition it may go on.
        const unsigned operand = code.byteAt(index, 1);
        facts.kind =
            operand == 0xFFu || (operand >> 4) == 8u ? InstructionKind::Return : InstructionKind::ConditionalReturn;
    }
    return facts;
}

using OpcodeRow = std::array<OpcodeEntry, 16>;

// Indexed by the high nibble of the opcode byte.
extern const OpcodeRow primaryTable;

// The twelve secondary tables, for the high nibbles 0h-7h and Ch-Fh in that
// order, each indexed by the low nibble.
extern const std::array<OpcodeRow, 12> secondaryTables;

// The entry that prints each opcode byte: the two-level lookup done once,
// when compiling, so that the walk takes no data-dependent branch for it.
extern const std::array<const OpcodeEntry*, 256> resolvedOpcodes;

inline const OpcodeEntry& lookupOpcode(unsigned opcode) { return *resolvedOpcodes[opcode & 0xFFu]; }

// For the walks that need only where instructions start and where control
// goes: each opcode byte's length in words, with transfersStep added when its
// entry transfers(). One load per instruction instead of two.
inline constexpr unsigned transfersStep = 0x80;
extern const std::array<std::uint8_t, 256> opcodeSteps;

}  // namespace nervakol
