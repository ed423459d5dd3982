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

struct FormInfo {
    FormHandler handler;
    std::string_view name;
    std::uint8_t words;  // instruction word included
};

// Every operand form with the number of words it consumes.
inline constexpr std::array<FormInfo, 30> formCatalogue = {{
    {RegReg, "RegReg", 1},         {PairReg, "PairReg", 1},     {PairPair, "PairPair", 1},
    {RegImm, "RegImm", 1},         {RegInd, "RegInd", 1},       {RegPostInc, "RegPostInc", 1},
    {IndReg, "IndReg", 1},         {PreDecReg, "PreDecReg", 1}, {Sfr, "Sfr", 1},
    {SfrBit, "SfrBit", 1},         {SfrImm, "SfrImm", 2},       {SfrMem, "SfrMem", 2},
    {MemSfr, "MemSfr", 2},         {SfrSfr, "SfrSfr", 2},       {CondRegInd, "CondRegInd", 1},
    {CondAbs, "CondAbs", 2},       {SegAbs, "SegAbs", 2},       {CondRel, "CondRel", 1},
    {Rel12, "Rel12", 1},           {RegTarget, "RegTarget", 2}, {Imm8, "Imm8", 1},
    {Implied, "Implied", 1},       {IdxBit, "IdxBit", 2},       {SfrBitRel, "SfrBitRel", 2},
    {IdxBitRel, "IdxBitRel", 2},   {RegIdx, "RegIdx", 2},       {IdxReg, "IdxReg", 2},
    {BitOp, "BitOp", 2},           {RegBitList, "RegBitList", 2}, {Invalid, "Invalid", 1},
}};

// The catalogue entry of `form`; a form missing from the catalogue does not compile.
consteval const FormInfo& formInfo(FormHandler form) {
    for (const FormInfo& info : formCatalogue) {
        if (info.handler == form) {
            return info;
        }
    }
    throw "form missing from formCatalogue";
}

}  // namespace nervakol
