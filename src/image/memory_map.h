#pragma once

// Every input as one memory map: the bytes the file holds, as regions placed
// at their distance from the image's origin, in address order. The origin is
// the address of a raw file's first byte, or a firmware file's lowest
// address; it is listed at the base, so absolute targets count from the base
// everywhere, and a region only says where bytes lie.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/firmware_text.h"

namespace nervakol {

// Bytes that lie together: `size` bytes from `offset` bytes past the origin.
struct Region {
    std::uint32_t offset = 0;
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;

    // One past the last byte, which may be 2^32 itself.
    std::uint64_t end() const { return std::uint64_t{offset} + size; }
    // The words that lie wholly inside the region, counted from the origin:
    // a byte at an odd distance from it starts no word.
    std::uint32_t firstWord() const { return static_cast<std::uint32_t>((std::uint64_t{offset} + 1) / 2); }
    std::uint32_t endWord() const { return static_cast<std::uint32_t>(end() / 2); }
};

struct MemoryMap {
    std::vector<Region> regions;  // in address order, neither touching nor overlapping
    std::uint32_t origin = 0;     // the address the file itself gives its first region
    std::uint64_t dataBytes = 0;  // what the header shows as the file's size
    std::optional<std::string> entryPoint;

    // Words from the origin to the end of the last region.
    std::uint32_t wordCount() const { return regions.empty() ? 0 : regions.back().endWord(); }
};

// A raw image: one region of all of `size` bytes (none when it is empty).
MemoryMap rawMemoryMap(const std::uint8_t* bytes, std::uint32_t size);

// The runs of a HEX or S-record file, which must outlive the map.
MemoryMap firmwareMemoryMap(const FirmwareImage& image);

}  // namespace nervakol
