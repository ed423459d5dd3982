/*
 * Builds the per-region word views that the walk reads, from a memory map or a raw image, and
 * finds the region of a word index by binary search.
 */
#include "analysis/program_words.h"

#include <algorithm>

namespace nervakol {

ProgramWords programWords(const MemoryMap& map) {
    ProgramWords program;
    program.regions.reserve(map.regions.size());
    for (const Region& region : map.regions) {
        // A region at an odd offset starts inside a word, so its first byte is left out: offset 3
        // gives skip 1.
        const std::uint32_t skip = region.offset & 1u;
        program.regions.push_back(
            {{region.bytes + skip, region.size - skip}, region.firstWord(), region.offset, region.end()});
    }
    program.wordCount = map.wordCount();
    return program;
}

ProgramWords programWords(const ImageView& image) {
    ProgramWords program;
    if (image.byteCount != 0) {
        program.regions.push_back({image, 0, 0, image.byteCount});
    }
    program.wordCount = image.wordCount();
    return program;
}

const RegionWords* ProgramWords::regionOf(std::uint32_t index) const {
    // The candidate is the last region with firstWord <= index; an index in the gap after it still
    // gives null.
    const auto after = std::upper_bound(regions.begin(), regions.end(), index,
                                        [](std::uint32_t i, const RegionWords& r) { return i < r.firstWord; });
    if (after == regions.begin()) {
        return nullptr;
    }
    const RegionWords& region = *(after - 1);
    return index < region.endWord() ? &region : nullptr;
}

}  // namespace nervakol
