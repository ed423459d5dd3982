// The C++ library interface over the engine.

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/decode.h"
#include "nervakol/nervakol.hpp"

namespace nervakol::api {
namespace {

// Turns what the engine decodes into the library's own Instruction values, one at a time or along
// a walk, and also hands back listing text. Both fill overloads set the same fields of an
// Instruction the caller holds: one reads a LineRecord, the other a line already written into a
// char buffer. The walk tries the buffer route first and falls back to a LineRecorder for the
// lines that route declines. Byte spans go through viewOf, which checks the length before
// narrowing it to 32 bits.
Kind kindOf(InstructionKind kind) { return static_cast<Kind>(kind); }

// kindOf casts by number, so the build stops here if either of these two values differs between
// the enums.
static_assert(static_cast<int>(Kind::CutOff) == static_cast<int>(InstructionKind::CutOff));
static_assert(static_cast<int>(Kind::ConditionalReturn) == static_cast<int>(InstructionKind::ConditionalReturn));

// Fills `result` from the record; its strings keep their room from line to line.
void fill(const LineRecord& record, Instruction& result) {
    const nervakol::Instruction& decoded = record.instruction;
    result.address = decoded.address;
    result.words = decoded.words;
    result.byteCount = decoded.byteCount;
    result.bytes = decoded.bytes;
    result.kind = kindOf(decoded.facts.kind);
    // The walk reuses one Instruction, so a branch's target would otherwise stay on the next line
    // that has none.
    result.target.reset();
    if (decoded.facts.hasTarget) {
        result.target = decoded.facts.target;
    }
    result.text.assign(record.text);
    result.mnemonic.assign(record.mnemonic());
    result.operands.assign(record.operands());
}

// The same from a straight line written at `text` (see
// LineRecorder::writeStraightLine).
void fill(const char* text, const LineRecorder::StraightLine& line, Instruction& result) {
    const ShapedLine& parts = line.parts;
    result.address = line.address;
    result.words = static_cast<std::uint8_t>(line.length);
    result.byteCount = static_cast<std::uint8_t>(2 * line.length);
    // Four bytes are copied whatever the length; byteCount, 2 for a one-word line, says how many
    // count.
    std::memcpy(result.bytes.data(), &line.words, 4);
    result.kind = kindOf(line.facts.kind);
    result.target.reset();
    if (line.facts.hasTarget) {
        result.target = line.facts.target;
    }
    result.text.assign(text, parts.end);
    result.mnemonic.assign(text + parts.mnemonic, parts.mnemonicLength);
    // Both are offsets from the start of the text: operands at 8 and an end at 14 give 6
    // characters.
    result.operands.assign(text + parts.operands, parts.operandsEnd - parts.operands);
}

ImageView viewOf(std::span<const std::uint8_t> bytes) {
    // Without this check a span of 2^32 + 2 bytes would narrow to a view of 2.
    if (bytes.size() > UINT32_MAX) {
        throw std::length_error("an image of 4 GiB or more");
    }
    return {bytes.data(), static_cast<std::uint32_t>(bytes.size())};
}

}  // namespace

Instruction decode(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint32_t imageBase) {
    if (bytes.size() < 2) {
        throw std::invalid_argument("an instruction needs at least two bytes");
    }
    const ImageView image = viewOf(bytes.first(std::min<std::size_t>(bytes.size(), 4)));
    // The instruction is word 0 of its own small image. The difference wraps modulo 2^32: address
    // 0x100 with image base 0 gives 0xFFFFFF00.
    const WalkBounds bounds{address, image.wordCount(), sfrNames, imageBase - address};
    LineRecorder recorder;
    Instruction result;
    fill(recorder.record(image, bounds, 0), result);
    return result;
}

Instruction decode(std::span<const std::uint8_t> bytes, std::uint32_t address) {
    return decode(bytes, address, address);
}

void walk(std::span<const std::uint8_t> bytes, std::uint32_t baseAddress, std::uint32_t startWord,
          std::uint32_t endWord, const std::function<bool(const Instruction&)>& visit) {
    const ImageView image = viewOf(bytes);
    const std::uint32_t end = std::min(endWord, image.wordCount());
    const WalkBounds bounds{baseAddress, image.wordCount()};
    LineRecorder recorder;
    // Overwritten for each line, so a visitor that keeps an instruction must copy it.
    Instruction instruction;
    char text[LineRecorder::bufferBytes];
    TemplatedLineWriter writer;
    for (std::uint32_t cursor = startWord; cursor < end;) {
        // Most lines straight from their templates; the rest through a record.
        LineRecorder::StraightLine line;
        if (LineRecorder::writeStraightLine(writer, text, image, bounds, cursor, line)) [[likely]] {
            fill(text, line, instruction);
            if (!visit(instruction)) {
                return;
            }
            cursor += line.length;
            continue;
        }
        const LineRecord& record = recorder.record(image, bounds, cursor);
        fill(record, instruction);
        if (!visit(instruction)) {
            return;
        }
        // The cut-off instruction has been visited by now; it is the last one.
        if (record.instruction.facts.kind == InstructionKind::CutOff) {
            return;
        }
        cursor = recorder.next();
    }
}

std::string listing(std::span<const std::uint8_t> bytes, std::uint32_t baseAddress, std::uint32_t startWord,
                    std::uint32_t endWord) {
    StringSink out;
    listRange(viewOf(bytes), {baseAddress, startWord, endWord}, out);
    return out.text();
}

std::string_view version() { return NERVAKOL_VERSION_TEXT; }

}  // namespace nervakol::api
