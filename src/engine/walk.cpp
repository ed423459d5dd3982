#include "engine/form_support.h"
#include "engine/forms.h"
#include "engine/line_format.h"
#include "engine/listing.h"
#include "engine/opcode_map.h"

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
    // image, so the loop needs no bounds test of its own.
    const std::uint32_t wholeEnd = end < wordCount - 1 ? end : wordCount - 1;
    while (cursor < wholeEnd) {
        const OpcodeEntry& entry = lookupOpcode(listing.byteAt(cursor, 0));
        out.reserveLine();
        entry.form(listing, cursor, entry.mnemonic);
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
