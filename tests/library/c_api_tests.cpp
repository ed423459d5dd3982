// The library interfaces: the C interface's answers to bad arguments (run
// under ASan in make test, so an over-read fails), and for every first word
// the public decode agrees with the listing line.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nervakol/nervakol.h"
#include "nervakol/nervakol.hpp"
#include "text_lines.h"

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

    // A cursor's fields changed by the caller past the image end the range:
    // nothing is read outside the image (the sanitizer builds see it).
    ASSERT_EQ(nervakol_image_create(oneWord.get(), 2, 0x8000, &image), NERVAKOL_OK);
    nervakol_cursor cursor;
    ASSERT_EQ(nervakol_cursor_init(&cursor, image, 0, 1), NERVAKOL_OK);
    nervakol_line line;
    line.size = sizeof line;
    for (const auto& [next, end] :
         {std::pair{1u, 5u}, std::pair{4u, 0xFFFFFFFFu}, std::pair{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        cursor.next_word = next;
        cursor.end_word = end;
        cursor.done = 0;
        EXPECT_EQ(nervakol_cursor_next(&cursor, &line), 0) << next << ", " << end;
        line.size = sizeof line - 1;  // the other path, through the record
        EXPECT_EQ(nervakol_cursor_next(&cursor, &line), 0) << next << ", " << end;
        line.size = sizeof line;
    }
    cursor.next_word = 0;
    cursor.end_word = 0xFFFFFFFFu;
    EXPECT_EQ(nervakol_cursor_next(&cursor, &line), 1);
    EXPECT_EQ(nervakol_cursor_next(&cursor, &line), 0);
    nervakol_image_destroy(image);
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

// The listing lines of all of `image`, from the C interface.
std::vector<std::string> listedLines(const nervakol_image* image, std::size_t bytes) {
    char* text = nullptr;
    EXPECT_EQ(nervakol_listing(image, 0, static_cast<std::uint32_t>(bytes / 2 + 1), &text, nullptr), NERVAKOL_OK);
    const std::string all = text;
    nervakol_free(text);
    return nervakol::testing::linesOf(all);
}

// Cursors taken in turn on one thread, over two images whose lines start at
// the same words, and from words inside a run already taken, each give their
// own image's lines; so does a cursor over an image made after another was
// destroyed.
TEST(CInterface, CursorsInTurnEachGiveTheirOwnLines) {
    std::mt19937 random(7);
    const auto randomBytes = [&](std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint8_t& byte : bytes) {
            byte = static_cast<std::uint8_t>(random());
        }
        return bytes;
    };
    const std::vector<std::uint8_t> first = randomBytes(3001);
    // The same opcodes with other operands: lines at the same words.
    std::vector<std::uint8_t> second = first;
    for (std::size_t i = 1; i < second.size(); i += 2) {
        second[i] ^= 0x55;
    }
    nervakol_image* a = nullptr;
    nervakol_image* b = nullptr;
    ASSERT_EQ(nervakol_image_create(first.data(), first.size(), 0x8000, &a), NERVAKOL_OK);
    ASSERT_EQ(nervakol_image_create(second.data(), second.size(), 0x8000, &b), NERVAKOL_OK);
    const std::vector<std::string> linesA = listedLines(a, first.size());
    const std::vector<std::string> linesB = listedLines(b, second.size());

    nervakol_cursor ca;
    nervakol_cursor cb;
    ASSERT_EQ(nervakol_cursor_init(&ca, a, 0, 2000), NERVAKOL_OK);
    ASSERT_EQ(nervakol_cursor_init(&cb, b, 0, 2000), NERVAKOL_OK);
    nervakol_line line;
    line.size = sizeof line;
    std::vector<std::string> gotA;
    std::vector<std::string> gotB;
    std::vector<std::uint32_t> wordsA;
    bool moreA = true;
    bool moreB = true;
    while (moreA || moreB) {
        for (int k = 0; k < 1 && moreA; ++k) {
            wordsA.push_back(ca.next_word);
            moreA = nervakol_cursor_next(&ca, &line) == 1;
            if (moreA) {
                gotA.push_back(line.text);
            }
        }
        for (int k = 0; k < 1 && moreB; ++k) {
            moreB = nervakol_cursor_next(&cb, &line) == 1;
            if (moreB) {
                gotB.push_back(line.text);
            }
        }
    }
    EXPECT_EQ(gotA, linesA);
    EXPECT_EQ(gotB, linesB);
    // The C++ walk over the same words: the same lines.
    std::vector<std::string> walkedA;
    nervakol::api::walk(first, 0x8000, 0, 2000, [&](const nervakol::api::Instruction& instruction) {
        walkedA.push_back(instruction.text);
        return true;
    });
    EXPECT_EQ(walkedA, linesA);

    // From the start of A's tenth line, right after A's walk: the same lines.
    nervakol_cursor again;
    ASSERT_EQ(nervakol_cursor_init(&again, a, wordsA[9], 2000), NERVAKOL_OK);
    ASSERT_EQ(nervakol_cursor_next(&again, &line), 1);
    EXPECT_EQ(std::string(line.text), linesA[9]);
    ASSERT_EQ(nervakol_cursor_next(&again, &line), 1);
    EXPECT_EQ(std::string(line.text), linesA[10]);

    // A new image, perhaps where A was: its own lines.
    nervakol_image_destroy(a);
    const std::vector<std::uint8_t> third = randomBytes(3001);
    nervakol_image* c = nullptr;
    ASSERT_EQ(nervakol_image_create(third.data(), third.size(), 0x8000, &c), NERVAKOL_OK);
    const std::vector<std::string> linesC = listedLines(c, third.size());
    nervakol_cursor cc;
    ASSERT_EQ(nervakol_cursor_init(&cc, c, wordsA[9], 2000), NERVAKOL_OK);
    ASSERT_EQ(nervakol_cursor_next(&cc, &line), 1);
    nervakol_cursor fromStart;
    ASSERT_EQ(nervakol_cursor_init(&fromStart, c, 0, 2000), NERVAKOL_OK);
    std::vector<std::string> gotC;
    while (nervakol_cursor_next(&fromStart, &line) == 1) {
        gotC.push_back(line.text);
    }
    EXPECT_EQ(gotC, linesC);
    nervakol_image_destroy(b);
    nervakol_image_destroy(c);
}

// Calls `check` with every first word and each of `extensions` after it, as
// the four bytes of an image, at each of `bases`; stops at the first failure.
template <typename Check>
void forEveryFirstWord(std::initializer_list<std::uint16_t> extensions, std::initializer_list<std::uint32_t> bases,
                       Check check) {
    for (std::uint32_t first = 0; first < 0x10000; ++first) {
        for (std::uint16_t extension : extensions) {
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                                           static_cast<std::uint8_t>(extension),
                                           static_cast<std::uint8_t>(extension >> 8)};
            for (std::uint32_t base : bases) {
                check(bytes, base);
                if (testing::Test::HasFailure()) {
                    return;
                }
            }
        }
    }
}

