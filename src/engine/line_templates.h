#pragma once

// The listing's lines as templates, one per first word: the text of the line
// after its address with a hole for the part that depends on the address or
// the extension word (a target, an immediate, a memory address). A few kinds
// of line fill their hole in a way of their own: two register-file names, a
// signed word, a bit test's three fields. The table is made while building,
// by the forms' own printers (make_line_templates.cpp), and every template is
// checked against its form there; a word whose line has none of these shapes
// (the bit moves) is marked to be printed by its form.
//
// A template is 64 bytes, one cache line, the text first so that the
// writer's fixed-size reads of it stay within the line:
//   0-43   the prefix, then the tail
//   44-47  a constant added to the field (little-endian, as are the masks)
//   48-51  the mask of the instruction's address in the field
//   52-55  the mask of the extension word in the field
//   56     flags (byFormFlag: the form prints the line; baseFlag: the field
//          also counts from the target base; namePairFlag, signedWordFlag,
//          sfrBitTestFlag, indexBitTestFlag: the line is written by
//          writeNamePair, writeSignedWord or writeBitTest)
//   57     columnLength: 6 when the extension word's bytes are shown, else 0
//   58     prefixLength: text before the field ("h: XX YY ", the bytes
//          column's place and what follows it up to the field)
//   59     tailLength: text after the field
//   60     fieldWidth: hex digits of the field (0: no field); for a bit
//          test, the length of the text between its first two fields
//   61     widthRow: the field's row in fieldWidths (times 16): its
//          digits, and an eighth when its value needs it, as "%07X" takes
//   62     endLength: a bit test's text after its displacement
//   63     columnAt: where the extension word's two bytes go in the prefix
//          (9); without them, the prefix's end, which the field covers
// The line is the address ("%07X"), the prefix with the extension word's
// bytes ("ZZ WW ") in their place for a two-word instruction, the field and
// the tail.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/form_support.h"
#include "engine/line_format.h"
#include "engine/listing.h"
#include "engine/sfr_names.h"

