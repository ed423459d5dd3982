#pragma once

// Instructions as facts, apart from their text: what the labels, the JSON
// listing and the library see. The text listing walks the same way.

#include <array>
#include <cstdint>

#include "engine/forms.h"
#include "engine/listing.h"
#include "engine/opcode_map.h"

namespace nervakol {

struct Instruction {
    std::uint32_t index = 0;     // word index of the instruction word
    std::uint32_t address = 0;   // its address at the base
    std::uint8_t words = 0;      // words consumed; a cut-off instruction ends the walk after its one word
    std::uint8_t byteCount = 0;  // bytes its line shows: 2 or 4, or 2-3 when cut off
    std::array<std::uint8_t, 4> bytes{};
    FormId form = FormId::Invalid;
    const PaddedText* mnemonic = nullptr;  // the map's, before any suffix
    InstructionFacts facts;
};

// The instruction whose first word is `index` (below the image's word count).
Instruction decodeInstruction(const ImageView& image, std::uint32_t baseAddress, std::uint32_t index);
// The same where only the words below `limit` may be read (see WalkBounds),
// with absolute targets moved by `targetShift` (see CodeView).
Instruction decodeInstruction(const ImageView& image, std::uint32_t baseAddress, std::uint32_t index,
                              std::uint32_t limit, std::uint32_t targetShift = 0);

// Prints the listing line of the instruction at `index` (below the image's
// word count) exactly as the listing does, cut-off lines included.
void printInstruction(const ImageView& image, std::uint32_t baseAddress, std::uint32_t index, OutputSink& out);

// The walk of listInstructions for the views that need only where
// instructions start and where control goes: calls `start(index)` for every instruction and
// `transfer(index, facts)` for every one whose facts differ from a plain
// instruction's, without building an Instruction for each.
template <class Start, class Transfer>
std::uint32_t forEachTransfer(const ImageView& image, const WalkBounds& bounds, std::uint32_t from, std::uint32_t end,
                              Start&& start, Transfer&& transfer) {
    const CodeView code{image.bytes, bounds.baseAddress, bounds.targetShift};
    const std::uint32_t limit = bounds.limit;
    std::uint32_t cursor = from;
    while (cursor < end) {
        const OpcodeEntry& entry = lookupOpcode(code.byteAt(cursor, 0));
        start(cursor);
        if (cursor + entry.words > limit) {
            return limit;  // cut off: no facts beyond its kind
        }
        if (entry.facts != &plainFacts) {
            transfer(cursor, entry.facts(code, cursor));
        }
        cursor += entry.words;
    }
    return cursor;
}

}  // namespace nervakol
