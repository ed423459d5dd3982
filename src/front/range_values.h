#pragma once

#include "engine/listing.h"

namespace nervakol {

// Turns the entry address and byte length that a scan left in `startWord` and
// `endWord` into word indices relative to the current base. Shared by the
// switch -e and the interactive command e; shifts are logical, sums wrap.
inline void convertEntryRange(ListingRange& range) {
    const std::uint32_t offset = range.startWord - range.baseAddress;
    range.endWord = (offset + range.endWord) >> 1;
    range.startWord = offset >> 1;
}

}  // namespace nervakol
