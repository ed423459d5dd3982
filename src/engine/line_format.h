#pragma once

// A printf-style formatter whose format strings are parsed and checked while
// compiling. A call such as
//     formatTo<"%07Xh: %02X %02X \t%s\n">(sink, address, opcode, operand, mnemonic);
// expands into straight-line code: literal pieces copied with lengths known to
// the compiler, hexadecimal digits from a pair table, no allocation and no
// parsing at run time. A wrong conversion, a missing argument or an argument of
// the wrong kind is a build error.
//
// Conversions: "%0NX" (N = 1..8), "%d", "%lu", "%s", "%c" and "%.2f" with the meaning
// printf gives them for the values the listing uses.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/digit_pairs.h"
#include "common/padded_text.h"
#include "engine/line_layout.h"
#include "engine/output_sink.h"

#ifdef NERVAKOL_CHECK_FORMATS
#include <cstdio>
#include <cstdlib>
#endif

namespace nervakol {

// A non-negative number given exactly in hundredths, printed by "%.2f".
// Callers round on the exact value, which binary floating point cannot do.
struct Hundredths {
    std::uint64_t value;
};

namespace format_detail {

template <std::size_t N>
struct FormatText {
    char text[N]{};
    consteval FormatText(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            text[i] = s[i];
        }
    }
    static constexpr std::size_t length = N - 1;
};

enum class Conversion : std::uint8_t { Hex, Decimal, UnsignedLong, Text, Character, Fixed2 };

struct Piece {
    std::size_t literalBegin = 0;  // the literal text that precedes the conversion
    std::size_t literalLength = 0;
    Conversion conversion = Conversion::Text;
    unsigned width = 0;  // minimum digit count of "%0NX"
};

struct ParsedFormat {
    static constexpr std::size_t maxPieces = 16;
    std::array<Piece, maxPieces> pieces{};
    std::size_t count = 0;
    std::size_t tailBegin = 0;
    std::size_t tailLength = 0;
};

// Throwing from a consteval function makes an unsupported format a build error.
consteval ParsedFormat parseFormat(const char* text, std::size_t length) {
    ParsedFormat parsed;
    std::size_t literalBegin = 0;
    std::size_t i = 0;
    while (i < length) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        Piece piece;
        piece.literalBegin = literalBegin;
        piece.literalLength = i - literalBegin;
        ++i;
        const std::string_view rest(text + i, length - i);
        if (rest.size() >= 3 && rest[0] == '0' && rest[1] >= '1' && rest[1] <= '8' && rest[2] == 'X') {
            piece.conversion = Conversion::Hex;
            piece.width = static_cast<unsigned>(rest[1] - '0');
            i += 3;
        } else if (rest.starts_with("d")) {
            piece.conversion = Conversion::Decimal;
            i += 1;
        } else if (rest.starts_with("lu")) {
            piece.conversion = Conversion::UnsignedLong;
            i += 2;
        } else if (rest.starts_with("s")) {
            piece.conversion = Conversion::Text;
            i += 1;
        } else if (rest.starts_with("c")) {
            piece.conversion = Conversion::Character;
            i += 1;
        } else if (rest.starts_with(".2f")) {
            piece.conversion = Conversion::Fixed2;
            i += 3;
        } else {
            throw "unsupported conversion in format";
        }
        if (parsed.count == ParsedFormat::maxPieces) {
            throw "too many conversions in format";
        }
        parsed.pieces[parsed.count++] = piece;
        literalBegin = i;
    }
    parsed.tailBegin = literalBegin;
    parsed.tailLength = length - literalBegin;
    return parsed;
}

template <FormatText F>
inline constexpr ParsedFormat parsed = parseFormat(F.text, F.length);

inline constexpr char hexDigits[] = "0123456789ABCDEF";

inline constexpr auto hexPairs = [] {
    std::array<char, 512> table{};
    for (std::size_t i = 0; i < 256; ++i) {
        table[2 * i] = hexDigits[i >> 4];
        table[2 * i + 1] = hexDigits[i & 0xF];
    }
    return table;
}();

// Writes the low `count` hex digits of `value` (count 1..8), most significant
// first: pairs of digits from the table, and one single digit when `count` is odd.
inline char* putHexDigits(char* p, std::uint32_t value, unsigned count) {
    unsigned i = count;
    while (i >= 2) {
        i -= 2;
        std::memcpy(p + i, &hexPairs[(value & 0xFF) * 2], 2);
        value >>= 8;
    }
    if (i == 1) {
        p[0] = hexDigits[value & 0xF];
    }
    return p + count;
}

