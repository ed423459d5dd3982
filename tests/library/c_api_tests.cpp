// The library interfaces: the C interface's answers to bad arguments (run
// under ASan in make test, so an over-read fails), and for every first word
// the public decode agrees with the listing line.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nervakol/nervakol.h"
#include "nervakol/nervakol.hpp"

namespace {

TEST(CInterface, BadArgumentsGiveAStatusNeverACrash) {
    nervakol_instruction out;
    const std::uint8_t nop[2] = {0xFF, 0xFF};
    EXPECT_EQ(nervakol_decode(nullptr, 2, 0, 0, &out), NERVAKOL_ERROR_NULL);
    EXPECT_EQ(nervakol_decode(nop, 2, 0, 0, nullptr), NERVAKOL_ERROR_NULL);
    EXPECT_EQ(nervakol_decode(nop, 0, 0, 0, &out), NERVAKOL_ERROR_SHORT);
    EXPECT_EQ(nervakol_decode(nop, 1, 0, 0, &out), NERVAKOL_ERROR_SHORT);
    // Exactly as long as the instruction: allocations of their own, so that
    // reading one byte more is caught.
    const auto twoWordOpcode = std::make_unique<std::uint8_t[]>(3);
    twoWordOpcode[0] = 0xD8;
    twoWordOpcode[1] = 0x05;
    twoWordOpcode[2] = 0x34;
    EXPECT_EQ(nervakol_decode(twoWordOpcode.get(), 2, 0, 0, &out), NERVAKOL_ERROR_SHORT);
    EXPECT_EQ(nervakol_decode(twoWordOpcode.get(), 3, 0, 0, &out), NERVAKOL_ERROR_SHORT);
    const auto oneWord = std::make_unique<std::uint8_t[]>(2);
    oneWord[0] = 0x00;
    oneWord[1] = 0x12;
    ASSERT_EQ(nervakol_decode(oneWord.get(), 2, 0x8000, 0x8000, &out), NERVAKOL_OK);
    EXPECT_STREQ(out.text, "0008000h: 00 12 \tADDB\t R1, R2");

    nervakol_image* image = nullptr;
    EXPECT_EQ(nervakol_image_create(nullptr, 4, 0, &image), NERVAKOL_ERROR_NULL);
    EXPECT_EQ(nervakol_image_create(nop, 2, 0, nullptr), NERVAKOL_ERROR_NULL);
    ASSERT_EQ(nervakol_image_create(nullptr, 0, 0, &image), NERVAKOL_OK);  // an empty image is an image
    char* text = nullptr;
    std::size_t length = 99;
    ASSERT_EQ(nervakol_listing(image, 0, 100, &text, &length), NERVAKOL_OK);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0u);
    nervakol_free(text);
    EXPECT_EQ(nervakol_listing(nullptr, 0, 1, &text, &length), NERVAKOL_ERROR_NULL);
    EXPECT_EQ(nervakol_listing(image, 0, 1, nullptr, &length), NERVAKOL_ERROR_NULL);
    EXPECT_EQ(nervakol_walk(image, 0, 1, nullptr, nullptr), NERVAKOL_ERROR_NULL);
    EXPECT_EQ(nervakol_walk(
                  nullptr, 0, 1, [](const nervakol_instruction*, void*) { return 0; }, nullptr),
              NERVAKOL_ERROR_NULL);
    nervakol_image_destroy(image);
    nervakol_image_destroy(nullptr);
    EXPECT_STREQ(nervakol_status_text(NERVAKOL_ERROR_SHORT), "fewer bytes than the instruction needs");
    EXPECT_STREQ(nervakol_version(), "0.03Beta");
}

TEST(CInterface, AWalkStopsWhenTheVisitorSaysSoAndAtACutOffInstruction) {
    // NOP, NOP, then a MOV whose extension word is missing; the odd last byte
    // is shown on its line.
    const std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xD8, 0x05, 0x34};
    nervakol_image* image = nullptr;
    ASSERT_EQ(nervakol_image_create(bytes.data(), bytes.size(), 0x8000, &image), NERVAKOL_OK);
    std::vector<std::string> seen;
    const auto collect = [](const nervakol_instruction* instruction, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(instruction->text);
        return 0;
    };
    ASSERT_EQ(nervakol_walk(image, 0, 0xFFFFFFFFu, collect, &seen), NERVAKOL_OK);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], "0008004h: D8 05 34 \tMOV\t;cut off at end of image");
    seen.clear();
    const auto stopAtOne = [](const nervakol_instruction* instruction, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(instruction->text);
        return 1;
    };
    ASSERT_EQ(nervakol_walk(image, 0, 0xFFFFFFFFu, stopAtOne, &seen), NERVAKOL_OK);
    EXPECT_EQ(seen.size(), 1u);
    nervakol_image_destroy(image);
}

// Every first word with a few extension words and bases: the text is the
// listing's line, the length that of its bytes, and a resolved target is the
// address that the line prints.
TEST(Interfaces, DecodeAgreesWithTheListingForEveryFirstWord) {
    const std::uint16_t extensions[] = {0x0000, 0xFFFF, 0x8000, 0x1234};
    const std::uint32_t bases[] = {0x8000, 0xFFFFFFF0u};
    for (std::uint32_t first = 0; first < 0x10000; ++first) {
        for (std::uint16_t extension : extensions) {
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                                           static_cast<std::uint8_t>(extension),
                                           static_cast<std::uint8_t>(extension >> 8)};
            for (std::uint32_t base : bases) {
                const nervakol::api::Instruction decoded = nervakol::api::decode(bytes, base);
                std::string line = nervakol::api::listing(bytes, base, 0, 1);
                ASSERT_EQ(decoded.text + "\n", line) << std::hex << first;
                ASSERT_EQ(decoded.byteCount, 2 * decoded.words);
                if (decoded.target) {
                    char target[16];
                    std::snprintf(target, sizeof target, " %07Xh", *decoded.target);
                    ASSERT_NE(decoded.text.find(target, decoded.text.find("\t ")), std::string::npos) << decoded.text;
                }
                nervakol_instruction plain;
                ASSERT_EQ(nervakol_decode(bytes, 4, base, base, &plain), NERVAKOL_OK);
                ASSERT_EQ(std::string(plain.text), decoded.text);
                ASSERT_EQ(plain.has_target != 0, decoded.target.has_value());
            }
        }
    }
}

TEST(Interfaces, AbsoluteTargetsCountFromTheImageBase) {
    const std::uint8_t jump[] = {0xE3, 0x80, 0x00, 0x01};  // JMP to base + 100h
    EXPECT_EQ(nervakol::api::decode(jump, 0x8052, 0x8000).target, 0x8100u);
    EXPECT_EQ(nervakol::api::decode(jump, 0x8052).target, 0x8152u);
    EXPECT_EQ(nervakol::api::decode(jump, 0x8052, 0x8000).text, "0008052h: E3 80 00 01 \tJMP  \t 0008100h");
    EXPECT_EQ(nervakol::api::decode(jump, 0x8052, 0x8000).mnemonic, "JMP");
    EXPECT_EQ(nervakol::api::decode(jump, 0x8052, 0x8000).operands, "0008100h");
    EXPECT_THROW(nervakol::api::decode(std::span<const std::uint8_t>(jump, 1), 0), std::invalid_argument);
}

}  // namespace
