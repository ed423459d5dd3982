#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/listing.h"
#include "engine/opcode_map.h"
#include "engine/output_sink.h"

namespace nervakol::testing {

struct DecodedLine {
    std::string text;
    std::uint32_t wordsConsumed;
};

// Decodes the instruction whose bytes are `bytes`, placed at word `index` of an
// image whose base is `baseAddress`, by calling the form the map selects.
inline DecodedLine decode(const std::vector<std::uint8_t>& bytes, std::uint32_t baseAddress = 0,
                          std::uint32_t index = 0) {
    std::vector<std::uint8_t> image(std::size_t{index} * 2, 0);
    image.insert(image.end(), bytes.begin(), bytes.end());
    StringSink out;
    const FormContext context{{image.data(), baseAddress}, sfrNames, out};
    const OpcodeEntry& entry = lookupOpcode(image[std::size_t{index} * 2]);
    std::uint32_t cursor = index;
    out.reserveLine();
    entry.form(context, cursor, entry.mnemonic);
    return {out.text(), cursor - index};
}

// Lists `range` of an image holding `bytes`.
inline std::string list(const std::vector<std::uint8_t>& bytes, const ListingRange& range) {
    StringSink out;
    listRange(ImageView{bytes.data(), static_cast<std::uint32_t>(bytes.size())}, range, out);
    return out.text();
}

}  // namespace nervakol::testing