namespace nervakol {

// The fixed-size stores below put text in memory order.
static_assert(std::endian::native == std::endian::little, "the templated lines are written for little-endian hosts");

namespace line_template {

inline constexpr std::size_t size = 64;
inline constexpr std::size_t count = 65536;
// Room after the last template, so that the fixed-size copies of the last
// one read inside the table.
inline constexpr std::size_t tablePadding = 64;
inline constexpr std::size_t tableSize = size * count + tablePadding;

inline constexpr std::size_t text = 0;
inline constexpr std::size_t textCapacity = 44;
inline constexpr std::size_t fieldConstant = 44;
inline constexpr std::size_t addressMask = 48;
inline constexpr std::size_t valueMask = 52;
inline constexpr std::size_t flags = 56;
inline constexpr std::size_t columnLength = 57;
inline constexpr std::size_t prefixLength = 58;
inline constexpr std::size_t tailLength = 59;
inline constexpr std::size_t fieldWidth = 60;
inline constexpr std::size_t widthRow = 61;
inline constexpr std::size_t endLength = 62;
inline constexpr std::size_t columnAt = 63;

inline constexpr std::uint8_t byFormFlag = 1;
inline constexpr std::uint8_t namePairFlag = 2;
inline constexpr std::uint8_t signedWordFlag = 4;
inline constexpr std::uint8_t sfrBitTestFlag = 8;
inline constexpr std::uint8_t indexBitTestFlag = 16;
inline constexpr std::uint8_t baseFlag = 32;

// The digits a field takes and the shift that drops the ones before them
// from hexDigits8, by the field's row and the top hex digit of its value:
// rows 0-8 for as many digits, row 9 for seven that take an eighth when the
// value needs it.
struct FieldWidth {
    std::uint8_t shift;
    std::uint8_t width;
};
inline constexpr unsigned widensRow = 9;
inline constexpr unsigned widthRowOf(unsigned width, bool widens) { return 16 * (widens ? widensRow : width); }
inline constexpr auto fieldWidths = [] {
    std::array<FieldWidth, 16 * (widensRow + 1)> table{};
    for (unsigned row = 0; row <= widensRow; ++row) {
        for (unsigned top = 0; top < 16; ++top) {
            const unsigned width = row == widensRow ? 7 + (top != 0) : row;
            table[16 * row + top] = {static_cast<std::uint8_t>((8 * (8 - width)) & 63),
                                     static_cast<std::uint8_t>(width)};
        }
    }
    return table;
}();

// A walk fetches the templates of the words this far and one further ahead
// of the line it writes (about twenty lines: a random image's templates come
// from memory, and ten lines ahead left the walk waiting for them)...
inline constexpr std::uint32_t prefetchAhead = 32;
// ...so the words up to this far ahead must lie in the image.
inline constexpr std::uint32_t prefetchWords = prefetchAhead + 2;

// "h: XX YY ": the part of the prefix before a two-word line's extension bytes.
inline constexpr std::size_t headLength = 9;
// The fixed-size copies the writer makes: they bound the prefix and the tail.
inline constexpr std::size_t prefixCopy = 48;
inline constexpr std::size_t shortPrefix = 32;  // most prefixes: one copy fewer
inline constexpr std::size_t tailCopy = 16;
inline constexpr std::size_t maxPrefix = prefixCopy;
inline constexpr std::size_t maxTail = tailCopy;
// writeBitTest's copies of the text between its fields.
inline constexpr std::size_t maxPiece = 16;
static_assert(text + maxPrefix <= size + tablePadding && text + textCapacity + tailCopy <= size + tablePadding);
// The straight path's copies of the prefix and the tail read within the template.
static_assert(text + maxPrefix + tailCopy <= size && text + textCapacity <= fieldConstant);

}  // namespace line_template

// The table of templates, indexed by first word (opcode byte | operand byte
// << 8), and the words each opcode byte's instruction takes.
extern const char lineTemplateTable[line_template::tableSize];
extern const std::uint8_t opcodeWords[256];

// Where a template's line holds its mnemonic, operands and comment, for the
// views that take lines apart (JSON): one entry a first word, made with the
// templates from the layouts the forms give their lines and checked against
// them for the same values. A line with a shape is
//     address "h: XX YY " [column] "\t" mnemonic [blanks] "\t " operands ["\t" comment] "\n"
// or, without operands,
//     address "h: XX YY " [column] "\t" mnemonic ["\t"] "\n"
// with no other tab; the operands run to the comment's tab or the line feed.
namespace line_shape {

inline constexpr std::size_t size = 4;
inline constexpr std::size_t mnemonicLength = 0;  // 0: the line has no such shape
inline constexpr std::size_t operandsAt = 1;      // in the template's prefix; 0: none
inline constexpr std::size_t commentBack = 2;     // the comment's tab, back from the line feed; 0: none
inline constexpr std::size_t flags = 3;
inline constexpr std::uint8_t trailingTabFlag = 1;  // a line without operands ends in a tab
// The instruction's facts as the shape has them: its kind in the top bits,
// and its target, when it has one, the template's field (fieldValue).
inline constexpr std::uint8_t factsFlag = 2;
inline constexpr std::uint8_t targetFlag = 4;
inline constexpr unsigned kindShift = 4;
// The mnemonic starts this far into the prefix, after "h: XX YY \t".
inline constexpr std::size_t mnemonicAt = line_template::headLength + 1;
// The longest parts a shape has.
inline constexpr std::size_t maxMnemonic = 32;
inline constexpr std::size_t maxPadding = 16;  // the blanks after a mnemonic
inline constexpr std::size_t maxOperands = 48;
inline constexpr std::size_t maxComment = 16;

}  // namespace line_shape

extern const std::uint8_t lineShapeTable[line_template::count * line_shape::size];

// The facts of each first word's instruction, for the walks that collect
// where control goes and print nothing: its kind, and its target made from
// the address or the extension word with no call. Made with the templates
// and shapes and checked against the forms' facts; a word whose facts are
// not so made (the bit tests and bit moves) is marked for its form.
namespace line_facts {

inline constexpr std::size_t size = 4;
inline constexpr std::size_t constant = 0;  // added to the target (16 bits, signed, little-endian)
inline constexpr std::size_t flags = 2;
inline constexpr std::size_t kind = 3;  // an InstructionKind
inline constexpr std::uint8_t byFormFlag = 1;
inline constexpr std::uint8_t targetFlag = 2;
// The target is the extension word from the target base; without it, the
// address plus the constant.
inline constexpr std::uint8_t fromExtensionFlag = 4;

}  // namespace line_facts

extern const std::uint8_t lineFactsTable[line_template::count * line_facts::size];

// The target an entry of lineFactsTable gives (meaningful with targetFlag).
inline std::uint32_t factsEntryTarget(const std::uint8_t* entry, std::uint32_t address, std::uint32_t extension,
                                      std::uint32_t targetBase) {
    std::int16_t constant;
    std::memcpy(&constant, entry + line_facts::constant, 2);
    const bool fromExtension = (entry[line_facts::flags] & line_facts::fromExtensionFlag) != 0;
    return static_cast<std::uint32_t>(constant) + (fromExtension ? targetBase + (extension & 0xFFFFu) : address);
}

// The facts an entry without byFormFlag gives.
inline InstructionFacts factsOfEntry(const std::uint8_t* entry, std::uint32_t address, std::uint32_t extension,
                                     std::uint32_t targetBase) {
    InstructionFacts facts;
    facts.kind = static_cast<InstructionKind>(entry[line_facts::kind]);
    if ((entry[line_facts::flags] & line_facts::targetFlag) != 0) {
        facts.hasTarget = true;
        facts.target = factsEntryTarget(entry, address, extension, targetBase);
    }
    return facts;
}

// The parts of a line written from a template with a shape (see line_shape),
// as offsets from the line's start; `end` is the line feed's. Without
// operands, `operands` and `operandsEnd` are `end`.
struct ShapedLine {
    std::size_t mnemonic;
    std::size_t mnemonicLength;
    std::size_t operands;
    std::size_t operandsEnd;
    std::size_t comment;  // the comment's tab, or `end` when there is none
    std::size_t end;
};

// Where the parts lie in a line of `lineLength` bytes (its line feed
// included) written from `record` with `shape` at an address of
// `addressLength` digits.
inline ShapedLine shapedLine(const char* record, const std::uint8_t* shape, std::size_t addressLength,
                             std::size_t lineLength) {
    const std::size_t front = addressLength + static_cast<std::uint8_t>(record[line_template::columnLength]);
    const std::size_t end = lineLength - 1;
    const std::size_t comment = end - shape[line_shape::commentBack];
    const std::size_t operands = shape[line_shape::operandsAt] == 0 ? end : front + shape[line_shape::operandsAt];
    return {front + line_shape::mnemonicAt, shape[line_shape::mnemonicLength], operands, comment, comment, end};
}

// Asks for the cache line at `address`, to be read soon.
inline void prefetchMemory(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Asks for the template and shape of the first word at `word`, to be read
// soon.
inline void prefetchTemplateAndShape(const std::uint8_t* word) {
    std::uint16_t firstWord;
    std::memcpy(&firstWord, word, 2);
    prefetchMemory(lineTemplateTable + std::size_t{firstWord} * line_template::size);
    prefetchMemory(lineShapeTable + std::size_t{firstWord} * line_shape::size);
}

// `value`'s bytes most significant first.
inline std::uint32_t bytesInTextOrder(std::uint32_t value) {
    return (value >> 24) | (value >> 8 & 0xFF00u) | (value << 8 & 0xFF0000u) | (value << 24);
}

#if defined(__SSE2__)
// The hex digits of the low eight bytes of `bytes`, two a byte, high nibble
// first: each byte is split into its nibbles, one a byte, turned into '0' + n
// and 7 more for A-F, in a vector register with no table.
inline __m128i hexDigitsOfBytes(__m128i bytes) {
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i nibbles = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(bytes, 4), low), _mm_and_si128(bytes, low));
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}
#endif

