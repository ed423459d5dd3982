#include <cstring>

#include "engine/address_column.h"
#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"
#include "engine/listing.h"
#include "engine/opcode_map.h"
#include "engine/word_texts.h"

namespace nervakol {
namespace {

// A two-word instruction at the image's last whole word: the line shows the
// bytes the file holds (the low byte of the missing word when the file has an
// odd length) and says that the rest is missing, instead of inventing it.
void printCutOff(const ImageView& image, const Listing& listing, std::uint32_t index, const PaddedText& mnemonic) {
    std::uint32_t cursor = index;
    const OneWord w = readOneWord(listing, cursor);
    if ((image.byteCount & 1u) != 0) {
        const unsigned third = image.bytes[image.byteCount - 1];
        formatLine<"%07Xh: %02X %02X %02X \t%s\t;cut off at end of image\n">(listing.out, w.address, w.opcode,
                                                                             w.operand, third, mnemonic);
    } else {
        formatLine<"%07Xh: %02X %02X \t%s\t;cut off at end of image\n">(listing.out, w.address, w.opcode, w.operand,
                                                                        mnemonic);
    }
}

// Lists the instructions from `cursor` while it is below `wholeEnd`, each by
// the form the map selects.
std::uint32_t walkWithForms(const Listing& listing, std::uint32_t cursor, std::uint32_t wholeEnd) {
    while (cursor < wholeEnd) {
        const OpcodeEntry& entry = lookupOpcode(listing.byteAt(cursor, 0));
        listing.out.reserveLine();
        entry.form(listing, cursor, entry.mnemonic);
    }
    return cursor;
}

// The same, printing the words that have tables from them. The write position
// and the cursor stay in locals between the forms' calls, so that the lines
// printed from tables keep them in registers.
std::uint32_t walkWithTables(const Listing& listing, std::uint32_t cursor, std::uint32_t wholeEnd,
                             const std::array<OpcodeText, 256>& texts) {
    OutputSink& out = listing.out;
    char* p = out.reservedPosition();
    char* roomEnd = p;  // a line fits while p is below it
    std::uint32_t at = cursor;
    AddressColumn address(listing.address(at));
    while (at < wholeEnd) {
        if (p >= roomEnd) {
            out.commit(p);
            out.reserveLine();
            p = out.reservedPosition();
            roomEnd = p + (out.room() - OutputSink::lineLimit);
        }
        const unsigned opcode = listing.byteAt(at, 0);
        const OpcodeText& text = texts[opcode];
        if (text.operands != nullptr) {
            // A word whose text after the address is fixed: the address, then
            // the opcode's head with the operand's digits, then the operand text.
            const unsigned operand = listing.byteAt(at, 1);
            p = address.print(p);
            std::memcpy(p, text.head, sizeof text.head);
            std::memcpy(p + OpcodeText::operandColumn, &format_detail::hexPairs[2 * operand], 2);
            p += text.headLength;
            const OperandText& rest = text.operands[operand];
            std::memcpy(p, rest.text, sizeof rest.text);
            p += rest.length();
            ++at;
            address.advance(2);
        } else {
            out.commit(p);
            const OpcodeEntry& entry = lookupOpcode(opcode);
            std::uint32_t formCursor = at;
            entry.form(listing, formCursor, entry.mnemonic);
            address.advance(2 * (formCursor - at));
            at = formCursor;
            p = out.reservedPosition();
        }
    }
    out.commit(p);
    return at;
}

}  // namespace

void Invalid(const Listing& listing, std::uint32_t& cursor, const PaddedText& mnemonic) {
    const OneWord w = readOneWord(listing, cursor);
    formatLine<"%07Xh: %02X %02X \t%s Invalid Opcode\n">(listing.out, w.address, w.opcode, w.operand, mnemonic);
}

void listRange(const ImageView& imageWords, const ListingRange& range, OutputSink& out) {
    const Listing listing{imageWords.bytes, range.baseAddress, out};
    const std::uint32_t wordCount = imageWords.wordCount();
    const std::uint32_t end = range.endWord < wordCount ? range.endWord : wordCount;
    if (range.startWord >= end) {
        return;
    }
    std::uint32_t cursor = range.startWord;

    // Below the image's last word every instruction has its second word in the
    // image, so the loops need no bounds test of their own.
    const std::uint32_t wholeEnd = end < wordCount - 1 ? end : wordCount - 1;
    // Making the tables costs about what they save over 200,000 lines, so a
    // short listing in a process that has not made them goes through the
    // forms alone (the same text either way).
    constexpr std::uint32_t tablesRepayFrom = 1u << 18;  // words
    if ((cursor < wholeEnd && wholeEnd - cursor >= tablesRepayFrom) || wordTextsReady()) {
        cursor = walkWithTables(listing, cursor, wholeEnd, wordTexts());
    } else {
        cursor = walkWithForms(listing, cursor, wholeEnd);
    }

    // At most one instruction is left: the one at the image's last word.
    if (cursor < end) {
        out.reserveLine();
        const OpcodeEntry& entry = lookupOpcode(listing.byteAt(cursor, 0));
        if (entry.words == 1) {
            entry.form(listing, cursor, entry.mnemonic);
        } else {
            printCutOff(imageWords, listing, cursor, entry.mnemonic);
        }
    }
}

}  // namespace nervakol
