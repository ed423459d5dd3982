// The C++ library interface over the engine.

#include <algorithm>
#include <stdexcept>

#include "engine/decode.h"
#include "nervakol/nervakol.hpp"

namespace nervakol::api {
namespace {

Kind kindOf(InstructionKind kind) { return static_cast<Kind>(kind); }

static_assert(static_cast<int>(Kind::CutOff) == static_cast<int>(InstructionKind::CutOff));

Instruction fromDecoded(const ImageView& image, const WalkBounds& bounds, const nervakol::Instruction& decoded) {
    Instruction result;
    result.address = decoded.address;
    result.words = decoded.words;
    result.byteCount = decoded.byteCount;
    result.bytes = decoded.bytes;
    result.kind = kindOf(decoded.facts.kind);
    if (decoded.facts.hasTarget) {
        result.target = decoded.facts.target;
    }
    StringSink line;
    listInstructions(image, bounds, decoded.index, decoded.index + 1, line);
    result.text = line.text();
    if (!result.text.empty() && result.text.back() == '\n') {
        result.text.pop_back();
    }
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
    return fromDecoded(image, bounds, decodeInstruction(image, address, 0, image.wordCount(), imageBase - address));
}

Instruction decode(std::span<const std::uint8_t> bytes, std::uint32_t address) {
    return decode(bytes, address, address);
}

void walk(std::span<const std::uint8_t> bytes, std::uint32_t baseAddress, std::uint32_t startWord,
          std::uint32_t endWord, const std::function<bool(const Instruction&)>& visit) {
    const ImageView image = viewOf(bytes);
    const std::uint32_t end = std::min(endWord, image.wordCount());
    const WalkBounds bounds{baseAddress, image.wordCount()};
    for (std::uint32_t cursor = startWord; cursor < end;) {
        const nervakol::Instruction decoded = decodeInstruction(image, baseAddress, cursor);
        if (!visit(fromDecoded(image, bounds, decoded))) {
            return;
        }
        if (decoded.facts.kind == InstructionKind::CutOff) {
            return;
        }
        cursor += decoded.words;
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