// The eight hex digits of `value` as they lie in memory, most significant
// first: the bytes of the result in little-endian order. With SSE2 (every
// x86-64) from hexDigitsOfBytes; elsewhere from the table of digit pairs.
inline std::uint64_t hexDigits8(std::uint32_t value) {
#if defined(__SSE2__)
    const __m128i digits = hexDigitsOfBytes(_mm_cvtsi32_si128(static_cast<int>(bytesInTextOrder(value))));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(digits));
#else
    const char* pairs = format_detail::hexPairs.data();
    std::uint16_t digits[4];
    std::memcpy(&digits[0], pairs + 2 * (value >> 24), 2);
    std::memcpy(&digits[1], pairs + 2 * (value >> 16 & 0xFFu), 2);
    std::memcpy(&digits[2], pairs + 2 * (value >> 8 & 0xFFu), 2);
    std::memcpy(&digits[3], pairs + 2 * (value & 0xFFu), 2);
    std::uint64_t text;
    std::memcpy(&text, digits, 8);
    return text;
#endif
}

// The hex digits of the two bytes of `extension` in memory order, low byte
// first ("LlHh" in the bytes of the result, lowest first).
inline std::uint32_t columnDigits(std::uint32_t extension) {
    const char* pairs = format_detail::hexPairs.data();
    std::uint16_t low;
    std::uint16_t high;
    std::memcpy(&low, pairs + 2 * (extension & 0xFFu), 2);
    std::memcpy(&high, pairs + 2 * (extension >> 8 & 0xFFu), 2);
    return low | std::uint32_t{high} << 16;
}

