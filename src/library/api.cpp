// The C++ library interface over the engine.

#include <algorithm>
#include <stdexcept>

#include "engine/decode.h"
#include "nervakol/nervakol.hpp"

namespace nervakol::api {
namespace {

Kind kindOf(InstructionKind kind) { return static_cast<Kind>(kind); }

static_assert(static_cast<int>(Kind::CutOff) == static_cast<int>(InstructionKind::CutOff));

Instruction fromRecord(const LineRecord& record) {
    const nervakol::Instruction& decoded = record.instruction;
    Instruction result;
    result.address = decoded.address;
    result.words = decoded.words;
    result.byteCount = decoded.byteCount;
    result.bytes = decoded.bytes;
    result.kind = kindOf(decoded.facts.kind);
    if (decoded.facts.hasTarget) {
        result.target = decoded.facts.target;
    }
    result.text = record.text;
    result.mnemonic = record.mnemonic();
    result.operands = record.operands();
    return result;
}

ImageView viewOf(std::span<const std::uint8_t> bytes) {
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
    const WalkBounds bounds{address, image.wordCount(), sfrNames, imageBase - address};
    LineRecorder recorder;
    return fromRecord(recorder.record(image, bounds, 0));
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
    for (std::uint32_t cursor = startWord; cursor < end;) {
        const LineRecord& record = recorder.record(image, bounds, cursor);
        if (!visit(fromRecord(record))) {
            return;
        }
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
