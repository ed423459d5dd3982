#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/output_sink.h"
#include "engine/padded_text.h"

namespace nervakol {

// The loaded file: `byteCount` bytes seen as little-endian 16-bit words.
// Word i is bytes 2i (bits 7-0) and 2i + 1 (bits 15-8); an odd last byte
// belongs to no whole word.
struct ImageView {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t byteCount = 0;

    std::uint32_t wordCount() const { return byteCount >> 1; }
};

// The three range values: the address of file byte 0, the first word index to
// list and the exclusive end index. Arithmetic on them wraps at 2^32.
struct ListingRange {
    std::uint32_t baseAddress = 0;
    std::uint32_t startWord = 0;
    std::uint32_t endWord = 0;
};

// What an operand form reads besides the cursor: the image, the base address
// for printed addresses and targets, and the sink its line goes to.
struct Listing {
    const std::uint8_t* bytes;
    std::uint32_t baseAddress;
    OutputSink& out;

    // Byte k (0-3) of the instruction whose first word is `index`.
    std::uint8_t byteAt(std::uint32_t index, unsigned k) const { return bytes[std::size_t{index} * 2 + k]; }
    std::uint32_t address(std::uint32_t index) const { return baseAddress + 2u * index; }
};

// Every operand form: reads the instruction at `cursor`, advances `cursor` by
// the words it consumed (1 or 2, fixed per form) and prints one listing line.
// The walk calls a form only when every word it reads lies in the image.
using FormHandler = void (*)(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic);

// Lists the instructions of `range` in `imageWords` to `out`, one line each.
// Nothing past the image is read: the walk ends at the image's last whole word
// whatever `range.endWord` says, and a two-word instruction whose second word
// is missing prints a line marked as cut off and ends the walk.
void listRange(const ImageView& imageWords, const ListingRange& range, OutputSink& out);

}  // namespace nervakol