// hexDigits8 of `value` and columnDigits of `extension` (16 bits), with SSE2
// in one conversion of their six bytes.
struct FieldAndColumn {
    std::uint64_t field;
    std::uint32_t column;
};
inline FieldAndColumn hexDigitsWithColumn(std::uint32_t value, std::uint32_t extension) {
#if defined(__SSE2__)
    const __m128i digits = hexDigitsOfBytes(
        _mm_cvtsi64_si128(static_cast<long long>(bytesInTextOrder(value) | std::uint64_t{extension} << 32)));
    return {static_cast<std::uint64_t>(_mm_cvtsi128_si64(digits)),
            static_cast<std::uint32_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(digits, digits)))};
#else
    return {hexDigits8(value), columnDigits(extension)};
#endif
}

// Writes the low `width` (0-8) hex digits of `value` at `p` as one 8-byte
// store; the bytes past them are left for the next writer to overwrite.
inline char* putHexField(char* p, std::uint32_t value, unsigned width) {
    const std::uint64_t digits = hexDigits8(value) >> ((8 * (8 - width)) & 63);
    std::memcpy(p, &digits, 8);
    return p + width;
}

// The digits "%07X" prints: seven, or eight for a value of 2^28 or more.
inline unsigned width7(std::uint32_t value) { return 7u + ((value >> 28) != 0); }

// The three low hex digits of every value 000h-FFFh, four bytes each.
inline constexpr auto lowAddressDigits = [] {
    std::array<char, 4096 * 4> table{};
    for (std::size_t i = 0; i < 4096; ++i) {
        table[4 * i] = format_detail::hexDigits[i >> 8];
        table[4 * i + 1] = format_detail::hexDigits[i >> 4 & 0xF];
        table[4 * i + 2] = format_detail::hexDigits[i & 0xF];
    }
    return table;
}();

// Writes listing lines from their templates. It keeps the text of the
// address's high digits, which change once every 4 KiB of addresses; the
// rest of a line needs no state, so that a walk keeps all of it in registers.
class TemplatedLineWriter {
public:
    // Writes the line of the template `record` for the instruction whose
    // first word is `firstWord` and second word is `extension` (anything for
    // a one-word instruction) at `address`, absolute targets counting from
    // `targetBase`, for any template but a byFormFlag one. Needs room for
    // OutputSink::lineLimit bytes at `p`; returns the line's end.
    char* writeLine(char* p, const char* record, std::uint32_t address, std::uint32_t firstWord,
                    std::uint32_t extension, std::uint32_t targetBase) {
        return writeAfterAddress(writeAddress(p, address), record, address, firstWord, extension, targetBase);
    }

    // The address ("%07X"), at the start of a line.
    char* writeAddress(char* p, std::uint32_t address) {
        if ((address >> 12) != high_) [[unlikely]] {
            high_ = address >> 12;
            const unsigned highLength = 4u + ((address >> 28) != 0);
            highDigits_ = hexDigits8(high_) >> (8 * (8 - highLength));
            lowShift_ = 8 * highLength;
            addressLength_ = highLength + 3;
        }
        // The low three digits join the high ones in one store.
        std::uint32_t low;
        std::memcpy(&low, lowAddressDigits.data() + 4 * (address & 0xFFFu), 4);
        const std::uint64_t digits = highDigits_ | std::uint64_t{low} << lowShift_;
        std::memcpy(p, &digits, 8);
        return p + addressLength_;
    }

    // The same for a line written on its own, with no line before it whose
    // high digits it could share: all eight digits at once, the first
    // dropped when it is a zero of "%07X".
    static char* writeLoneAddress(char* p, std::uint32_t address) {
        const unsigned length = 7u + ((address >> 28) != 0);
        const std::uint64_t digits = hexDigits8(address) >> (8 * (8 - length));
        std::memcpy(p, &digits, 8);
        return p + length;
    }

