// The line record against the listing: over every first word, a spread of
// extension words and bases that wrap, the record's text is the listing's
// line byte for byte, its operands split the operand text, and the operand
// that the layout calls the target prints the address the facts give.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/decode.h"
#include "engine/opcode_map.h"

namespace nervakol {
namespace {

std::string hex7(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%07Xh", value);
    return text;
}

// What every record must satisfy, checked against the plain listing's line.
void checkRecord(const std::vector<std::uint8_t>& bytes, std::uint32_t base, std::uint32_t targetShift) {
    const ImageView image{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    const WalkBounds bounds{base, image.wordCount(), sfrNames, targetShift};
    StringSink plain;
    listInstructions(image, bounds, 0, 1, plain);
    LineRecorder recorder;
    const LineRecord& record = recorder.record(image, bounds, 0);
    const std::string line = plain.text();
    ASSERT_EQ(std::string(record.text) + "\n", line);
    const std::string where = line;

    // The mnemonic starts right after the bytes' tab: the map's, with any suffix.
    const std::size_t tab = line.find('\t');
    ASSERT_EQ(record.layout.mnemonic.begin, tab + 1) << where;
    const std::string_view mapped = lookupOpcode(bytes[0]).mnemonic.view();
    ASSERT_EQ(record.mnemonic().substr(0, mapped.size()), mapped) << where;

    // The operands are their operand texts joined by ", ".
    std::string joined;
    for (std::size_t k = 0; k < record.layout.operandCount; ++k) {
        joined += (k == 0 ? "" : ", ");
        joined += record.layout.operand[k].text.of(record.text);
    }
    ASSERT_EQ(joined, record.operands()) << where;
    ASSERT_EQ(record.operands().find('\t'), std::string_view::npos) << where;
    if (!record.comment().empty()) {
        ASSERT_EQ(record.comment().front(), ';') << where;
        ASSERT_EQ(record.layout.comment.begin + record.layout.comment.length, record.text.size()) << where;
    }

    // A target in the facts is the one target operand's text, and the other
    // way round.
    const InstructionFacts& facts = record.instruction.facts;
    const OperandSpan* target = record.targetOperand();
    ASSERT_EQ(target != nullptr, facts.hasTarget) << where;
    if (target != nullptr) {
        ASSERT_EQ(target->text.of(record.text), hex7(facts.target)) << where;
    }
    // Relative targets say their distance in the comment.
    if (facts.hasTarget && record.instruction.words == 1) {
        ASSERT_EQ(record.comment().substr(0, 7), ";dis = ") << where;
    }
}

TEST(LineRecord, EveryFirstWordAgreesWithTheListing) {
    std::mt19937 random(4242);
    const std::uint32_t bases[][2] = {{0, 0}, {0xFFFFFFF0u, 0}, {0x10000000u, 0x20u}, {0x8000, 0u - 0x1000u}};
    for (std::uint32_t first = 0; first < 0x10000; ++first) {
        const bool twoWords = lookupOpcode(static_cast<std::uint8_t>(first)).words == 2;
        std::vector<std::uint16_t> extensions = {0x0000};
        if (twoWords) {
            extensions = {0x0000, 0xFFFF, static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())};
            for (unsigned bit = 0; bit < 16; bit += 5) {
                extensions.push_back(static_cast<std::uint16_t>(1u << bit));
            }
        }
        for (const std::uint16_t extension : extensions) {
            const std::vector<std::uint8_t> bytes = {
                static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                static_cast<std::uint8_t>(extension), static_cast<std::uint8_t>(extension >> 8)};
            for (const auto& [base, shift] : bases) {
                checkRecord(bytes, base, shift);
                if (::testing::Test::HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// Each operand's role, one line of each kind of operand.
TEST(LineRecord, OperandsHaveTheirRoles) {
    using enum OperandRole;
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string mnemonic;
        std::vector<std::pair<std::string, OperandRole>> operands;
    } table[] = {
        {{0x10, 0x39}, "ADDB", {{"R3", Register}, {"09h", Immediate}}},
        {{0x30, 0x39, 0x71, 0xF5}, "ADDB", {{"SFR:39h", RegisterName}, {"[F571h]", MemoryAddress}}},
        {{0x77, 0x25, 0x62, 0xEF}, "BOR", {{"BF", Flag}, {"SFR:62h.5", RegisterName}}},
        {{0xFD, 0x06, 0x0C, 0x5E}, "LDM", {{"RegBit:5E0Ch", MemoryAddress}, {"(R0)", Register}}},
        {{0xE2, 0x5B, 0x4F, 0xFF}, "SCALL", {{"5Bh:FF4Fh", SegmentOffset}}},
        {{0xE6, 0x9F, 0x6B, 0x33}, "BCLR", {{"336Bh(R15).9", Displacement}}},
        {{0xEC, 0x31, 0x08, 0x04}, "BBC", {{"+08h(R1).3", Displacement}, {"0000008h", Target}}},
        {{0xC4, 0x7D}, "MOVB", {{"(R7)", Register}, {"R13", Register}}},
        {{0xB8, 0xFA}, "BR", {{"FFFFFFF6h", Target}}},
        {{0xF8, 0xFF}, "RET", {}},
    };
    for (const auto& row : table) {
        const ImageView image{row.bytes.data(), static_cast<std::uint32_t>(row.bytes.size())};
        LineRecorder recorder;
        const LineRecord& record = recorder.record(image, {0, image.wordCount()}, 0);
        EXPECT_EQ(record.mnemonic(), row.mnemonic) << record.text;
        ASSERT_EQ(record.layout.operandCount, row.operands.size()) << record.text;
        for (std::size_t k = 0; k < row.operands.size(); ++k) {
            EXPECT_EQ(record.layout.operand[k].text.of(record.text), row.operands[k].first) << record.text;
            EXPECT_EQ(record.layout.operand[k].role, row.operands[k].second) << record.text;
        }
    }
}

// Cut-off lines and an odd last byte: the record is the listing's line too.
TEST(LineRecord, CutOffLines) {
    for (const std::vector<std::uint8_t>& bytes :
         {std::vector<std::uint8_t>{0xE0, 0x80}, std::vector<std::uint8_t>{0xE0, 0x80, 0x34}}) {
        checkRecord(bytes, 0x8000, 0);
    }
}

// The parts of a line without its operands one by one are the record's:
// over random images walked to their end, with bases that pass 10000000h and
// wrap, absolute targets moved, and a data limit that cuts a line off.
TEST(LineRecord, PartsAreTheRecordsParts) {
    std::mt19937 random(44);
    std::vector<std::uint8_t> bytes(8 * 1024 + 1);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    const ImageView image{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    struct Placement {
        std::uint32_t base;
        std::uint32_t shift;
        std::uint32_t limit;
    };
    const Placement placements[] = {{0x8000, 0, image.wordCount()},
                                    {0x0FFFF000, 0, image.wordCount()},
                                    {0xFFFFF000, 0x1000, image.wordCount()},
                                    {0x8000, 0, 1000}};
    for (const Placement& placement : placements) {
        const WalkBounds bounds{placement.base, placement.limit, sfrNames, placement.shift};
        LineRecorder records;
        LineRecorder parts;
        std::size_t lines = 0;
        for (std::uint32_t index = 0; index < placement.limit; ++lines) {
            const LineRecord& expected = records.record(image, bounds, index);
            const LineRecord& got = parts.lineParts(image, bounds, index);
            const auto where = [&] {
                return ::testing::Message() << std::hex << placement.base << ": " << expected.text;
            };
            ASSERT_EQ(got.text, expected.text) << where();
            EXPECT_EQ(got.mnemonic(), expected.mnemonic()) << where();
            EXPECT_EQ(got.operands(), expected.operands()) << where();
            EXPECT_EQ(got.comment(), expected.comment()) << where();
            const Instruction& a = got.instruction;
            const Instruction& b = expected.instruction;
            EXPECT_EQ(a.address, b.address) << where();
            EXPECT_EQ(a.words, b.words) << where();
            EXPECT_EQ(a.byteCount, b.byteCount) << where();
            EXPECT_EQ(a.bytes, b.bytes) << where();
            EXPECT_EQ(a.form, b.form) << where();
            EXPECT_EQ(a.mnemonic, b.mnemonic) << where();
            EXPECT_EQ(a.facts.kind, b.facts.kind) << where();
            EXPECT_EQ(a.facts.hasTarget, b.facts.hasTarget) << where();
            EXPECT_EQ(a.facts.target, b.facts.target) << where();
            ASSERT_EQ(parts.next(), records.next()) << where();
            index = records.next();
        }
        EXPECT_GT(lines, 500u);
    }
}

}  // namespace
}  // namespace nervakol
