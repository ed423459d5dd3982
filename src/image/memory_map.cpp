/*
 * Builds the memory map of a raw buffer or of parsed runs, with regions that point into the
 * caller's bytes instead of copying them.
 */
#include "image/memory_map.h"

namespace nervakol {

MemoryMap rawMemoryMap(const std::uint8_t* bytes, std::uint32_t size) {
    MemoryMap map;
    if (size != 0) {
        map.regions.push_back({0, bytes, size});
    }
    map.dataBytes = size;
    return map;
}

MemoryMap firmwareMemoryMap(const FirmwareImage& image) {
    MemoryMap map;
    map.origin = image.lowest();
    map.dataBytes = image.dataBytes();
    map.entryPoint = image.startAddress;
    map.regions.reserve(image.runs.size());
    for (const Run& run : image.runs) {
        // Runs at 8000h and 8100h become offsets 0 and 100h.
        map.regions.push_back(
            {run.address - map.origin, run.bytes.data(), static_cast<std::uint32_t>(run.bytes.size())});
    }
    return map;
}

}  // namespace nervakol