    // The rest of the line after its address, whatever the template's kind.
    static char* writeAfterAddress(char* p, const char* record, std::uint32_t address, std::uint32_t firstWord,
                                   std::uint32_t extension, std::uint32_t targetBase) {
        using namespace line_template;
        const char kind = record[flags];
        if ((kind & namePairFlag) != 0) {
            return writeNamePair(p, record, extension);
        }
        if ((kind & signedWordFlag) != 0) {
            return writeSignedWord(p, record, extension);
        }
        if ((kind & (sfrBitTestFlag | indexBitTestFlag)) != 0) {
            return writeBitTest(p, record, address, firstWord, extension);
        }
        return writeField(p, record, address, extension, (kind & baseFlag) != 0 ? targetBase : 0);
    }

    // The same for a template with no flags (or baseFlag, with the target
    // base in `constant`): its field is a number made from the address and
    // the extension word by the template's constant and masks.
    static char* writeField(char* p, const char* record, std::uint32_t address, std::uint32_t extension,
                            std::uint32_t constant = 0) {
        using namespace line_template;
        const std::uint32_t value = fieldValue(record, address, extension, constant);
        const FieldAndColumn digits = hexDigitsWithColumn(value, extension);
        p = writePrefix(p, record, digits.column);
        const FieldWidth width = fieldWidths[static_cast<std::uint8_t>(record[widthRow]) + (value >> 28)];
        const std::uint64_t field = digits.field >> width.shift;
        std::memcpy(p, &field, 8);
        return writeTail(p + width.width, record);
    }

    // The same for a template with namePairFlag: its field is the built-in
    // names of the extension word's high and low bytes, in that order.
    static char* writeNamePair(char* p, const char* record, std::uint32_t extension) {
        p = writePrefix(p, record, columnDigits(extension));
        const PaddedText& first = sfrNames[extension >> 8 & 0xFFu];
        const PaddedText& second = sfrNames[extension & 0xFFu];
        std::memcpy(p, first.text, sizeof first.text);
        p += first.length;
        std::memcpy(p, ", ", 2);
        p += 2;
        std::memcpy(p, second.text, sizeof second.text);
        p += second.length;
        return writeTail(p, record);
    }

    // The same for a template with signedWordFlag: its field is the
    // extension word as a signed number, a sign and four hex digits of the
    // magnitude.
    static char* writeSignedWord(char* p, const char* record, std::uint32_t extension) {
        p = writePrefix(p, record, columnDigits(extension));
        p = putSigned(p, signed16(extension), 4);
        return writeTail(p, record);
    }

    // The same for a template with sfrBitTestFlag or indexBitTestFlag, the
    // line of a bit test: the built-in name of the third byte (SfrBitRel) or
    // its signed offset (IdxBitRel), the text after it (fieldWidth bytes),
    // the target, the text after that (tailLength bytes), the displacement
    // and the end of the line (endLength bytes).
    static char* writeBitTest(char* p, const char* record, std::uint32_t address, std::uint32_t firstWord,
                              std::uint32_t extension) {
        using namespace line_template;
        p = writePrefix(p, record, columnDigits(extension));
        const TwoWords w{{address, firstWord & 0xFFu, firstWord >> 8}, extension & 0xFFu, extension >> 8};
        RelativeTarget target;
        if ((record[flags] & sfrBitTestFlag) != 0) {
            const PaddedText& name = sfrNames[w.third];
            std::memcpy(p, name.text, sizeof name.text);
            p += name.length;
            target = sfrBitRelTarget(w);
        } else {
            p = putSigned(p, signed8(w.third), 2);
            target = idxBitRelTarget(w);
        }
        const char* piece = record + text + static_cast<std::uint8_t>(record[prefixLength]);
        std::memcpy(p, piece, 16);
        p += static_cast<std::uint8_t>(record[fieldWidth]);
        piece += static_cast<std::uint8_t>(record[fieldWidth]);
        p = putHexField(p, target.target, width7(target.target));
        std::memcpy(p, piece, 16);
        p += static_cast<std::uint8_t>(record[tailLength]);
        piece += static_cast<std::uint8_t>(record[tailLength]);
        p = putSigned(p, target.distance, 4);
        std::memcpy(p, piece, 16);
        return p + static_cast<std::uint8_t>(record[endLength]);
    }

    // The number in the field of a template with no flags but baseFlag, the
    // target base in `constant` when it has that one.
    static std::uint32_t fieldValue(const char* record, std::uint32_t address, std::uint32_t extension,
                                    std::uint32_t constant) {
        using namespace line_template;
        return constant + load32(record + fieldConstant) + (address & load32(record + addressMask)) +
               (extension & load32(record + valueMask));
    }