template <unsigned Width>
inline char* putHex(char* p, std::uint32_t value) {
    if constexpr (Width < 8) {
        if ((value >> (4 * Width)) != 0) [[unlikely]] {
            unsigned needed = Width + 1;
            while (needed < 8 && (value >> (4 * needed)) != 0) {
                ++needed;
            }
            return putHexDigits(p, value, needed);
        }
    }
    return putHexDigits(p, value, Width);
}

inline char* putUnsignedDecimal(char* p, std::uint64_t value) {
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    if (value < 100) {
        std::memcpy(p, &decimalPairs[value * 2], 2);
        return p + 2;
    }
    char digits[20];
    char* q = digits + sizeof digits;
    while (value >= 100) {
        q -= 2;
        std::memcpy(q, &decimalPairs[(value % 100) * 2], 2);
        value /= 100;
    }
    if (value >= 10) {
        q -= 2;
        std::memcpy(q, &decimalPairs[value * 2], 2);
    } else {
        *--q = static_cast<char>('0' + value);
    }
    const auto count = static_cast<std::size_t>(digits + sizeof digits - q);
    std::memcpy(p, q, count);
    return p + count;
}

// 0-99 as text and length, so a register or bit number prints without a branch.
struct SmallDecimal {
    char text[2];
    std::uint8_t length;
};

inline constexpr auto smallDecimals = [] {
    std::array<SmallDecimal, 100> table{};
    for (std::size_t i = 0; i < 100; ++i) {
        if (i < 10) {
            table[i] = {{static_cast<char>('0' + i), ' '}, 1};
        } else {
            table[i] = {{static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)}, 2};
        }
    }
    return table;
}();

template <class A>
inline constexpr bool isHexArgument = std::is_integral_v<A>&& std::is_unsigned_v<A> && sizeof(A) <= 4 &&
                                      !std::is_same_v<A, bool>;
template <class A>
inline constexpr bool isDecimalArgument = std::is_integral_v<A> && sizeof(A) <= 4 && !std::is_same_v<A, bool>;

// Upper bound of what a conversion of an argument of type A writes, not
// counting the length of a dynamic text (added at run time).
template <class A>
consteval std::size_t staticBound() {
    if constexpr (std::is_same_v<A, PaddedText>) {
        return sizeof(PaddedText::text);  // the whole padded block is copied
    } else if constexpr (std::is_same_v<A, std::string_view>) {
        return 0;
    } else if constexpr (std::is_same_v<A, Hundredths>) {
        return 24;
    } else {
        return 12;  // eight hex digits, or a sign and ten decimal digits
    }
}

template <class A>
inline std::size_t dynamicLength(const A& argument) {
    if constexpr (std::is_same_v<A, std::string_view>) {
        return argument.size();
    } else {
        return 0;
    }
}

template <Conversion C, unsigned Width, class A>
inline char* writeConversion(char* p, const A& argument) {
    if constexpr (C == Conversion::Hex) {
        static_assert(isHexArgument<A>, "%0NX takes an unsigned integer of at most 32 bits");
        return putHex<Width>(p, argument);
    } else if constexpr (C == Conversion::Decimal) {
        static_assert(isDecimalArgument<A>, "%d takes an integer of at most 32 bits");
        const auto value = static_cast<std::int32_t>(argument);
        if (static_cast<std::uint32_t>(value) < 100) [[likely]] {
            const SmallDecimal& small = smallDecimals[static_cast<std::size_t>(value)];
            std::memcpy(p, small.text, 2);
            return p + small.length;
        }
        if (value < 0) {
            *p++ = '-';
            return putUnsignedDecimal(p, static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)));
        }
        return putUnsignedDecimal(p, static_cast<std::uint64_t>(value));
    } else if constexpr (C == Conversion::UnsignedLong) {
        static_assert(std::is_same_v<A, std::uint32_t>, "%lu takes an unsigned 32-bit value");
        return putUnsignedDecimal(p, argument);
    } else if constexpr (C == Conversion::Text) {
        static_assert(std::is_same_v<A, PaddedText> || std::is_same_v<A, std::string_view>,
                      "%s takes a PaddedText or a std::string_view");
        if constexpr (std::is_same_v<A, PaddedText>) {
            std::memcpy(p, argument.text, sizeof argument.text);
            return p + argument.length;
        } else {
            if (!argument.empty()) {  // an empty view may have no data pointer
                std::memcpy(p, argument.data(), argument.size());
            }
            return p + argument.size();
        }
    } else if constexpr (C == Conversion::Character) {
        static_assert(std::is_same_v<A, char>, "%c takes a char");
        *p = argument;
        return p + 1;
    } else {
        static_assert(std::is_same_v<A, Hundredths>, "%.2f takes Hundredths");
        p = putUnsignedDecimal(p, argument.value / 100);
        *p++ = '.';
        std::memcpy(p, &decimalPairs[(argument.value % 100) * 2], 2);
        return p + 2;
    }
}

