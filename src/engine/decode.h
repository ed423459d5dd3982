#pragma once

// Instructions as facts, apart from their text: what the labels, the JSON
// listing and the library see. The text listing walks the same way.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/forms.h"
#include "engine/line_layout.h"
#include "engine/line_templates.h"
#include "engine/listing.h"
#include "engine/opcode_map.h"
#include "engine/output_sink.h"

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

// One line of the listing as the views read it: the instruction's facts,
// its text, and where its mnemonic, operands and comment lie in the text.
struct LineRecord {
    Instruction instruction;
    std::string_view text;  // without the line feed
    LineLayout layout;

    std::string_view mnemonic() const { return layout.mnemonic.of(text); }
    std::string_view operands() const { return layout.operands.of(text); }
    std::string_view comment() const { return layout.comment.of(text); }
    // The operand that prints the resolved target, or null.
    const OperandSpan* targetOperand() const;
};

// Makes the records of lines one after another, reusing its buffer: a record
// lives until the next one is made.
class LineRecorder {
public:
    // The line of the instruction whose first word is `index`, read as
    // `bounds` says (see listInstructions); next() is the index after it.
    const LineRecord& record(const ImageView& image, const WalkBounds& bounds, std::uint32_t index);
    std::uint32_t next() const { return next_; }

    // The same without the operands one by one (layout.operandCount is 0):
    // the text, mnemonic, operands, comment and facts, which a line with the
    // built-in names takes straight from its template and shape
    // (line_templates.h) when the line and the next word lie in the image.
    const LineRecord& lineParts(const ImageView& image, const WalkBounds& bounds, std::uint32_t index);

    // A line that its template writes with its shape and facts (line_shape),
    // lineParts's own path: where its parts lie in the text, its facts,
    // its words as read (the second in the high half, when it has two).
    struct StraightLine {
        ShapedLine parts;
        InstructionFacts facts;
        std::uint32_t address;
        std::uint32_t words;
        unsigned length;  // 1 or 2 words
    };
    // Writes the line at `index` that way and returns true, when the names
    // are the built-in ones, the line and the next word lie below
    // bounds.limit and the first word's shape has its facts; else false,
    // and the line is record()'s to make.
    bool straightLine(const ImageView& image, const WalkBounds& bounds, std::uint32_t index, StraightLine& line) {
        return writeStraightLine(writer_, templated_, image, bounds, index, line);
    }
    // The same with the caller's writer, into `text`, which needs room for
    // OutputSink::lineLimit bytes. Defined here, so that a caller's loop has
    // it inline.
    // With Lone, a line written on its own: `writer` keeps nothing from it
    // for the next.
    template <bool Lone = false>
    static bool writeStraightLine(TemplatedLineWriter& writer, char* text, const ImageView& image,
                                  const WalkBounds& bounds, std::uint32_t index, StraightLine& line) {
        // Both words must lie in the image: a one-word line's template reads two.
        if (&bounds.names != &sfrNames || index + 1 >= bounds.limit) {
            return false;
        }
        std::uint32_t words;
        std::memcpy(&words, image.bytes + std::size_t{index} * 2, 4);
        const std::uint8_t* const shape = lineShapeTable + std::size_t{words & 0xFFFFu} * line_shape::size;
        if ((shape[line_shape::flags] & line_shape::factsFlag) == 0) {
            return false;
        }
        const char* const template_ = lineTemplateTable + std::size_t{words & 0xFFFFu} * line_template::size;
        const std::uint32_t address = bounds.baseAddress + 2 * index;
        const std::uint32_t targetBase = bounds.baseAddress + bounds.targetShift;
        line.address = address;
        line.length = opcodeWords[words & 0xFFu];
        line.words = line.length == 2 ? words : words & 0xFFFFu;
        line.facts = TemplatedLineWriter::shapedFacts(template_, shape, address, words >> 16, targetBase);
        if constexpr (Lone) {
            line.parts = TemplatedLineWriter::writeLoneShapedLine(text, template_, shape, address, words & 0xFFFFu,
                                                                  words >> 16, targetBase);
        } else {
            line.parts =
                writer.writeShapedLine(text, template_, shape, address, words & 0xFFFFu, words >> 16, targetBase);
        }
        // The templates and shapes of the words prefetchAhead and one more
        // ahead are on their way while the caller reads this line (see
        // listWholeByTemplates).
        if (index + line_template::prefetchWords < bounds.limit) {
            prefetchTemplateAndShape(image.bytes + std::size_t{index + line_template::prefetchAhead} * 2);
            prefetchTemplateAndShape(image.bytes + std::size_t{index + line_template::prefetchAhead + 1} * 2);
        }
        return true;
    }

    // A record's text starts a buffer of this many bytes: a reader may copy a
    // fixed run from any part of the text, up to a line's length past it.
    static constexpr std::size_t bufferBytes = OutputSink::lineLimit * 2;

private:
    PieceSink line_{bufferBytes};
    LineRecord record_;
    std::uint32_t next_ = 0;
    // The templated lines' text and the writer's state from line to line.
    char templated_[bufferBytes] = {};
    TemplatedLineWriter writer_;
};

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
        const std::uint8_t opcode = code.byteAt(cursor, 0);
        const unsigned step = opcodeSteps[opcode];
        const unsigned words = step & ~transfersStep;
        start(cursor);
        if (cursor + words > limit) {
            return limit;  // cut off: no facts beyond its kind
        }
        if ((step & transfersStep) != 0) {
            transfer(cursor, factsOf(lookupOpcode(opcode), code, cursor));
        }
        cursor += words;
    }
    return cursor;
}

// The same walk for a view that needs only where instructions start: calls
// `start(index)` for every instruction, and decodes nothing.
template <class Start>
std::uint32_t forEachLineStart(const ImageView& image, const WalkBounds& bounds, std::uint32_t from, std::uint32_t end,
                               Start&& start) {
    const std::uint32_t limit = bounds.limit;
    std::uint32_t cursor = from;
    while (cursor < end) {
        start(cursor);
        const unsigned words = opcodeSteps[image.bytes[std::size_t{cursor} * 2]] & ~transfersStep;
        if (cursor + words > limit) {
            return limit;  // cut off
        }
        cursor += words;
    }
    return cursor;
}

}  // namespace nervakol
