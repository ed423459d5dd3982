#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/listing.h"

namespace nervakol {

// Register operand forms (register_forms.cpp).
void RegReg(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void PairReg(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void PairPair(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegImm(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegInd(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegPostInc(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void IndReg(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void PreDecReg(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);

// Register-file operand forms (sfr_forms.cpp).
void Sfr(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrBit(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrImm(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrMem(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void MemSfr(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrSfr(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);

// Control-transfer forms (control_forms.cpp).
void CondRegInd(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void CondAbs(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SegAbs(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void CondRel(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void Rel12(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegTarget(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void Imm8(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void Implied(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);

// Bit and indexed operand forms (bit_index_forms.cpp).
void IdxBit(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void SfrBitRel(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void IdxBitRel(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegIdx(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void IdxReg(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void BitOp(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);
void RegBitList(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);

// Reserved opcodes (walk.cpp).
void Invalid(const Listing&, std::uint32_t& cursor, const PaddedText& mnemonic);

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
    FormHandler handler;
    std::string_view name;
    std::uint8_t words;  // instruction word included
};

// Every operand form with the number of words it consumes, indexed by FormId.
// clang-format off
inline constexpr std::array<FormInfo, 30> formCatalogue = {{
    {FormId::RegReg, RegReg, "RegReg", 1},
    {FormId::PairReg, PairReg, "PairReg", 1},
    {FormId::PairPair, PairPair, "PairPair", 1},
    {FormId::RegImm, RegImm, "RegImm", 1},
    {FormId::RegInd, RegInd, "RegInd", 1},
    {FormId::RegPostInc, RegPostInc, "RegPostInc", 1},
    {FormId::IndReg, IndReg, "IndReg", 1},
    {FormId::PreDecReg, PreDecReg, "PreDecReg", 1},
    {FormId::Sfr, Sfr, "Sfr", 1},
    {FormId::SfrBit, SfrBit, "SfrBit", 1},
    {FormId::SfrImm, SfrImm, "SfrImm", 2},
    {FormId::SfrMem, SfrMem, "SfrMem", 2},
    {FormId::MemSfr, MemSfr, "MemSfr", 2},
    {FormId::SfrSfr, SfrSfr, "SfrSfr", 2},
    {FormId::CondRegInd, CondRegInd, "CondRegInd", 1},
    {FormId::CondAbs, CondAbs, "CondAbs", 2},
    {FormId::SegAbs, SegAbs, "SegAbs", 2},
    {FormId::CondRel, CondRel, "CondRel", 1},
    {FormId::Rel12, Rel12, "Rel12", 1},
    {FormId::RegTarget, RegTarget, "RegTarget", 2},
    {FormId::Imm8, Imm8, "Imm8", 1},
    {FormId::Implied, Implied, "Implied", 1},
    {FormId::IdxBit, IdxBit, "IdxBit", 2},
    {FormId::SfrBitRel, SfrBitRel, "SfrBitRel", 2},
    {FormId::IdxBitRel, IdxBitRel, "IdxBitRel", 2},
    {FormId::RegIdx, RegIdx, "RegIdx", 2},
    {FormId::IdxReg, IdxReg, "IdxReg", 2},
    {FormId::BitOp, BitOp, "BitOp", 2},
    {FormId::RegBitList, RegBitList, "RegBitList", 2},
    {FormId::Invalid, Invalid, "Invalid", 1},
}};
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