template <FormatText F, std::size_t I, class Tuple>
inline char* writePiece(char* p, const Tuple& arguments) {
    constexpr Piece piece = parsed<F>.pieces[I];
    std::memcpy(p, F.text + piece.literalBegin, piece.literalLength);
    p += piece.literalLength;
    return writeConversion<piece.conversion, piece.width>(p, std::get<I>(arguments));
}

template <FormatText F, class Tuple, std::size_t... I>
inline char* writeAll(char* p, const Tuple& arguments, std::index_sequence<I...>) {
    ((p = writePiece<F, I>(p, arguments)), ...);
    std::memcpy(p, F.text + parsed<F>.tailBegin, parsed<F>.tailLength);
    return p + parsed<F>.tailLength;
}

#ifdef NERVAKOL_CHECK_FORMATS
// Checking builds compare every line with what the C library's printf makes of
// the same format string and arguments.
template <Conversion C, class A>
inline auto printfArgument(const A& argument) {
    if constexpr (std::is_same_v<A, PaddedText>) {
        return argument.c_str();
    } else if constexpr (C == Conversion::UnsignedLong) {
        return static_cast<unsigned long>(argument);
    } else if constexpr (C == Conversion::Hex) {
        return static_cast<unsigned>(argument);
    } else {
        return static_cast<int>(argument);
    }
}

template <FormatText F, class... Args>
inline void checkAgainstPrintf(const char* begin, const char* end, const Args&... arguments) {
    // Dynamic texts and "%.2f" (which printf rounds in binary) are left out.
    constexpr bool comparable = ((std::is_same_v<Args, PaddedText> || isDecimalArgument<Args>)&&...);
    if constexpr (comparable) {
        char expected[1024];
        const int n = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return std::snprintf(expected, sizeof expected, F.text,
                                 printfArgument<parsed<F>.pieces[I].conversion>(arguments)...);
        }
        (std::index_sequence_for<Args...>{});
        if (n < 0 || std::string_view(expected, static_cast<std::size_t>(n)) != std::string_view(begin, end)) {
            std::fprintf(stderr, "format mismatch for \"%s\":\n  printf: %s\n  ours:   %.*s\n", F.text, expected,
                         static_cast<int>(end - begin), begin);
            std::abort();
        }
    }
}
#endif

// The bytes of format F with `arguments` at `begin`, whose room the caller
// made sure of; returns the end of what was written.
template <FormatText F, class... Args>
inline char* writeFormatted(char* begin, const Args&... arguments) {
    static_assert(parsed<F>.count == sizeof...(Args),
                  "the number of arguments does not match the conversions of the format");
    char* const end = writeAll<F>(begin, std::forward_as_tuple(arguments...), std::index_sequence_for<Args...>{});
#ifdef NERVAKOL_CHECK_FORMATS
    checkAgainstPrintf<F>(begin, end, arguments...);
#endif
    return end;
}

// What a listing line's format says about its layout, worked out while
// compiling. A place in the format text is named by the literal piece it lies
// in (or ends) and its distance into it; the writer notes where each literal
// piece starts in the output, which turns such a place into a text position.
struct Place {
    std::uint8_t piece = 0;  // 0..count-1 the literal before conversion i; count the tail
    std::uint8_t offset = 0;
};

struct OperandShape {
    Place begin;
    Place end;
    OperandRole role = OperandRole::Register;
};

struct LineShape {
    bool isLine = false;  // false: no mnemonic after the bytes (not a listing line)
    Place mnemonicBegin;
    Place mnemonicEnd;
    bool hasOperands = false;
    Place operandsBegin;
    Place operandsEnd;
    std::array<OperandShape, LineLayout::maxOperands> operands{};
    std::size_t operandCount = 0;
    bool hasComment = false;
    Place commentBegin;
    Place commentEnd;
};

consteval std::size_t conversionLength(Conversion conversion) {
    switch (conversion) {
        case Conversion::Hex:
        case Conversion::Fixed2:
            return 4;
        case Conversion::UnsignedLong:
            return 3;
        default:
            return 2;
    }
}

