#pragma once

// Addresses wrap modulo 2^32, and an image may run past FFFFFFFFh to 0: what
// orders two addresses, bounds an interval or finds a word is their offset
// from the base, never the raw address.

#include <cstdint>

namespace nervakol {

constexpr std::uint32_t offsetFrom(std::uint32_t base, std::uint32_t address) { return address - base; }
constexpr std::uint32_t addressAt(std::uint32_t base, std::uint32_t offset) { return base + offset; }

// Orders addresses by their offset from `base`.
struct ByOffsetFrom {
    std::uint32_t base;
    constexpr bool operator()(std::uint32_t a, std::uint32_t b) const {
        return offsetFrom(base, a) < offsetFrom(base, b);
    }
};

}  // namespace nervakol
