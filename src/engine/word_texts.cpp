#include "engine/word_texts.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "engine/forms.h"
#include "engine/line_format.h"
#include "engine/opcode_map.h"

namespace nervakol {
namespace {

// One-word forms print the same text for the same word wherever it stands,
// except the relative branches, whose targets count from their own address.
constexpr bool placeIndependent(FormId id) {
    return formInfo(id).words == 1 && id != FormId::CondRel && id != FormId::Rel12;
}

// The text after the mnemonic depends on the operand byte alone, except for
// SfrBit, which prints the opcode's low nibble as the bit number: one row of
// 256 texts per form, and sixteen for SfrBit.
constexpr std::size_t sfrBitRows = 16;
constexpr std::size_t rowCount = formCatalogue.size() + sfrBitRows;

std::size_t rowFor(FormId id, unsigned opcode) {
    return id == FormId::SfrBit ? formCatalogue.size() + (opcode & 0xFu) : static_cast<std::size_t>(id);
}

using OperandRow = std::array<OperandText, 256>;

struct Tables {
    std::array<OpcodeText, 256> opcodes{};
    std::array<OperandRow, rowCount> rows{};
    std::array<bool, rowCount> rendered{};
};

// The bytes' columns and the mnemonic as every form prints them: "OO PP \tMNEMONIC".
std::string_view headOf(const OpcodeEntry& entry, unsigned opcode, unsigned operand, char (&text)[32]) {
    char* const end = formatAt<"%02X %02X \t%s">(text, opcode, operand, entry.mnemonic);
    return {text, static_cast<std::size_t>(end - text)};
}

// Fills `row` from what the form prints for each operand byte after `opcode`;
// false when a line does not have the expected shape (then the form keeps
// printing that opcode itself). The 256 words are listed as one image, each
// line at the address of its operand byte's word.
bool renderRow(const OpcodeEntry& entry, unsigned opcode, OperandRow& row) {
    std::uint8_t words[512];
    for (unsigned operand = 0; operand < 256; ++operand) {
        words[2 * operand] = static_cast<std::uint8_t>(opcode);
        words[2 * operand + 1] = static_cast<std::uint8_t>(operand);
    }
    StringSink out;
    const Listing listing{words, 0, out};
    for (std::uint32_t cursor = 0; cursor < 256;) {
        out.reserveLine();
        entry.form(listing, cursor, entry.mnemonic);
    }
    std::string_view lines = out.text();
    constexpr std::size_t addressLength = 10;  // "0000000h: "
    for (unsigned operand = 0; operand < 256; ++operand) {
        const std::size_t end = lines.find('\n');
        if (end == std::string_view::npos) {
            return false;
        }
        std::string_view line = lines.substr(0, end + 1);
        lines.remove_prefix(end + 1);
        char headText[32];
        const std::string_view head = headOf(entry, opcode, operand, headText);
        if (line.size() < addressLength || line.substr(addressLength, head.size()) != head ||
            line.size() - addressLength - head.size() > OperandText::capacity) {
            return false;
        }
        line.remove_prefix(addressLength + head.size());
        OperandText& text = row[operand];
        std::memset(text.text, 0, sizeof text.text);
        std::memcpy(text.text, line.data(), line.size());
        text.text[OperandText::capacity] = static_cast<char>(line.size());
    }
    return lines.empty();
}

Tables& buildTables() {
    static Tables tables;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const OpcodeEntry& entry = lookupOpcode(opcode);
        OpcodeText& text = tables.opcodes[opcode];
        text.operands = nullptr;
        if (!placeIndependent(entry.formId)) {
            continue;
        }
        const std::size_t row = rowFor(entry.formId, opcode);
        if (!tables.rendered[row]) {
            if (!renderRow(entry, opcode, tables.rows[row])) {
                continue;
            }
            tables.rendered[row] = true;
        }
        char headBuffer[32];
        const std::string_view headText = headOf(entry, opcode, 0, headBuffer);
        if (headText.size() > sizeof text.head) {
            continue;
        }
        std::memset(text.head, 0, sizeof text.head);
        std::memcpy(text.head, headText.data(), headText.size());
        text.headLength = static_cast<std::uint8_t>(headText.size());
        text.operands = tables.rows[row].data();
    }
    return tables;
}

std::atomic<bool> tablesMade{false};

}  // namespace

const std::array<OpcodeText, 256>& wordTexts() {
    static const Tables& tables = buildTables();
    tablesMade.store(true, std::memory_order_release);
    return tables.opcodes;
}

bool wordTextsReady() { return tablesMade.load(std::memory_order_acquire); }

}  // namespace nervakol
