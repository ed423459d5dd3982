#pragma once

// Checks a listing against the image it came from: each line starts at the
// address the walk must be at, shows exactly the image's bytes of that
// instruction (fewer only when it is cut off at the image's end), and ends with
// one line feed. Aborts on the first line that breaks a rule.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/listing.h"
#include "engine/opcode_map.h"

namespace nervakol::fuzzing {

[[noreturn]] inline void fail(const char* what, std::string_view line) {
    std::fprintf(stderr, "listing check failed: %s\n  line: %.*s\n", what, static_cast<int>(line.size()), line.data());
    std::abort();
}

inline void checkListing(const ImageView& image, const ListingRange& range, std::string_view text) {
    const std::uint32_t wordCount = image.wordCount();
    const std::uint32_t end = range.endWord < wordCount ? range.endWord : wordCount;
    std::uint32_t cursor = range.startWord;
    while (cursor < end) {
        const std::size_t lineEnd = text.find('\n');
        if (lineEnd == std::string_view::npos) {
            fail("a listing line is missing", text);
        }
        const std::string_view line = text.substr(0, lineEnd + 1);
        text.remove_prefix(lineEnd + 1);
        if (line.size() > 120) {
            fail("line too long", line);
        }
        const unsigned words = lookupOpcode(image.bytes[std::size_t{cursor} * 2]).words;
        const bool cut = std::uint64_t{cursor} + words > wordCount;
        const std::size_t first = std::size_t{cursor} * 2;
        const std::size_t shown = cut ? image.byteCount - first : std::size_t{words} * 2;
        char prefix[64];
        int n = std::snprintf(prefix, sizeof prefix, "%07Xh: ", range.baseAddress + 2 * cursor);
        for (std::size_t i = 0; i < shown; ++i) {
            n +=
                std::snprintf(prefix + n, sizeof prefix - static_cast<std::size_t>(n), "%02X ", image.bytes[first + i]);
        }
        if (line.substr(0, static_cast<std::size_t>(n)) != std::string_view(prefix, static_cast<std::size_t>(n)) ||
            line[static_cast<std::size_t>(n)] != '\t') {
            fail("address or bytes differ from the image", line);
        }
        if (cut != (line.find(";cut off at end of image") != std::string_view::npos)) {
            fail("cut-off mark wrong", line);
        }
        if (cut) {
            break;
        }
        cursor += words;
    }
    if (!text.empty()) {
        fail("output after the last instruction of the range", text);
    }
}

}  // namespace nervakol::fuzzing
