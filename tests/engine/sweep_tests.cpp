// Every first word, with a handful of extension words: one well-formed line
// each, consuming exactly the words its form defines. Linked against the
// checking engine build, every line is also compared with printf's output for
// the same format string.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/forms.h"
#include "engine/opcode_map.h"
#include "listing_helpers.h"

namespace nervakol::testing {
namespace {

std::string expectedPrefix(std::uint32_t address, const std::uint8_t* bytes, unsigned count) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "%07Xh: ", address);
    for (unsigned i = 0; i < count; ++i) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%02X ", bytes[i]);
    }
    return std::string(text, static_cast<std::size_t>(n)) + "\t";
}

// What each opcode prints is pinned by the every-opcode listing; here every
// operand byte and a spread of extension words must give one line that starts
// with the address and exactly the bytes consumed.
TEST(Sweep, EveryFirstWordListsOneWellFormedLine) {
    const std::uint16_t extensions[] = {0x0000, 0xFFFF, 0x8000, 0x7FFF, 0x1234, 0xEF10, 0x10EF};
    for (std::uint32_t first = 0; first < 0x10000; ++first) {
        for (std::uint16_t extension : extensions) {
            const std::vector<std::uint8_t> bytes = {
                static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                static_cast<std::uint8_t>(extension), static_cast<std::uint8_t>(extension >> 8)};
            const DecodedLine line = decode(bytes, 0x8000);
            ASSERT_TRUE(line.wordsConsumed == 1 || line.wordsConsumed == 2) << std::hex << first;
            const std::string prefix = expectedPrefix(0x8000, bytes.data(), 2 * line.wordsConsumed);
            ASSERT_EQ(line.text.compare(0, prefix.size(), prefix), 0) << line.text;
            ASSERT_EQ(line.text.find('\n'), line.text.size() - 1) << line.text;
        }
    }
}

// Over random images, the walk's lines follow each other by exactly the words
// each instruction consumed, and none shows a byte that is not in the image.
TEST(Sweep, RandomImagesListInstructionAfterInstruction) {
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> image(1 + random() % 600);
        for (std::uint8_t& b : image) {
            b = static_cast<std::uint8_t>(random());
        }
        const std::uint32_t base = random();
        const std::string text = list(image, {base, 0, 0xFFFFFFFFu});
        std::uint32_t index = 0;
        std::size_t pos = 0;
        const std::uint32_t wordCount = static_cast<std::uint32_t>(image.size() / 2);
        while (pos < text.size()) {
            const std::size_t end = text.find('\n', pos);
            ASSERT_NE(end, std::string::npos);
            const std::string line = text.substr(pos, end - pos + 1);
            ASSERT_LT(index, wordCount);
            const unsigned words = lookupOpcode(image[2 * index]).words;
            const bool cut = index + words > wordCount;
            const unsigned shown = cut ? static_cast<unsigned>(image.size() - 2 * index) : 2 * words;
            const std::string prefix = expectedPrefix(base + 2 * index, &image[2 * index], shown);
            ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
            ASSERT_EQ(cut, line.find(";cut off at end of image") != std::string::npos) << line;
            index += words;
            pos = end + 1;
        }
        // The walk stops only at the image's end.
        ASSERT_GE(index + 1, wordCount);
    }
}

}  // namespace
}  // namespace nervakol::testing