// Every first word with a few extension words and bases: the text is the
// listing's line, the length that of its bytes, and a resolved target is the
// address that the line prints.
TEST(Interfaces, DecodeAgreesWithTheListingForEveryFirstWord) {
    forEveryFirstWord(
        {0x0000, 0xFFFF, 0x8000, 0x1234}, {0x8000, 0xFFFFFFF0u}, [](const std::uint8_t(&bytes)[4], std::uint32_t base) {
            const nervakol::api::Instruction decoded = nervakol::api::decode(bytes, base);
            std::string line = nervakol::api::listing(bytes, base, 0, 1);
            ASSERT_EQ(decoded.text + "\n", line) << std::hex << (bytes[0] | bytes[1] << 8);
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
        });
}

// A walk's and a cursor's lines, most of them written straight from the
// listing's templates, equal the lines decoded one by one in every field.
TEST(Interfaces, WalkAndCursorLinesEqualDecodedLinesForEveryFirstWord) {
    forEveryFirstWord({0x0000, 0xFFFF, 0x0100, 0x9A5C}, {0x8000, 0xFFFFFFFCu},
                      [](const std::uint8_t(&bytes)[4], std::uint32_t base) {
                          const nervakol::api::Instruction decoded = nervakol::api::decode(bytes, base);
                          int seen = 0;
                          nervakol::api::walk(bytes, base, 0, 1, [&](const nervakol::api::Instruction& walked) {
                              ++seen;
                              EXPECT_EQ(walked.text, decoded.text);
                              EXPECT_EQ(walked.mnemonic, decoded.mnemonic) << decoded.text;
                              EXPECT_EQ(walked.operands, decoded.operands) << decoded.text;
                              EXPECT_EQ(walked.target, decoded.target) << decoded.text;
                              EXPECT_EQ(walked.kind, decoded.kind) << decoded.text;
                              EXPECT_EQ(walked.words, decoded.words) << decoded.text;
                              EXPECT_EQ(walked.byteCount, decoded.byteCount) << decoded.text;
                              EXPECT_EQ(walked.bytes, decoded.bytes) << decoded.text;
                              return true;
                          });
                          ASSERT_EQ(seen, 1) << decoded.text;

                          nervakol_line expected;
                          expected.size = sizeof expected;
                          ASSERT_EQ(nervakol_decode_line(bytes, 4, base, base, &expected), NERVAKOL_OK);
                          nervakol_image* image = nullptr;
                          ASSERT_EQ(nervakol_image_create(bytes, 4, base, &image), NERVAKOL_OK);
                          nervakol_cursor cursor;
                          ASSERT_EQ(nervakol_cursor_init(&cursor, image, 0, 1), NERVAKOL_OK);
                          nervakol_line line;
                          line.size = sizeof line;
                          ASSERT_EQ(nervakol_cursor_next(&cursor, &line), 1);
                          nervakol_image_destroy(image);
                          ASSERT_STREQ(line.text, expected.text);
                          ASSERT_STREQ(line.mnemonic, expected.mnemonic) << line.text;
                          ASSERT_STREQ(line.operands, expected.operands) << line.text;
                          ASSERT_EQ(line.has_target, expected.has_target) << line.text;
                          ASSERT_EQ(line.target, expected.target) << line.text;
                          ASSERT_EQ(line.kind, expected.kind) << line.text;
                          ASSERT_EQ(line.words, expected.words) << line.text;
                          ASSERT_EQ(line.byte_count, expected.byte_count) << line.text;
                          ASSERT_EQ(std::memcmp(line.bytes, expected.bytes, sizeof line.bytes), 0) << line.text;
                          ASSERT_EQ(cursor.next_word, expected.words) << line.text;
                      });
}