    // The same for any straight template, with the target base.
    static std::uint32_t targetOf(const char* record, std::uint32_t address, std::uint32_t extension,
                                  std::uint32_t targetBase) {
        return fieldValue(record, address, extension,
                          (record[line_template::flags] & line_template::baseFlag) != 0 ? targetBase : 0);
    }

    // The line of a template with a shape (line_shape) at `p`, as writeLine
    // writes it (a field alone on the straight path), and where its parts lie.
    ShapedLine writeShapedLine(char* p, const char* record, const std::uint8_t* shape, std::uint32_t address,
                               std::uint32_t firstWord, std::uint32_t extension, std::uint32_t targetBase) {
        return writeShapedRest(p, writeAddress(p, address), record, shape, address, firstWord, extension, targetBase);
    }
    // The same for a line on its own (see writeLoneAddress).
    static ShapedLine writeLoneShapedLine(char* p, const char* record, const std::uint8_t* shape, std::uint32_t address,
                                          std::uint32_t firstWord, std::uint32_t extension, std::uint32_t targetBase) {
        return writeShapedRest(p, writeLoneAddress(p, address), record, shape, address, firstWord, extension,
                               targetBase);
    }

    // The facts of the instruction of a template whose shape has them
    // (factsFlag): its kind, and its target, the template's field.
    static InstructionFacts shapedFacts(const char* record, const std::uint8_t* shape, std::uint32_t address,
                                        std::uint32_t extension, std::uint32_t targetBase) {
        const std::uint8_t flags = shape[line_shape::flags];
        InstructionFacts facts;
        facts.kind = static_cast<InstructionKind>(flags >> line_shape::kindShift);
        if ((flags & line_shape::targetFlag) != 0) {
            facts.hasTarget = true;
            facts.target = targetOf(record, address, extension, targetBase);
        }
        return facts;
    }

private:
    // A shaped line's text after its address, which ends at `afterAddress`.
    static ShapedLine writeShapedRest(char* p, char* afterAddress, const char* record, const std::uint8_t* shape,
                                      std::uint32_t address, std::uint32_t firstWord, std::uint32_t extension,
                                      std::uint32_t targetBase) {
        const char* const end = record[line_template::flags] == 0 ? writeField(afterAddress, record, address, extension)
                                                                  : writeAfterAddress(afterAddress, record, address,
                                                                                      firstWord, extension, targetBase);
        return shapedLine(record, shape, static_cast<std::size_t>(afterAddress - p), static_cast<std::size_t>(end - p));
    }

    static std::uint32_t load32(const char* at) {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return value;
    }

    // The prefix, the extension word's bytes (`column`, columnDigits) in
    // their place for two words; for one, they go where the field comes next.
    static char* writePrefix(char* p, const char* record, std::uint32_t column) {
        using namespace line_template;
        const std::size_t length = static_cast<std::uint8_t>(record[prefixLength]);
        std::memcpy(p, record + text, shortPrefix);
        if (length > shortPrefix) [[unlikely]] {
            std::memcpy(p + shortPrefix, record + text + shortPrefix, prefixCopy - shortPrefix);
        }
        // The bytes' digits go in the zeros the template has for them, in
        // one store with the text around them.
        const std::size_t at = static_cast<std::uint8_t>(record[columnAt]);
        std::uint64_t place;
        std::memcpy(&place, record + text + at, 8);
        place |= (column & 0xFFFFu) | std::uint64_t{column >> 16} << 24;
        std::memcpy(p + at, &place, 8);
        return p + length;
    }

    // A sign and the low `width` hex digits of the magnitude.
    static char* putSigned(char* p, SignMagnitude value, unsigned width) {
        *p = value.sign;
        return putHexField(p + 1, value.magnitude, width);
    }

    static char* writeTail(char* p, const char* record) {
        using namespace line_template;
        std::memcpy(p, record + text + static_cast<std::uint8_t>(record[prefixLength]), tailCopy);
        return p + static_cast<std::uint8_t>(record[tailLength]);
    }

    std::uint32_t high_ = ~0u;  // no address has these high bits
    std::uint64_t highDigits_ = 0;
    unsigned lowShift_ = 0;
    unsigned addressLength_ = 0;
};

}  // namespace nervakol