// The place of format offset `at`, which must lie in a literal or at its end.
consteval Place placeOf(const ParsedFormat& parsed, std::size_t at) {
    for (std::size_t i = 0; i < parsed.count; ++i) {
        const Piece& piece = parsed.pieces[i];
        if (at >= piece.literalBegin && at <= piece.literalBegin + piece.literalLength) {
            return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(at - piece.literalBegin)};
        }
    }
    if (at >= parsed.tailBegin && at <= parsed.tailBegin + parsed.tailLength) {
        return {static_cast<std::uint8_t>(parsed.count), static_cast<std::uint8_t>(at - parsed.tailBegin)};
    }
    throw "a layout boundary inside a conversion";
}

// The role of one operand, from its format text.
// string_view's find compares the pointers its search gives back, which GCC
// does not take as a constant expression in a sanitized build: the layout
// searches its format by index instead.
constexpr std::size_t findIn(std::string_view text, std::string_view part, std::size_t from = 0) {
    for (std::size_t at = from; at + part.size() <= text.size(); ++at) {
        bool equal = true;
        for (std::size_t k = 0; k < part.size() && equal; ++k) {
            equal = text[at + k] == part[k];
        }
        if (equal) {
            return at;
        }
    }
    return std::string_view::npos;
}

constexpr std::size_t findLastIn(std::string_view text, char c) {
    for (std::size_t at = text.size(); at-- > 0;) {
        if (text[at] == c) {
            return at;
        }
    }
    return std::string_view::npos;
}

consteval OperandRole roleOf(std::string_view text) {
    const auto has = [&](std::string_view part) { return findIn(text, part) != std::string_view::npos; };
    if (has("%07X")) {
        return OperandRole::Target;
    }
    if (has("[") || text.starts_with("RegBit:")) {
        return OperandRole::MemoryAddress;
    }
    if (text.starts_with("%02X") && has(":%04X")) {
        return OperandRole::SegmentOffset;
    }
    if (has("X") && has("(R")) {
        return OperandRole::Displacement;
    }
    if (text.starts_with("R%d") || text.starts_with("RR%d") || text.starts_with("(R%d)") ||
        text.starts_with("-(R%d)")) {
        return OperandRole::Register;
    }
    if (text == "BF") {
        return OperandRole::Flag;
    }
    if (text.starts_with("%s")) {
        return OperandRole::RegisterName;
    }
    if (text.starts_with("%02X") || text.starts_with("%04X")) {
        return OperandRole::Immediate;
    }
    throw "an operand whose role the layout does not know";
}

template <FormatText F>
consteval LineShape layoutOf() {
    constexpr ParsedFormat p = parsed<F>;
    const std::string_view text(F.text, F.length);
    LineShape shape;
    // The mnemonic follows the bytes' tab: a conversion with the suffix that
    // follows it directly, or literal text (a data line's "DW").
    const std::size_t tab = findIn(text, "\t");
    if (tab == std::string_view::npos || tab + 1 >= text.size()) {
        return shape;
    }
    const std::size_t mnemonicAt = tab + 1;
    std::size_t after = mnemonicAt;
    if (text.substr(mnemonicAt).starts_with("%s")) {
        after += 2;
        if (text.substr(after).starts_with("%s")) {
            after += 2;
        }
    } else {
        while (after < text.size() && text[after] != '\t' && text[after] != '\n' && text[after] != '%') {
            ++after;
        }
        if (after == mnemonicAt || text[after] == '%') {
            return shape;
        }
    }
    shape.isLine = true;
    shape.mnemonicBegin = placeOf(p, mnemonicAt);
    shape.mnemonicEnd = placeOf(p, after);
    const std::size_t lineEnd = findLastIn(text, '\n');
    const std::size_t comment = findIn(text, "\t;", after);
    const std::size_t operandsEnd = comment == std::string_view::npos ? lineEnd : comment;
    if (comment != std::string_view::npos) {
        shape.hasComment = true;
        shape.commentBegin = placeOf(p, comment + 1);
        shape.commentEnd = placeOf(p, lineEnd);
    }
    if (text[after] != '\t' || after + 1 >= operandsEnd) {
        if (text[after] == '\t' && after + 1 == operandsEnd && comment == std::string_view::npos) {
            shape.hasOperands = true;  // "\t\n": an empty operand field
            shape.operandsBegin = shape.operandsEnd = placeOf(p, after + 1);
        }
        return shape;
    }
    const std::size_t first = text[after + 1] == ' ' ? after + 2 : after + 1;
    shape.hasOperands = true;
    shape.operandsBegin = placeOf(p, first);
    shape.operandsEnd = placeOf(p, operandsEnd);
    for (std::size_t begin = first; begin < operandsEnd;) {
        std::size_t end = findIn(text, ", ", begin);
        if (end == std::string_view::npos || end > operandsEnd) {
            end = operandsEnd;
        }
        if (shape.operandCount == LineLayout::maxOperands) {
            throw "too many operands for the layout";
        }
        shape.operands[shape.operandCount++] = {placeOf(p, begin), placeOf(p, end),
                                                roleOf(text.substr(begin, end - begin))};
        begin = end + 2;
    }
    return shape;
}

