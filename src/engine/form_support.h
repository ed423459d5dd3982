#pragma once

// The fields that operand forms decode, read once per instruction.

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

inline OneWord readOneWord(const Listing& listing, std::uint32_t& cursor) {
    const std::uint32_t i = cursor;
    cursor = i + 1;
    return {listing.address(i), listing.byteAt(i, 0), listing.byteAt(i, 1)};
}

inline TwoWords readTwoWords(const Listing& listing, std::uint32_t& cursor) {
    const std::uint32_t i = cursor;
    cursor = i + 2;
    return {
        {listing.address(i), listing.byteAt(i, 0), listing.byteAt(i, 1)}, listing.byteAt(i, 2), listing.byteAt(i, 3)};
}

}  // namespace nervakol