// The cursor: every line of a walk, in order, without a callback; the parts
// of each line apart; a structure of an older, smaller size filled only as
// far as it reaches; ranges that start past the image or are reversed refused.
TEST(CInterface, TheCursorWalksWithoutCallbacks) {
    // CALR 8008h, BR.Z, NOP, ..., a MOV cut off at the end.
    const std::vector<std::uint8_t> bytes = {0xA0, 0x03, 0xB4, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD8, 0x05};
    nervakol_image* image = nullptr;
    ASSERT_EQ(nervakol_image_create(bytes.data(), bytes.size(), 0x8000, &image), NERVAKOL_OK);
    std::vector<std::string> walked;
    const auto collect = [](const nervakol_instruction* instruction, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(instruction->text);
        return 0;
    };
    ASSERT_EQ(nervakol_walk(image, 0, 6, collect, &walked), NERVAKOL_OK);

    nervakol_cursor cursor;
    ASSERT_EQ(nervakol_cursor_init(&cursor, image, 0, 6), NERVAKOL_OK);
    nervakol_line line;
    line.size = sizeof line;
    std::vector<std::string> iterated;
    int status = 0;
    while ((status = nervakol_cursor_next(&cursor, &line)) == 1) {
        iterated.push_back(line.text);
        if (iterated.size() == 1) {
            EXPECT_STREQ(line.mnemonic, "CALR");
            EXPECT_STREQ(line.operands, "0008008h");
            EXPECT_EQ(line.has_target, 1);
            EXPECT_EQ(line.target, 0x8008u);
        }
        if (iterated.size() == 2) {
            EXPECT_STREQ(line.mnemonic, "BR.OV");
        }
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(iterated, walked);
    EXPECT_EQ(iterated.back(), "000800Ah: D8 05 \tMOV\t;cut off at end of image");
    EXPECT_EQ(nervakol_cursor_next(&cursor, &line), 0);  // done stays done

    // A one-word line after a two-word one shows no bytes past its own.
    const std::uint8_t callThenAdd[] = {0xE0, 0x80, 0x34, 0x12, 0x00, 0x12};
    nervakol_image* pair = nullptr;
    ASSERT_EQ(nervakol_image_create(callThenAdd, sizeof callThenAdd, 0, &pair), NERVAKOL_OK);
    ASSERT_EQ(nervakol_cursor_init(&cursor, pair, 0, 3), NERVAKOL_OK);
    ASSERT_EQ(nervakol_cursor_next(&cursor, &line), 1);
    ASSERT_EQ(nervakol_cursor_next(&cursor, &line), 1);
    EXPECT_EQ(line.byte_count, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(line.bytes, line.bytes + 4), (std::vector<std::uint8_t>{0x00, 0x12, 0, 0}));
    nervakol_image_destroy(pair);

    // A caller built when the structure ended before `mnemonic`.
    nervakol_line older;
    std::memset(&older, 0x5A, sizeof older);
    older.size = offsetof(nervakol_line, mnemonic);
    ASSERT_EQ(nervakol_cursor_init(&cursor, image, 2, 3), NERVAKOL_OK);
    ASSERT_EQ(nervakol_cursor_next(&cursor, &older), 1);
    EXPECT_STREQ(older.text, "0008004h: FF FF \tNOP");
    EXPECT_EQ(older.mnemonic[0], 0x5A);

    // A walk stopped by its visitor says where.
    std::uint32_t next = 0;
    const auto stopAtSecond = [](const nervakol_line* seen, void* user) {
        return ++*static_cast<int*>(user) == 2 && seen->words == 1 ? 1 : 0;
    };
    int count = 0;
    EXPECT_EQ(nervakol_walk_lines(image, 0, 6, stopAtSecond, &count, &next), NERVAKOL_STOPPED);
    EXPECT_EQ(next, 2u);
    count = 0;
    EXPECT_EQ(nervakol_walk_lines(image, 2, 4, stopAtSecond, &count, &next), NERVAKOL_STOPPED);
    EXPECT_EQ(next, 4u);
    count = 10;
    EXPECT_EQ(nervakol_walk_lines(image, 0, 6, stopAtSecond, &count, &next), NERVAKOL_OK);
    EXPECT_EQ(next, 6u);

    // Ranges: past the image, or reversed, are an error; an end past the image is its end.
    EXPECT_EQ(nervakol_cursor_init(&cursor, image, 7, 9), NERVAKOL_ERROR_RANGE);
    EXPECT_EQ(nervakol_cursor_init(&cursor, image, 3, 2), NERVAKOL_ERROR_RANGE);
    EXPECT_EQ(nervakol_walk(image, 3, 2, collect, &walked), NERVAKOL_ERROR_RANGE);
    char* text = nullptr;
    EXPECT_EQ(nervakol_listing(image, 7, 8, &text, nullptr), NERVAKOL_ERROR_RANGE);
    EXPECT_EQ(nervakol_cursor_init(&cursor, image, 6, 100), NERVAKOL_OK);
    EXPECT_EQ(nervakol_cursor_next(&cursor, &line), 0);
    EXPECT_STREQ(nervakol_status_text(NERVAKOL_ERROR_RANGE),
                 "a range that starts past the image or ends before it starts");
    nervakol_image_destroy(image);

    nervakol_line decoded;
    decoded.size = sizeof decoded;
    const std::uint8_t jump[] = {0xE3, 0x80, 0x00, 0x01};
    ASSERT_EQ(nervakol_decode_line(jump, 4, 0x8052, 0x8000, &decoded), NERVAKOL_OK);
    EXPECT_STREQ(decoded.mnemonic, "JMP");
    EXPECT_STREQ(decoded.operands, "0008100h");
    EXPECT_EQ(nervakol_decode_line(jump, 3, 0x8052, 0x8000, &decoded), NERVAKOL_ERROR_SHORT);
    EXPECT_EQ((NERVAKOL_VERSION_MAJOR * 100 + NERVAKOL_VERSION_MINOR), 3);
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