template <FormatText F>
inline constexpr LineShape layout = layoutOf<F>();

// Writes as writeAll does, noting where each literal piece starts.
template <FormatText F, class Tuple, std::size_t... I>
inline char* writeAllNoting(char* p, std::uint16_t* starts, const Tuple& arguments, std::index_sequence<I...>) {
    char* const begin = p;
    ((starts[I] = static_cast<std::uint16_t>(p - begin), p = writePiece<F, I>(p, arguments)), ...);
    starts[sizeof...(I)] = static_cast<std::uint16_t>(p - begin);
    std::memcpy(p, F.text + parsed<F>.tailBegin, parsed<F>.tailLength);
    return p + parsed<F>.tailLength;
}

inline TextSpan spanOf(const std::uint16_t* starts, Place begin, Place end) {
    const auto from = static_cast<std::uint16_t>(starts[begin.piece] + begin.offset);
    return {from, static_cast<std::uint16_t>(starts[end.piece] + end.offset - from)};
}

// Writes the line as writeFormatted does and fills `out` with its layout.
template <FormatText F, class... Args>
inline char* writeFormattedWithLayout(char* begin, LineLayout& out, const Args&... arguments) {
    std::uint16_t starts[ParsedFormat::maxPieces + 1];
    char* const end =
        writeAllNoting<F>(begin, starts, std::forward_as_tuple(arguments...), std::index_sequence_for<Args...>{});
    constexpr LineShape shape = layout<F>;
    out = LineLayout{};
    if constexpr (shape.isLine) {
        out.mnemonic = spanOf(starts, shape.mnemonicBegin, shape.mnemonicEnd);
        while (out.mnemonic.length != 0 && begin[out.mnemonic.begin + out.mnemonic.length - 1] == ' ') {
            --out.mnemonic.length;
        }
        if constexpr (shape.hasOperands) {
            out.operands = spanOf(starts, shape.operandsBegin, shape.operandsEnd);
        }
        for (std::size_t k = 0; k < shape.operandCount; ++k) {
            out.operand[k] = {spanOf(starts, shape.operands[k].begin, shape.operands[k].end), shape.operands[k].role};
        }
        out.operandCount = static_cast<std::uint8_t>(shape.operandCount);
        if constexpr (shape.hasComment) {
            out.comment = spanOf(starts, shape.commentBegin, shape.commentEnd);
        }
    }
    return end;
}

template <FormatText F, class... Args>
inline constexpr std::size_t formatBound = F.length + (staticBound<Args>() + ... + 0);

}  // namespace format_detail

// Formats one piece of text into `out`; see the top of this file.
template <format_detail::FormatText F, class... Args>
inline void formatTo(OutputSink& out, const Args&... arguments) {
    const std::size_t needed =
        format_detail::formatBound<F, Args...> + (format_detail::dynamicLength(arguments) + ... + 0);
    out.commit(format_detail::writeFormatted<F>(out.reserve(needed), arguments...));
}

// Formats one listing line into room that the caller reserved with
// reserveLine(), so the line is written without a check or a call. Only for
// formats without run-time texts, whose length is bounded when compiling.
template <format_detail::FormatText F, class... Args>
inline void formatLine(OutputSink& out, const Args&... arguments) {
    static_assert(!(std::is_same_v<Args, std::string_view> || ...), "a listing line takes no run-time texts");
    static_assert(format_detail::formatBound<F, Args...> <= OutputSink::lineLimit,
                  "a listing line must fit OutputSink::lineLimit");
    assert(out.room() >= (format_detail::formatBound<F, Args...>));
    static_assert(format_detail::layout<F>.isLine, "a listing line has a mnemonic after its bytes");
    if (LineLayout* layout = out.lineLayout(); layout != nullptr) [[unlikely]] {
        out.commit(format_detail::writeFormattedWithLayout<F>(out.reservedPosition(), *layout, arguments...));
        return;
    }
    out.commit(format_detail::writeFormatted<F>(out.reservedPosition(), arguments...));
}

}  // namespace nervakol
