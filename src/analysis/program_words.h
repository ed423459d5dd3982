#pragma once

// The memory map as the walk reads it: each region's whole words as an image
// of its own, placed by the index of its first word from the origin. Word
// indices here are always counted from the origin (the listing's base), so an
// index means the same word in every region and every view.

#include <cstdint>
#include <vector>

#include "engine/listing.h"
#include "image/memory_map.h"

namespace nervakol {

struct RegionWords {
    ImageView image;           // from the region's first whole word to its last byte
    std::uint32_t firstWord;   // the index of the image's word 0
    std::uint32_t byteOffset;  // the region's first byte, from the origin
    std::uint64_t byteEnd;     // one past its last byte

    std::uint32_t endWord() const { return firstWord + image.wordCount(); }
    // How the walk reads the region's word `local` (its index in `image`) at
    // `base`: addresses where the words lie, absolute targets from the base.
    WalkBounds bounds(std::uint32_t base, std::uint32_t localLimit, const RegisterNames& names) const {
        return {base + 2u * firstWord, localLimit, names, 0u - 2u * firstWord};
    }
};

struct ProgramWords {
    std::vector<RegionWords> regions;  // in address order
    std::uint32_t wordCount = 0;       // from the origin to the end of the last region

    // The region that holds word `index`, or null.
    const RegionWords* regionOf(std::uint32_t index) const;
};

ProgramWords programWords(const MemoryMap& map);

// A raw image as a program of one region at the origin.
ProgramWords programWords(const ImageView& image);

}  // namespace nervakol
