#include "engine/word_texts.h"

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

// Fills `row` from what the form prints for each operand byte after `opcode`;
// false when a line does not have the expected shape (then the form keeps
// printing that opcode itself).
bool renderRow(const OpcodeEntry& entry, unsigned opcode, OperandRow& row) {
    StringSink out;
    StringSink expected;
    for (unsigned operand = 0; operand < 256; ++operand) {
        const std::uint8_t word[2] = {static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(operand)};
        const Listing listing{word, 0, out};
        std::uint32_t cursor = 0;
        out.clear();
        out.reserveLine();
        entry.form(listing, cursor, entry.mnemonic);
        std::string_view line = out.text();

        expected.clear();
        formatTo<"%07Xh: %02X %02X \t%s">(expected, 0u, opcode, operand, entry.mnemonic);
        const std::string_view head = expected.text();
        if (!line.starts_with(head) || line.size() - head.size() > OperandText::capacity) {
            return false;
        }
        line.remove_prefix(head.size());
        OperandText& text = row[operand];
        std::memset(text.text, 0, sizeof text.text);
        std::memcpy(text.text, line.data(), line.size());
        text.text[OperandText::capacity] = static_cast<char>(line.size());
    }
    return true;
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
        StringSink head;
        formatTo<"%02X 00 \t%s">(head, opcode, entry.mnemonic);
        const std::string_view headText = head.text();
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

}  // namespace

const std::array<OpcodeText, 256>& wordTexts() {
    static const Tables& tables = buildTables();
    return tables.opcodes;
}

}  // namespace nervakol
