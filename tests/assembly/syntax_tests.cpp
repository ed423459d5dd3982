// The assembler's templates held against the forms' own printers: every
// first word with a spread of second words is printed by the listing,
// assembled from that text, and the bytes it gives print the same text.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "assembly/assembler.h"
#include "engine/decode.h"
#include "engine/output_sink.h"

namespace nervakol {
namespace {

std::string lineOf(const std::uint8_t* bytes, std::uint32_t base) {
    StringSink text;
    printInstruction({bytes, 4}, base, 0, text);
    std::string line = text.text();
    line.pop_back();  // the line feed
    return line;
}

// The text after the bytes column, blanks collapsed: what the assembler
// reads of the line.
std::string instructionText(const std::string& line) {
    std::string text;
    for (const char c : line.substr(line.find('\t') + 1)) {
        const bool blank = c == ' ' || c == '\t';
        if (!blank) {
            text += c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    if (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::vector<std::uint16_t> secondWords() {
    std::vector<std::uint16_t> words = {0x0000, 0xFFFF, 0x8000, 0x7FFF};
    for (unsigned bit = 0; bit < 16; ++bit) {
        words.push_back(static_cast<std::uint16_t>(1u << bit));
        words.push_back(static_cast<std::uint16_t>(~(1u << bit)));
    }
    std::mt19937 random(22);
    for (int k = 0; k < 4; ++k) {
        words.push_back(static_cast<std::uint16_t>(random()));
    }
    return words;
}

TEST(AssemblerSyntax, EveryEncodingReadsBackToBytesThatPrintTheSameText) {
    const RegisterFileNames registers;
    const LabelLookup noLabels = [](std::string_view) { return std::optional<std::uint32_t>(); };
    const std::vector<std::uint16_t> seconds = secondWords();
    std::size_t exact = 0;
    std::size_t lines = 0;
    for (const std::uint32_t base : {0u, 0x8000u, 0xFFFFFFF0u}) {
        for (std::uint32_t first = 0; first < 0x10000; ++first) {
            // Each first word takes four of the second words, so that each
            // opcode still meets every one of them with many operand bytes.
            const std::array<std::uint16_t, 4> chosen = {0x0000, 0xFFFF, seconds[first % seconds.size()],
                                                         seconds[(first / seconds.size() + 7) % seconds.size()]};
            for (std::size_t s = 0; s < chosen.size(); ++s) {
                const std::array<std::uint8_t, 4> bytes = {
                    static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
                    static_cast<std::uint8_t>(chosen[s]), static_cast<std::uint8_t>(chosen[s] >> 8)};
                const Instruction decoded = decodeInstruction({bytes.data(), 4}, base, 0);
                if (decoded.words == 1 && s != 0) {
                    break;  // one-word instructions do not read the second word
                }
                const std::string line = lineOf(bytes.data(), base);
                std::string error;
                // The mnemonic after the bytes' tab, the operands after the
                // next tab and blank, up to a comment.
                const std::size_t tab = line.find('\t');
                const std::size_t second = line.find('\t', tab + 1);
                std::string mnemonic = line.substr(tab + 1, second == std::string::npos ? second : second - tab - 1);
                mnemonic.erase(mnemonic.find_last_not_of(' ') + 1);
                std::string operands = second == std::string::npos ? std::string() : line.substr(second + 1);
                operands = operands.substr(0, operands.find("\t;"));
                operands.erase(0, operands.find_first_not_of(' '));
                operands.erase(operands.find_last_not_of(" \t") + 1);
                const auto encoded = assembleInstruction(mnemonic, operands, base, base, registers, noLabels, error);
                ++lines;
                if (decoded.form == FormId::Invalid || line.find("rsv") != std::string::npos) {
                    EXPECT_FALSE(encoded) << line;
                    continue;
                }
                ASSERT_TRUE(encoded) << line << ": " << error;
                const std::string again = lineOf(encoded->bytes, base);
                ASSERT_EQ(instructionText(again), instructionText(line)) << line;
                exact += encoded->size == 2 * decoded.words &&
                                 std::equal(encoded->bytes, encoded->bytes + encoded->size, bytes.begin())
                             ? 1
                             : 0;
            }
        }
    }
    // Most encodings come back exactly; the others are aliases (the same
    // text, perhaps another size) that the --asm listing spells apart.
    EXPECT_GT(exact, lines / 2);
}

// Every register-file location by a name of its own, so that no two print alike.
RegisterNames distinctNames() {
    RegisterNames names;
    for (unsigned location = 0; location < names.size(); ++location) {
        const char digits[] = "0123456789ABCDEF";
        const char text[] = {'S', 'F', 'R', ':', digits[location >> 4], digits[location & 0xF], 'h', '\0'};
        names[location] = PaddedText(text);
    }
    return names;
}

std::string printedWith(const RegisterNames& names, std::uint32_t bits) {
    const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                               static_cast<std::uint8_t>(bits >> 16),
                                               static_cast<std::uint8_t>(bits >> 24)};
    StringSink text;
    listInstructions({bytes.data(), 4}, {0x8000, 2, names}, 0, 1, text);
    return instructionText(text.text());
}

// A bit the templates say no text shows must leave the printed line as it
// is when it flips; any other bit of the operand byte and the extension word
// must change it. So the ignored bits that decide DW in the --asm listing
// are the printers' own.
TEST(AssemblerSyntax, TheTemplatesCoverExactlyTheBitsThePrintersRead) {
    const RegisterNames names = distinctNames();
    std::mt19937 random(25);
    std::uint32_t ignoredSeen = 0;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        for (int sample = 0; sample < 64; ++sample) {
            const std::uint32_t bits = opcode | (random() & 0xFFFFFF00u);
            const InstructionSyntax* reading = readingOf(bits);
            if (reading == nullptr) {
                continue;  // a reserved opcode: all of it is DW
            }
            const std::string text = printedWith(names, bits);
            for (unsigned bit = 8; bit < 16u * reading->words; ++bit) {
                const std::uint32_t flipped = bits ^ (1u << bit);
                if (readingOf(flipped) != reading) {
                    continue;  // another reading (FFh makes the bare Implied): another text
                }
                const bool shown = (reading->coveredBits >> bit & 1u) != 0;
                EXPECT_EQ(printedWith(names, flipped) != text, shown)
                    << std::hex << "opcode " << opcode << " bits " << bits << " bit " << std::dec << bit << ": "
                    << text;
                ignoredSeen |= shown ? 0 : 1u << bit;
            }
        }
    }
    // The fields no printer reads: the SfrSfr operand byte, the fourth byte
    // of the 8-bit immediates, bits 11-8 of CondAbs, RegTarget, RegBitList
    // and the conditional Implied.
    EXPECT_EQ(ignoredSeen, 0xFF00FF00u);
}

}  // namespace
}  // namespace nervakol
