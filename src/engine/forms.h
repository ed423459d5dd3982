#pragma once

#include <array>
#include <cstdint>

#include "engine/form_support.h"
#include "engine/listing.h"

namespace nervakol {

// Each form is a printer (the form's name) and, where it transfers control, a
// facts function beside it in the same source (the name with "Facts").

// Register operand forms (register_forms.cpp).
void RegReg(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void PairReg(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void PairPair(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegImm(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegInd(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegPostInc(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void IndReg(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void PreDecReg(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);

// Register-file operand forms (sfr_forms.cpp).
void Sfr(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrBit(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrImm(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrMem(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void MemSfr(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrSfr(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);

// Control-transfer forms (control_forms.cpp).
void CondRegInd(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void CondAbs(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SegAbs(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void CondRel(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void Rel12(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegTarget(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void Imm8(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void Implied(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
InstructionFacts CondRegIndFacts(const CodeView&, std::uint32_t index);
InstructionFacts CondAbsFacts(const CodeView&, std::uint32_t index);
InstructionFacts SegAbsFacts(const CodeView&, std::uint32_t index);
InstructionFacts CondRelFacts(const CodeView&, std::uint32_t index);
InstructionFacts Rel12Facts(const CodeView&, std::uint32_t index);
InstructionFacts RegTargetFacts(const CodeView&, std::uint32_t index);

// Bit and indexed operand forms (bit_index_forms.cpp).
void IdxBit(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrBitRel(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void IdxBitRel(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegIdx(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void IdxReg(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void BitOp(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegBitList(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
InstructionFacts SfrBitRelFacts(const CodeView&, std::uint32_t index);
InstructionFacts IdxBitRelFacts(const CodeView&, std::uint32_t index);

// What BitOp prints instead of the map's mnemonic for a high field of 1-3
// with PSW as the second register (a bit-flag logic operation on BF).
inline constexpr std::array<PaddedText, 4> flagLogicMnemonics = {"", "BAND", "BOR", "BXOR"};

// Reserved opcodes (control_forms.cpp).
void Invalid(const FormContext&, std::uint32_t& cursor, const PaddedText& mnemonic);
InstructionFacts InvalidFacts(const CodeView&, std::uint32_t index);

// The forms by name, in the order of formCatalogue. The opcode map names forms
// by these values so that its consistency checks compare enumerators, which
// every compiler evaluates at compile time, rather than function addresses.
// clang-format off
enum class FormId : std::uint8_t {
    RegReg, PairReg, PairPair, RegImm, RegInd, RegPostInc, IndReg, PreDecReg,
    Sfr, SfrBit, SfrImm, SfrMem, MemSfr, SfrSfr,
    CondRegInd, CondAbs, SegAbs, CondRel, Rel12, RegTarget, Imm8, Implied,
    IdxBit, SfrBitRel, IdxBitRel, RegIdx, IdxReg, BitOp, RegBitList,
    Invalid,
};
// clang-format on

struct FormInfo {
    FormId id;
    FormHandler print;
    FactsHandler facts;
    std::uint8_t words;  // instruction word included
    // Whether `facts` is a form's own rather than plainFacts: said here, so
    // that compile-time checks compare a flag, not function addresses (which
    // GCC does not take as constant in a sanitized build).
    bool ownFacts;
};

// Every operand form: its printer, its facts and the number of words it
// consumes, indexed by FormId.
// clang-format off
inline constexpr std::array formCatalogue = {
    FormInfo{FormId::RegReg, RegReg, plainFacts, 1, false},
    FormInfo{FormId::PairReg, PairReg, plainFacts, 1, false},
    FormInfo{FormId::PairPair, PairPair, plainFacts, 1, false},
    FormInfo{FormId::RegImm, RegImm, plainFacts, 1, false},
    FormInfo{FormId::RegInd, RegInd, plainFacts, 1, false},
    FormInfo{FormId::RegPostInc, RegPostInc, plainFacts, 1, false},
    FormInfo{FormId::IndReg, IndReg, plainFacts, 1, false},
    FormInfo{FormId::PreDecReg, PreDecReg, plainFacts, 1, false},
    FormInfo{FormId::Sfr, Sfr, plainFacts, 1, false},
    FormInfo{FormId::SfrBit, SfrBit, plainFacts, 1, false},
    FormInfo{FormId::SfrImm, SfrImm, plainFacts, 2, false},
    FormInfo{FormId::SfrMem, SfrMem, plainFacts, 2, false},
    FormInfo{FormId::MemSfr, MemSfr, plainFacts, 2, false},
    FormInfo{FormId::SfrSfr, SfrSfr, plainFacts, 2, false},
    FormInfo{FormId::CondRegInd, CondRegInd, CondRegIndFacts, 1, true},
    FormInfo{FormId::CondAbs, CondAbs, CondAbsFacts, 2, true},
    FormInfo{FormId::SegAbs, SegAbs, SegAbsFacts, 2, true},
    FormInfo{FormId::CondRel, CondRel, CondRelFacts, 1, true},
    FormInfo{FormId::Rel12, Rel12, Rel12Facts, 1, true},
    FormInfo{FormId::RegTarget, RegTarget, RegTargetFacts, 2, true},
    FormInfo{FormId::Imm8, Imm8, plainFacts, 1, false},
    FormInfo{FormId::Implied, Implied, plainFacts, 1, false},
    FormInfo{FormId::IdxBit, IdxBit, plainFacts, 2, false},
    FormInfo{FormId::SfrBitRel, SfrBitRel, SfrBitRelFacts, 2, true},
    FormInfo{FormId::IdxBitRel, IdxBitRel, IdxBitRelFacts, 2, true},
    FormInfo{FormId::RegIdx, RegIdx, plainFacts, 2, false},
    FormInfo{FormId::IdxReg, IdxReg, plainFacts, 2, false},
    FormInfo{FormId::BitOp, BitOp, plainFacts, 2, false},
    FormInfo{FormId::RegBitList, RegBitList, plainFacts, 2, false},
    FormInfo{FormId::Invalid, Invalid, InvalidFacts, 1, true},
};
// clang-format on

consteval bool catalogueIsInFormIdOrder() {
    for (std::size_t i = 0; i < formCatalogue.size(); ++i) {
        if (static_cast<std::size_t>(formCatalogue[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(catalogueIsInFormIdOrder());

constexpr const FormInfo& formInfo(FormId id) { return formCatalogue[static_cast<std::size_t>(id)]; }

}  // namespace nervakol
