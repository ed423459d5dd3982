/*
 * Turns assembly source into placed bytes, labels and messages by running one line routine over
 * the text twice. The first pass moves a location counter to give labels their addresses and
 * records equates; the second looks labels up, encodes and collects bytes by region. A line has to
 * take up the same room in both passes, so the shape of the operands, not a label's value, chooses
 * an instruction's form. The matcher hands field values to the encoder in template order. A second
 * entry point assembles one instruction with the same matcher and encoder, and labels can
 * afterwards become sized symbols.
 */
#include "assembly/assembler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>

#include "common/address_text.h"
#include "common/hex_digit.h"
#include "common/message_text.h"
#include "engine/cond_suffixes.h"
#include "engine/line_format.h"

namespace nervakol {
namespace {

// What each character is to the reader, by table: the reader asks for
// every character of a line.
enum CharacterClass : std::uint8_t { blank = 1, digit = 2, hexLetter = 4, nameStart = 8 };

// Built at compile time, one flag byte for a character code. The classes overlap: A to F carry
// both hexLetter and nameStart, so a word such as add begins like a number and like a name. The
// parsers below therefore try a number first and go back to a name when readNumber refuses.
constexpr auto characterClasses = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        std::uint8_t flags = 0;
        if (c == ' ' || c == '\t') {
            flags |= blank;
        }
        if (c >= '0' && c <= '9') {
            flags |= digit;
        }
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) {
            flags |= hexLetter;
        }
        // The characters ? @ and $ may start a name as letters do, while digits may only follow.
        // The message in lineBody about names that cannot be labels lists the same characters and
        // has to change with this test. Bytes from 80h up get no class, so a non-ASCII letter ends
        // a name.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '?' || c == '@' || c == '$') {
            flags |= nameStart;
        }
        table[c] = flags;
    }
    return table;
}();

// The cast matters where char is signed: a byte such as E9h would otherwise index the table at
// -23.
std::uint8_t classOf(char c) { return characterClasses[static_cast<unsigned char>(c)]; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isBlank(char c) { return (classOf(c) & blank) != 0; }
bool isDigit(char c) { return (classOf(c) & digit) != 0; }
bool isHexDigit(char c) { return (classOf(c) & (digit | hexLetter)) != 0; }
bool isIdentifierStart(char c) { return (classOf(c) & nameStart) != 0; }
bool isIdentifierChar(char c) { return (classOf(c) & (nameStart | digit)) != 0; }

// Directives, condition suffixes and register words are matched through this. Labels and equates
// are compared byte for byte elsewhere, so loop and LOOP are two labels.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

std::string upperCopy(std::string_view text) {
    std::string copy(text);
    for (char& c : copy) {
        c = upper(c);
    }
    return copy;
}

// Returns a view into the caller's text, so it lives no longer than that text does; lineBody
// relies on this when it measures from one piece of a line to another. Spaces and tabs are what
// counts as blank, and a text made of them alone comes back empty.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A text cursor for the operand parsers.
struct Reader {
    std::string_view text;
    std::size_t at = 0;

    bool atEnd() const { return at >= text.size(); }
    // Past the end this gives a zero character, which belongs to no class, so a parser can look
    // ahead without a length check and simply finds no match.
    char peek(std::size_t ahead = 0) const { return at + ahead < text.size() ? text[at + ahead] : '\0'; }
    void skipBlanks() {
        while (at < text.size() && isBlank(text[at])) {
            ++at;
        }
    }
    bool take(char c) {
        // Letters match in either case. The atEnd test keeps the zero that peek gives past the end
        // from being accepted as a character.
        if (upper(peek()) == upper(c) && !atEnd()) {
            ++at;
            return true;
        }
        return false;
    }
    // Returns an empty view and leaves the position alone when no name starts here, so a caller
    // can test for emptiness and try another reading from the same place.
    std::string_view identifier() {
        const std::size_t begin = at;
        if (isIdentifierStart(peek())) {
            while (at < text.size() && isIdentifierChar(text[at])) {
                ++at;
            }
        }
        return text.substr(begin, at - begin);
    }
};

// A number: hexadecimal digits with a trailing h (a first digit A-F too) or
// after 0x, or decimal digits. Nothing of a name may follow it.
std::optional<std::uint64_t> readNumber(Reader& in, std::size_t* digitCount = nullptr) {
    // A digit must follow 0x before the prefix counts. For 0x alone the scan starts at the 0,
    // stops at the x and is refused below, because the x could continue a name.
    const bool prefixed = in.peek() == '0' && (in.peek(1) == 'x' || in.peek(1) == 'X') && isHexDigit(in.peek(2));
    const std::size_t begin = prefixed ? in.at + 2 : in.at;
    std::size_t end = begin;
    // Hex digits are gathered first, since what ends them decides the base: 10h is sixteen, 10 is
    // ten, and 1F without an h is refused by the digit check below. Because letters count, the
    // word each reads as the number EACh, 3756.
    while (end < in.text.size() && isHexDigit(in.text[end])) {
        ++end;
    }
    if (end == begin) {
        return std::nullopt;
    }
    const std::string_view digits = in.text.substr(begin, end - begin);
    const bool hex = prefixed || (end < in.text.size() && upper(in.text[end]) == 'H');
    const std::size_t after = hex && !prefixed ? end + 1 : end;
    // What follows must not continue a name. This is what lets add_loop fail here, as ADD with an
    // underscore behind it, and be read as a label by the caller. It also refuses 0x10h, where the
    // prefix has already fixed the base.
    if (after < in.text.size() && isIdentifierChar(in.text[after])) {
        return std::nullopt;
    }
    if (!hex && !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(hexValue(c));
        // FFFFFFFFh is the largest value that comes back exact. A larger number ends up as 2^33
        // however many digits follow, so it still fails the callers' limits instead of wrapping
        // round to a small value.
        if (value > 0xFFFFFFFFu) {
            value = std::uint64_t{1} << 33;  // too large for anything here; keeps growing bounded
        }
    }
    // Position and digit count change on success alone, and the callers count on that to try a
    // name at the same place after a failure. The count leaves out 0x and h, so 0005h has four
    // digits.
    in.at = after;
    if (digitCount != nullptr) {
        *digitCount = digits.size();
    }
    return value;
}

bool readsAsNumber(std::string_view text) {
    Reader in{text};
    return readNumber(in).has_value() && in.atEnd();
}

// Takes one or two decimal digits for 0 to 15, so 07 is register 7, while 16 and 100 are no
// registers to this test.
std::optional<unsigned> registerNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return std::nullopt;
    }
    const unsigned value = digits.size() == 1 ? digits[0] - '0' : (digits[0] - '0') * 10u + (digits[1] - '0');
    return value <= 15 ? std::optional<unsigned>(value) : std::nullopt;
}

}  // namespace

// BF needs its own test because without an h it is no number. One or two leading Rs are accepted,
// so R5, r5 and RR4 are all caught. Register-file names are left out here, which lets REG move a
// built-in one; readsAsNumberOrRegister adds them.
bool readsAsNumberOrCoreRegister(std::string_view name) {
    if (readsAsNumber(name) || equalsIgnoringCase(name, "BF")) {
        return true;
    }
    if (name.size() >= 2 && upper(name[0]) == 'R') {
        const std::string_view rest = upper(name[1]) == 'R' ? name.substr(2) : name.substr(1);
        return registerNumber(rest).has_value();
    }
    return false;
}

namespace {

// A target: a number, or a label with an optional +N or -N.
struct TargetText {
    bool isNumber;
    std::uint32_t number;
    std::string_view label;
    std::int64_t offset;
};

// Tries a number first and falls back to a label from the same position, which is how bad_loop
// gets past its leading hex digits. One signed number may follow a label, as in loop + 4. The sum
// is formed in encode, since the label's address may not be known yet.
std::optional<TargetText> readTarget(Reader& in) {
    TargetText target{true, 0, {}, 0};
    if (const std::size_t start = in.at; isHexDigit(in.peek())) {
        if (const auto number = readNumber(in); number && *number <= 0xFFFFFFFFu) {
            target.number = static_cast<std::uint32_t>(*number);
            return target;
        }
        in.at = start;
    }
    target.isNumber = false;
    target.label = in.identifier();
    if (target.label.empty()) {
        return std::nullopt;
    }
    const std::size_t afterLabel = in.at;
    in.skipBlanks();
    const char sign = in.peek();
    if (sign == '+' || sign == '-') {
        ++in.at;
        in.skipBlanks();
        const auto amount = readNumber(in);
        if (!amount || *amount > 0xFFFFFFFFu) {
            return std::nullopt;
        }
        target.offset = sign == '-' ? -static_cast<std::int64_t>(*amount) : static_cast<std::int64_t>(*amount);
    } else {
        // No sign follows, so the blanks skipped to look for one are given back and the matcher
        // goes on right behind the label.
        in.at = afterLabel;
    }
    return target;
}

// An equate: NAME EQU VALUE, or .equ NAME, VALUE.
std::optional<std::string> quotedBytes(std::string_view item, std::string& error);

// The value is signed, so a name may stand for -4; range checks wait for the place where it is
// used. Equates outlive the first pass, and `order` is what keeps the second pass from seeing one
// earlier than the first did.
struct Equate {
    std::int64_t value;
    std::size_t line;   // where it is defined, for messages
    std::size_t order;  // its place among all lines read: lines above it cannot use it
};

// What the names of an expression stand for where it stands: equates defined
// above the line, labels (in the second pass; in the first they are not yet
// known), and $, the line's own address.
struct ExpressionScope {
    const std::map<std::string, Equate, std::less<>>* equates = nullptr;
    std::function<std::optional<std::uint32_t>(std::string_view)> label;  // empty in the first pass
    std::uint32_t base = 0;
    std::uint64_t location = 0;
    std::size_t line = 0;          // the line's place among all lines read, included ones too
    bool labelsAreOffsets = true;  // a label stands for its distance from BASE, as a code pointer holds it
};

struct ExpressionValue {
    std::int64_t value = 0;
    bool usesLabel = false;    // its value waits for the second pass
    bool plainNumber = false;  // a number alone, no operator or name
    std::size_t digits = 0;    // of that number
};

// expression := [+|-] term {(+|-) term}; term := number | $ | name | (expression).
// Reads one at `in`; false with `problem` set when the text there is none,
// or names what it cannot have.
// With `withLabels` false, labels are not looked up: the value is only
// known to wait for them (when a form is chosen by the operands' shape).
bool readExpression(Reader& in, const ExpressionScope& scope, ExpressionValue& out, std::string& problem,
                    bool withLabels = true, int depth = 0) {
    // The recursion below makes one call for an open parenthesis, so this cap bounds the stack
    // however long the input is. Depth starts at 0: sixteen nested parentheses are read and the
    // seventeenth is refused.
    if (depth > 16) {
        problem = "parentheses nested too deep";
        return false;
    }
    out = {};
    bool first = true;
    std::size_t terms = 0;
    for (;;) {
        in.skipBlanks();
        int sign = 1;
        const char c = in.peek();
        if (c == '+' || c == '-') {
            sign = c == '-' ? -1 : 1;
            ++in.at;
            in.skipBlanks();
        } else if (!first) {
            break;
        }
        std::int64_t term = 0;
        const std::size_t start = in.at;
        if (in.peek() == '(') {
            ++in.at;
            ExpressionValue inner;
            if (!readExpression(in, scope, inner, problem, withLabels, depth + 1)) {
                return false;
            }
            in.skipBlanks();
            if (!in.take(')')) {
                problem = "a ')' is missing";
                return false;
            }
            term = inner.value;
            // The wait for a label passes outwards, so 2 + (handler) counts as holding one. The
            // inner digit count is not passed on, and (5) is therefore no plain number.
            out.usesLabel = out.usesLabel || inner.usesLabel;
        } else if (in.peek() == '$' && !isIdentifierChar(in.peek(1))) {
            // A $ followed by a name character does not come here: it is left to the name reading
            // below, as names may start with $.
            ++in.at;
            term = static_cast<std::int64_t>(scope.location);
        } else if (in.peek() == '\'') {
            // A character with C's escapes: its byte.
            std::size_t end = in.at + 1;
            // Finds the closing quote, stepping over the character behind a backslash so that '\''
            // ends at its third quote. Without a closing quote `end` reaches or passes the end of
            // the text; substr then clips the literal and quotedBytes reports it.
            while (end < in.text.size() && in.text[end] != '\'') {
                end += in.text[end] == '\\' ? 2 : 1;
            }
            const std::string_view literal = in.text.substr(in.at, end + 1 - in.at);
            const std::optional<std::string> byte = quotedBytes(literal, problem);
            if (!byte) {
                return false;
            }
            term = static_cast<unsigned char>(byte->front());
            in.at = std::min(end + 1, in.text.size());
            // The digits are those the byte needs in hex, because a 4-bit field looks at the
            // count: '\n' is 0Ah and counts one, 'A' is 41h and counts two. A character alone thus
            // passes as a plain number.
            out.digits = term > 0xF ? 2 : 1;
        } else if (isHexDigit(in.peek())) {
            std::size_t digits = 0;
            const auto number = readNumber(in, &digits);
            // Refused at once only when no name can start here either, as with 12ab. A word that
            // begins with a hex letter gets another reading below.
            if (!number && !isIdentifierStart(in.peek())) {
                problem = "no number at " + quotedText(in.text.substr(start));
                return false;
            }
            if (number) {
                if (*number > 0xFFFFFFFFu) {
                    problem = quotedText(in.text.substr(start, in.at - start)) + " is larger than FFFFFFFFh";
                    return false;
                }
                term = static_cast<std::int64_t>(*number);
                out.digits = digits;
            }
        }
        // Nothing has been consumed: either no branch above applied, or the text began with a hex
        // letter without being a number, as bad_loop does. Both cases are read as a name.
        if (in.at == start) {
            const std::string_view name = in.identifier();
            if (name.empty()) {
                problem = first && sign == 1 ? std::string("no value")
                                             : "a value is missing after " + quotedText(in.text.substr(0, start));
                return false;
            }
            const Equate* equate = nullptr;
            if (scope.equates != nullptr) {
                if (const auto found = scope.equates->find(name); found != scope.equates->end()) {
                    equate = &found->second;
                }
            }
            // An equate counts only on lines below its own. Equates stay defined after the first
            // pass, so without this test the second pass would take a name for a number where the
            // first had taken it for a label, and the two could choose instructions of different
            // size.
            if (equate != nullptr && equate->order < scope.line) {
                term = equate->value;
            } else {
                out.usesLabel = true;
                // In the first pass, and while a form is being chosen, the term stays 0 and
                // usesLabel tells the caller not to use the value. An unknown name is no error
                // there, as it may be defined further down.
                if (scope.label && withLabels) {
                    const auto address = equate == nullptr ? scope.label(name) : std::nullopt;
                    if (!address) {
                        problem = equate != nullptr
                                      ? "the equate " + quotedText(name) + " is used above its EQU on line " +
                                            std::to_string(equate->line)
                                      : "undefined label " + quotedText(name);
                        return false;
                    }
                    // The difference is taken in 32 bits. With BASE 8000h a label at 8010h gives
                    // 10h, while one at 7FFEh gives FFFFFFFEh. That is far too large for 16 bits,
                    // so a label below BASE fails the range test instead of being stored as a
                    // negative offset.
                    term = scope.labelsAreOffsets ? static_cast<std::int64_t>(*address - scope.base)
                                                  : static_cast<std::int64_t>(*address);
                }
            }
        }
        // A minus or a second term makes this arithmetic, and the digits as written no longer
        // describe the result: -5 and 2+3 are no plain numbers. A leading plus alone leaves the
        // count as it is.
        if (sign < 0 || terms > 0) {
            out.digits = 0;  // no number alone
        }
        out.value += sign * term;
        ++terms;
        first = false;
        // Tested after each term, so a long expression cannot build up to an overflow of the
        // 64-bit sum.
        if (out.value > 0x1FFFFFFFFll || out.value < -0x1FFFFFFFFll) {
            problem = "the value is far too large";
            return false;
        }
        const std::size_t before = in.at;
        in.skipBlanks();
        if (in.peek() != '+' && in.peek() != '-') {
            // The expression ends before the blanks, so the text that matchOperands keeps for the
            // second pass has none at its end.
            in.at = before;
            break;
        }
    }
    out.plainNumber = terms == 1 && out.digits != 0 && !out.usesLabel;
    if (terms == 0) {
        problem = "no value";
        return false;
    }
    return true;
}

// Reads a register-file name, or SFR:10h for a location given by number, and puts the position
// back when it finds neither, so that the caller may try another reading.
std::optional<std::uint8_t> readRegisterFile(Reader& in, const RegisterFileNames& registers) {
    const std::size_t start = in.at;
    const std::string_view name = in.identifier();
    if (name.empty()) {
        return std::nullopt;
    }
    if (equalsIgnoringCase(name, "SFR") && in.peek() == ':') {
        ++in.at;
        const auto number = readNumber(in);
        if (!number || *number > 0xFF) {
            in.at = start;
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(*number);
    }
    const auto location = registers.find(name);
    if (!location) {
        in.at = start;
    }
    return location;
}

// Whether an expression may start with `c` (a number, a name, $, a sign, a parenthesis).
bool isExpressionStart(char c) {
    return isHexDigit(c) || isIdentifierStart(c) || c == '$' || c == '(' || c == '-' || c == '+' || c == '\'';
}

// Whether the text at `in` is a register or a register-file name, which no
// expression names.
bool startsWithRegister(const Reader& in, const RegisterFileNames& registers) {
    // Works on a copy of the reader, so `in` does not move. Without this test R2 would pass as a
    // label not yet known, and an instruction with a register operand could match a form with a
    // 16-bit immediate.
    Reader look = in;
    const std::string_view name = look.identifier();
    return !name.empty() && (readsAsNumberOrRegister(name, registers) || equalsIgnoringCase(name, "SFR"));
}

// Whether an operator follows (after blanks): the number before it is part
// of an expression.
bool continuesExpression(const Reader& in) {
    Reader look = in;
    look.skipBlanks();
    return look.peek() == '+' || look.peek() == '-';
}

// Zero needs one digit, 0Fh one and 10h two. This replaces the digits as written when a value
// comes from an expression, so that an equate of 5 still fits a 4-bit field.
std::size_t hexDigitsOf(std::uint64_t value) {
    std::size_t digits = 1;
    while (value > 0xF) {
        value >>= 4;
        ++digits;
    }
    return digits;
}

// A field's value as the operand text gives it.
// Left unset until the matcher gives them, as most fields are no targets.
struct FieldValue {
    std::uint32_t value;
    TargetText target;
    std::string_view expression;  // a 16-bit field's expression with labels, valued in the second pass
};

// Bounds the arrays that matchOperands fills and encode reads. Neither checks its index, so a
// template with a fifth field needs this raised first.
constexpr std::size_t maxFields = 4;

// Matches `operands` against the template of `syntax`; the fields' values
// go to `values` in template order.
// With `scope`, a number may be an expression (see readExpression): one
// with labels only in a 16-bit field.
bool matchOperands(const InstructionSyntax& syntax, std::string_view operands, const RegisterFileNames& registers,
                   std::array<FieldValue, maxFields>& values, const ExpressionScope* scope) {
    Reader in{operands};
    std::size_t field = 0;
    // Template and text are walked together without backtracking: the first piece that does not
    // fit ends the attempt, and selectSyntax goes on to the next form. Values written until then
    // are stale, but a later form overwrites the fields it uses.
    for (const TemplatePiece& piece : syntax.pieces) {
        if (!piece.isField) {
            for (const char c : piece.literal) {
                // A blank in the template stands for a run of blanks, even an empty one, and a
                // comma in the text may have blanks before it. The other characters are matched
                // one for one, in either case.
                if (c == ' ') {
                    in.skipBlanks();
                } else if (c == ',') {
                    in.skipBlanks();
                    if (!in.take(',')) {
                        return false;
                    }
                } else if (!in.take(c)) {
                    return false;
                }
            }
            continue;
        }
        FieldValue& out = values[field++];
        // Cleared for each field because encode takes a non-empty expression as a sign that the
        // value is still to be worked out. One left by a form tried earlier would be evaluated for
        // the wrong field.
        out.expression = {};
        switch (piece.field) {
            case FieldKind::HighNibble:
            case FieldKind::LowNibble:
            case FieldKind::OpcodeNibble: {
                // Only the digits are read here; letters before a register's number have to come
                // from the template's literal. An empty run or a number above 15 ends the match.
                const std::size_t begin = in.at;
                while (isDigit(in.peek())) {
                    ++in.at;
                }
                const auto number = registerNumber(in.text.substr(begin, in.at - begin));
                if (!number) {
                    return false;
                }
                out.value = *number;
                break;
            }
            case FieldKind::Nibble:
            case FieldKind::OperandByte:
            case FieldKind::ThirdByte:
            case FieldKind::Word: {
                // A 4-bit immediate is written with at most two digits, as
                // the listing prints it: "0005h" reads as a 16-bit one.
                std::size_t digits = 0;
                std::uint64_t number = 0;
                bool have = false;
                // A number alone takes the short road; anything more is an expression.
                const std::size_t before = in.at;
                if (const auto read = readNumber(in, &digits)) {
                    number = *read;
                    have = true;
                }
                // Drops the number when an operator follows, as in 10h + 2, or when none was read,
                // and starts over with the expression reader. The digit count goes too, since that
                // of the first number says nothing about the sum.
                if (scope != nullptr && (!have || continuesExpression(in))) {
                    in.at = before;
                    have = false;
                    digits = 0;
                }
                if (scope != nullptr && !have && isExpressionStart(in.peek()) && !startsWithRegister(in, registers)) {
                    const std::size_t start = in.at;
                    ExpressionValue e;
                    std::string problem;
                    // Labels are not looked up here, even in the second pass: the form has to come
                    // out the same in both passes. An undefined name is reported later, when
                    // encode reads the expression again.
                    if (!readExpression(in, *scope, e, problem, false)) {
                        return false;
                    }
                    if (e.usesLabel) {
                        // The value is unknown, so it cannot be shown to fit 4 or 8 bits. Such a
                        // field refuses, and a form with a 16-bit one may still match. There the
                        // text is kept, and encode evaluates it once labels have addresses.
                        if (piece.field != FieldKind::Word) {
                            return false;
                        }
                        out.value = 0;
                        out.expression = in.text.substr(start, in.at - start);
                        break;
                    }
                    if (e.value < 0) {
                        return false;
                    }
                    number = static_cast<std::uint64_t>(e.value);
                    have = true;
                    // A value made by an expression reads as written in as few digits as it needs.
                    digits = e.plainNumber ? e.digits : hexDigitsOf(number);
                }
                // 0Fh and 15 pass with two digits; 00Fh has three and is left to a wider form,
                // although its value would fit.
                if (piece.field == FieldKind::Nibble && digits > 2) {
                    return false;
                }
                const std::uint64_t limit = piece.field == FieldKind::Nibble ? 0xF
                                            : piece.field == FieldKind::Word ? 0xFFFF
                                                                             : 0xFF;
                if (!have || number > limit) {
                    return false;
                }
                out.value = static_cast<std::uint32_t>(number);
                break;
            }
            case FieldKind::SignedWord:
            case FieldKind::SignedThird: {
                const bool negative = in.peek() == '-';
                if (in.peek() == '+' || negative) {
                    ++in.at;
                }
                const auto number = readNumber(in);
                // `half` is the magnitude of the lowest value. For a byte it is 80h: -80h is taken
                // and stored as 80h, while +80h is refused because the positive side ends at 7Fh.
                const std::uint64_t half = piece.field == FieldKind::SignedWord ? 0x8000 : 0x80;
                if (!number || *number > (negative ? half : half - 1)) {
                    return false;
                }
                // Two's complement worked out in unsigned numbers: -8 in a byte is 100h - 8, F8h.
                // The mask is there for -0, where 100h - 0 would otherwise set a bit of the next
                // field.
                out.value = static_cast<std::uint32_t>(negative ? 2 * half - *number : *number) &
                            static_cast<std::uint32_t>(2 * half - 1);
                break;
            }
            case FieldKind::RegisterFile:
            case FieldKind::RegisterFileThird:
            case FieldKind::RegisterFileFourth: {
                const auto location = readRegisterFile(in, registers);
                if (!location) {
                    return false;
                }
                out.value = *location;
                break;
            }
            case FieldKind::AbsoluteTarget:
            case FieldKind::Relative8:
            case FieldKind::Relative12:
            case FieldKind::BitRelative:
            case FieldKind::ByteRelative: {
                // How far the target lies is not looked at here, so one out of reach does not send
                // the matcher on to another form. encode reports it with the distance.
                const auto target = readTarget(in);
                if (!target) {
                    return false;
                }
                out.target = *target;
                break;
            }
        }
    }
    // The operand text must be used up, or a form with fewer operands would accept a line that has
    // more.
    in.skipBlanks();
    return in.atEnd();
}

// The condition code of a suffix (".Z"), or nothing when it is none.
std::optional<unsigned> conditionCode(std::string_view suffix) {
    for (unsigned code = 0; code < condSuffixes.size(); ++code) {
        // Code 8 is left out because it is the one used when no suffix is written, the default in
        // Candidates. Its table entry is therefore not accepted as a suffix.
        if (code != 8 && equalsIgnoringCase(condSuffixes[code].view(), suffix)) {
            return code;
        }
    }
    return std::nullopt;
}

std::string hexText(std::uint32_t value) {
    StringSink text;
    formatTo<"%07Xh">(text, value);
    return text.text();
}

std::string distanceText(std::int64_t distance) {
    StringSink text;
    const std::uint64_t magnitude =
        distance < 0 ? static_cast<std::uint64_t>(-distance) : static_cast<std::uint64_t>(distance);
    formatTo<"%c%04Xh">(text, distance < 0 ? '-' : '+',
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(magnitude, 0xFFFFFFFFu)));
    return text.text();
}

struct Reach {
    std::int64_t lowest;
    std::int64_t highest;
    bool words;  // counted in words: the distance must be even
};

// The bounds are those of a signed count in the field, doubled where it counts words: 8 bits hold
// -80h to 7Fh words, which is -100h to FEh bytes, and 12 bits hold -800h to 7FFh words, -1000h to
// FFEh bytes. The default is for fields that count bytes.
Reach reachOf(FieldKind kind) {
    switch (kind) {
        case FieldKind::Relative8:
            return {-0x100, 0xFE, true};
        case FieldKind::Relative12:
        case FieldKind::BitRelative:
            return {-0x1000, 0xFFE, true};
        default:
            return {-0x80, 0x7F, false};
    }
}

// Puts the fields' values and the condition into the instruction's bits.
std::optional<EncodedInstruction> encode(const InstructionSyntax& syntax,
                                         const std::array<FieldValue, maxFields>& values, unsigned condition,
                                         std::uint32_t address, std::uint32_t base, const LabelLookup& labels,
                                         std::string& error, const ExpressionScope* scope = nullptr) {
    // The instruction is built in one 32-bit value, first byte lowest: the opcode in bits 0 to 7,
    // the operand byte in 8 to 15, the extension word from 16 up. The shifts below follow from
    // that layout.
    std::uint32_t bits = syntax.opcode | syntax.fixedBits;
    if (syntax.condition == ConditionField::OperandHigh) {
        bits |= condition << 12;
    } else if (syntax.condition == ConditionField::OpcodeLow) {
        bits |= condition;
    }
    std::size_t field = 0;
    for (const TemplatePiece& piece : syntax.pieces) {
        if (!piece.isField) {
            continue;
        }
        // Fields are counted exactly as matchOperands counts them, with literals skipped. The two
        // loops must keep the same order, or values end up in the wrong bits.
        const FieldValue& v = values[field++];
        switch (piece.field) {
            case FieldKind::HighNibble:
                bits |= v.value << 12;
                break;
            case FieldKind::LowNibble:
            case FieldKind::Nibble:
                bits |= v.value << 8;
                break;
            case FieldKind::OpcodeNibble:
                bits |= v.value;
                break;
            case FieldKind::OperandByte:
            case FieldKind::RegisterFile:
                bits |= v.value << 8;
                break;
            case FieldKind::ThirdByte:
            case FieldKind::SignedThird:
            case FieldKind::RegisterFileThird:
                bits |= v.value << 16;
                break;
            case FieldKind::RegisterFileFourth:
                bits |= v.value << 24;
                break;
            case FieldKind::Word:
            case FieldKind::SignedWord: {
                std::uint32_t value = v.value;
                // The text was kept because it holds a label. It is read again with look-up on, so
                // undefined labels and values above FFFFh come to light here. A value below zero
                // is refused too, not stored as two's complement.
                if (!v.expression.empty() && scope != nullptr) {
                    Reader in{v.expression};
                    ExpressionValue e;
                    if (!readExpression(in, *scope, e, error)) {
                        return std::nullopt;
                    }
                    if (e.value < 0 || e.value > 0xFFFF) {
                        error = quotedText(v.expression) + " is " +
                                (e.value < 0 ? "negative" : hexText(static_cast<std::uint32_t>(e.value))) +
                                ", which does not fit a 16-bit field (0 to FFFFh)";
                        return std::nullopt;
                    }
                    value = static_cast<std::uint32_t>(e.value);
                }
                bits |= value << 16;
                break;
            }
            case FieldKind::AbsoluteTarget:
            case FieldKind::Relative8:
            case FieldKind::Relative12:
            case FieldKind::BitRelative:
            case FieldKind::ByteRelative: {
                std::uint32_t target = v.target.number;
                if (!v.target.isNumber) {
                    const auto found = labels(v.target.label);
                    if (!found) {
                        error = "undefined label " + quotedText(v.target.label);
                        return std::nullopt;
                    }
                    // Adds modulo 2^32, so a negative offset works through its two's complement: a
                    // label at 8010h with -4 gives 800Ch.
                    target = *found + static_cast<std::uint32_t>(v.target.offset);
                }
                if (piece.field == FieldKind::AbsoluteTarget) {
                    // One unsigned comparison tests both ends, since a target below BASE wraps to
                    // a large number. With BASE 10000h, 18000h is stored as 8000h, while FFFEh
                    // gives FFFFFFFEh and is refused.
                    const std::uint32_t offset = target - base;
                    if (offset > 0xFFFFu) {
                        error = "target " + hexText(target) + " lies outside BASE to BASE + FFFFh (" + hexText(base) +
                                " to " + hexText(base + 0xFFFFu) + ")";
                        return std::nullopt;
                    }
                    bits |= offset << 16;
                    break;
                }
                // Distances count from the following instruction, so a one-word branch to itself
                // is -2 bytes. Read as a signed 32-bit number, the difference also makes a branch
                // across FFFFFFFFh to 0 a short one. From 8000h to 8010h a one-word branch has
                // distance 0Eh, a count of 7 words.
                const std::uint32_t next = address + (syntax.words == 2 ? 4u : 2u);
                const auto distance = static_cast<std::int64_t>(static_cast<std::int32_t>(target - next));
                const Reach reach = reachOf(piece.field);
                if (reach.words && (distance & 1) != 0) {
                    error = "target " + hexText(target) + " is " + distanceText(distance) +
                            " bytes away, an odd distance, and " + std::string(syntax.mnemonic) +
                            " branches by whole words";
                    return std::nullopt;
                }
                if (distance < reach.lowest || distance > reach.highest) {
                    error = "target " + hexText(target) + " is " + distanceText(distance) +
                            " bytes away, out of the reach of " + std::string(syntax.mnemonic) + " (" +
                            distanceText(reach.lowest) + " to " + distanceText(reach.highest) + ")";
                    return std::nullopt;
                }
                // Odd distances were refused above, so halving is exact for negative ones too. The
                // 12-bit fields split the count into a low byte and a top nibble: -1000h gives a
                // count of -800h, stored as 00h and 8.
                const auto count = static_cast<std::uint32_t>(reach.words ? distance / 2 : distance);
                if (piece.field == FieldKind::Relative8) {
                    bits |= (count & 0xFFu) << 8;
                } else if (piece.field == FieldKind::Relative12) {
                    bits |= (count & 0xFFu) << 8 | (count >> 8 & 0xFu);
                } else if (piece.field == FieldKind::BitRelative) {
                    bits |= (count & 0xFFu) << 24 | (count >> 8 & 0xFu) << 8;
                } else {
                    bits |= (count & 0xFFu) << 24;
                }
                break;
            }
        }
    }
    // These bits are another reading's: the listing would show BAND, BOR or BXOR.
    if (const InstructionSyntax* printed = readingOf(bits); printed != &syntax) {
        error = "these operands make the bytes of " + std::string(printed != nullptr ? printed->mnemonic : "???") +
                " " + describePattern(*printed) + ": write that instead";
        return std::nullopt;
    }
    EncodedInstruction out;
    out.size = static_cast<std::uint8_t>(2 * syntax.words);
    // The low byte comes first in memory, which puts the opcode byte at the front. Four bytes are
    // filled even for a one-word instruction; `size` tells how many of them count.
    for (unsigned k = 0; k < 4; ++k) {
        out.bytes[k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    return out;
}

// The readings a mnemonic with its suffix may take, and the condition code.
struct Candidates {
    const std::vector<const InstructionSyntax*>* syntaxes = nullptr;
    unsigned condition = 8;
    bool suffixed = false;
};

std::optional<Candidates> candidatesFor(std::string_view mnemonic, std::string& error) {
    const std::size_t dot = mnemonic.find('.');
    const std::string_view base = mnemonic.substr(0, dot);
    char upperBase[PaddedText::capacity + 1];
    // The length is tested before the copy, as the upper-case name goes into a fixed buffer.
    // Asking syntaxesOf with upper-case letters is what lets a source write mnemonics in either
    // case.
    if (base.size() > PaddedText::capacity) {
        error = "unknown mnemonic " + quotedText(mnemonic);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        upperBase[i] = upper(base[i]);
    }
    Candidates found;
    found.syntaxes = &syntaxesOf(std::string_view(upperBase, base.size()));
    // After this test the list holds at least one reading, which instruction() relies on when it
    // takes the front one without asking.
    if (found.syntaxes->empty()) {
        error = "unknown mnemonic " + quotedText(base);
        return std::nullopt;
    }
    if (dot != std::string_view::npos) {
        const std::string_view suffix = mnemonic.substr(dot);
        const bool conditional =
            std::any_of(found.syntaxes->begin(), found.syntaxes->end(),
                        [](const InstructionSyntax* s) { return s->condition != ConditionField::None; });
        // One conditional reading is enough for the mnemonic to take a suffix; takesSuffix later
        // passes over those of its readings that have no condition field.
        if (!conditional) {
            error = std::string(base) + " takes no condition suffix (" + quotedText(suffix) + ")";
            return std::nullopt;
        }
        const auto code = conditionCode(suffix);
        if (!code) {
            error = "unknown condition suffix " + quotedText(suffix);
            return std::nullopt;
        }
        found.condition = *code;
        found.suffixed = true;
    }
    return found;
}

// Whether a reading takes a mnemonic written with or without a suffix.
bool takesSuffix(const InstructionSyntax& syntax, bool suffixed) {
    // A reading may demand a suffix, allow one or have no place for it. One that allows it and is
    // written bare gets condition code 8.
    if (syntax.suffixRequired) {
        return suffixed;
    }
    if (suffixed) {
        return syntax.condition != ConditionField::None;
    }
    return true;
}

// Lists the patterns the mnemonic could have taken with its suffix as written. Two readings can
// have the same pattern text, which is then shown once.
std::string noFormMessage(std::string_view mnemonic, std::string_view operands, const Candidates& candidates) {
    std::string message = "operands " + quotedText(operands) + " fit no form of " + std::string(mnemonic) + " (";
    std::vector<std::string> shown;
    for (const InstructionSyntax* syntax : *candidates.syntaxes) {
        if (!takesSuffix(*syntax, candidates.suffixed)) {
            continue;
        }
        std::string text = describePattern(*syntax);
        if (std::find(shown.begin(), shown.end(), text) == shown.end()) {
            shown.push_back(std::move(text));
        }
    }
    for (std::size_t k = 0; k < shown.size(); ++k) {
        message += (k == 0 ? "" : " | ") + shown[k];
    }
    return message + ")";
}

// The reading that the operands' shape selects: the first in opcode order.
const InstructionSyntax* selectSyntax(const Candidates& candidates, std::string_view operands,
                                      const RegisterFileNames& registers, std::array<FieldValue, maxFields>& values,
                                      const ExpressionScope* scope = nullptr) {
    for (const InstructionSyntax* syntax : *candidates.syntaxes) {
        if (takesSuffix(*syntax, candidates.suffixed) && matchOperands(*syntax, operands, registers, values, scope)) {
            return syntax;
        }
    }
    return nullptr;
}

// One source line taken apart.
struct SplitLine {
    std::string_view label;                // before a ':' at the start, or empty
    std::string_view mnemonic;             // the first word after it, or empty
    std::string_view operands;             // the rest, without the comment
    std::string_view comment;              // after the ';', or empty
    int columnBytes = -1;                  // how many bytes a listing's bytes column shows, or -1
    std::array<std::uint8_t, 4> column{};  // the first four of them
    std::uint32_t columnAddress = 0;       // the address column's, where columnBytes >= 0
    bool badLabel = false;                 // a ':' after something that is no label
    std::string_view labelText;            // what stands before that ':'
};

bool holdsInstructionText(std::string_view comment);

// The listing's address column: seven hex digits or more, "h:". A label
// cannot read as a number, and none this long would be chosen.
bool isColumnAddress(std::string_view text, std::size_t& end) {
    // With seven digits as the least, a short label such as bad: is not taken for an address. In
    // 0008000h: the digits stop at 7 and the column ends at 9, behind the colon; splitLine finds
    // the digits again by leaving off two characters.
    std::size_t i = 0;
    while (i < text.size() && isHexDigit(text[i])) {
        ++i;
    }
    if (i < 7 || i + 1 >= text.size() || upper(text[i]) != 'H' || text[i + 1] != ':') {
        return false;
    }
    end = i + 2;
    return true;
}

// Where `what` first stands outside quotes ("a;b", 'x'), from `from`, or npos.
std::size_t findOutsideQuotes(std::string_view text, char what, std::size_t from = 0) {
    // Remembers which quote is open, so an apostrophe inside a double-quoted string does not close
    // it. `from` must lie outside quotes, as the place behind a comma found here does.
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == '\\') {
                ++i;  // an escaped character, a quote among them
            } else if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == what) {
            return i;
        }
    }
    return std::string_view::npos;
}

SplitLine splitLine(std::string_view text) {
    SplitLine line;
    // Nearly every line holds no quote: its comment starts at its first ';'.
    const bool quotes = text.find('"') != std::string_view::npos || text.find('\'') != std::string_view::npos;
    if (const std::size_t comment = quotes ? findOutsideQuotes(text, ';') : text.find(';');
        comment != std::string_view::npos) {
        // The comment is kept because directive() looks at it to tell a DW that holds an
        // instruction from one that holds data.
        line.comment = text.substr(comment + 1);
        text = text.substr(0, comment);
    }
    std::size_t columnEnd = 0;
    if (isColumnAddress(text, columnEnd)) {
        for (std::size_t k = 0; k + 2 < columnEnd; ++k) {  // the digits before "h:"
            // Shifts four bits in for a digit, so of a longer column the last eight digits remain,
            // which is what checkColumns compares with a 32-bit address.
            line.columnAddress = line.columnAddress << 4 | static_cast<unsigned>(hexValue(text[k]));
        }
        // The bytes column runs to the tab before the mnemonic.
        std::string_view rest = text.substr(columnEnd);
        // With a tab, what stands before it belongs to the column and the instruction follows it.
        // Without one, at most four pairs are taken as bytes and the rest is the instruction.
        const std::size_t tab = rest.find('\t');
        std::string_view bytes = tab == std::string_view::npos ? rest : rest.substr(0, tab);
        int count = 0;
        std::size_t i = 0;
        while (true) {
            while (i < bytes.size() && bytes[i] == ' ') {
                ++i;
            }
            // A pair counts only when a blank or the end follows, so in 08 01 ADD the scan stops
            // at ADD and does not read AD as a byte. Pairs beyond the fourth are counted but not
            // stored.
            if (i + 2 <= bytes.size() && isHexDigit(bytes[i]) && isHexDigit(bytes[i + 1]) &&
                (i + 2 == bytes.size() || isBlank(bytes[i + 2])) && (tab != std::string_view::npos || count < 4)) {
                if (count < 4) {
                    line.column[static_cast<std::size_t>(count)] =
                        static_cast<std::uint8_t>(hexValue(bytes[i]) << 4 | hexValue(bytes[i + 1]));
                }
                ++count;
                i += 2;
                continue;
            }
            break;
        }
        line.columnBytes = count;
        text = tab == std::string_view::npos ? bytes.substr(i) : rest.substr(tab + 1);
    }
    text = trimmed(text);
    // A first word that holds a colon is a label, with what follows it.
    std::size_t wordEnd = 0;
    // Stops at a blank or a colon, whichever comes first. In ENTRY 0000h:8000h the blank does, so
    // that colon makes no label.
    while (wordEnd < text.size() && !isBlank(text[wordEnd]) && text[wordEnd] != ':') {
        ++wordEnd;
    }
    if (wordEnd < text.size() && text[wordEnd] == ':' && wordEnd > 0) {
        const std::string_view before = text.substr(0, wordEnd);
        if (isIdentifier(before)) {
            line.label = before;
        } else {
            line.badLabel = true;
            line.labelText = before;
        }
        // The word is looked for again behind the label, this time up to a blank only, so a line
        // can hold one label and not two.
        text = trimmed(text.substr(wordEnd + 1));
        wordEnd = 0;
        while (wordEnd < text.size() && !isBlank(text[wordEnd])) {
            ++wordEnd;
        }
    }
    line.mnemonic = text.substr(0, wordEnd);
    line.operands = trimmed(text.substr(wordEnd));
    return line;
}

// The bytes of a string ("ab\\n") or a character ('A') with C's escapes:
// \\n \\r \\t \\0 \\\\ \\' \\" and \\xNN. A character is one byte.
std::optional<std::string> quotedBytes(std::string_view item, std::string& error) {
    // The item must not be empty, as its first character is taken for the quote. The callers have
    // seen a quote there before they call.
    const char quote = item.front();
    if (item.size() < 2 || item.back() != quote) {
        error = quotedText(item) + " does not end with its quote";
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 1; i + 1 < item.size(); ++i) {
        char c = item[i];
        if (c == '\\') {
            // At least one character and the closing quote must follow the backslash. In "ab\" the
            // backslash covers the last quote, so the string has no end.
            if (i + 2 >= item.size()) {
                error = quotedText(item) + " ends inside an escape";
                return std::nullopt;
            }
            const char e = item[++i];
            // \x takes exactly two hex digits: \x41B is the byte 41h and then the letter B, and
            // with fewer digits it counts as an unknown escape. \0 is a zero byte by itself, so
            // \012 gives 00h and the characters 1 and 2.
            if (e == 'x' && i + 2 < item.size() && isHexDigit(item[i + 1]) && isHexDigit(item[i + 2])) {
                c = static_cast<char>(hexValue(item[i + 1]) << 4 | hexValue(item[i + 2]));
                i += 2;
            } else if (e == 'n' || e == 'r' || e == 't' || e == '0' || e == '\\' || e == '\'' || e == '"') {
                c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '0' ? '\0' : e;
            } else {
                error = quotedText(item) + " holds an unknown escape";
                return std::nullopt;
            }
        }
        bytes += c;
    }
    // readExpression takes the first byte of the result unasked, so an empty '' has to fail here,
    // as a longer one does.
    if (quote == '\'' && bytes.size() != 1) {
        error = quotedText(item) + " is no single character";
        return std::nullopt;
    }
    return bytes;
}

// Splits "a, b, c" into its items.
std::vector<std::string_view> listItems(std::string_view text) {
    std::vector<std::string_view> items;
    // A blank text has no items, while "a, ,b" has three with an empty one in the middle, which is
    // left for the caller to refuse.
    if (trimmed(text).empty()) {
        return items;
    }
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = findOutsideQuotes(text, ',', at);
        items.push_back(
            trimmed(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at)));
        if (comma == std::string_view::npos) {
            return items;
        }
        at = comma + 1;
    }
}

struct LabelDefinition {
    std::uint32_t address;
    std::uint32_t line;  // a source of 2^32 lines would be hundreds of GB
};

// The labels of a source: names in one block of text, found through an
// open-addressed table of 20-byte slots, so that a source of a million
// labels costs no allocation per label, about 40 bytes and a name each, and
// little more than one cache miss per look-up.
class LabelTable {
public:
    // The number of slots must be a power of two, because the probes wrap with size - 1 as a mask.
    // grow doubles it and so keeps it one.
    LabelTable() : slots_(1024) {}

    const LabelDefinition* find(std::string_view name) const {
        const auto hash = hashOf(name);
        // Linear probing from the hash's own slot. The loop ends at a match or a free slot and has
        // no other end; add keeps at least half of the slots free, so one is reached.
        for (std::size_t k = hash & (slots_.size() - 1);; k = (k + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[k];
            if (slot.length == 0) {
                return nullptr;
            }
            if (slot.hash == hash && nameOf(slot) == name) {
                return &slot.definition;
            }
        }
    }

    // Adds `name`, or gives the definition it has already.
    std::pair<const LabelDefinition*, bool> add(std::string_view name, const LabelDefinition& definition) {
        // The 513th name makes 1024 slots grow, as 2 * 513 is more than 1024. Growing moves the
        // slots, so a definition pointer from find or from an earlier add must not be kept across
        // an add.
        if (2 * (count_ + 1) > slots_.size()) {
            grow();
        }
        const auto hash = hashOf(name);
        for (std::size_t k = hash & (slots_.size() - 1);; k = (k + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[k];
            if (slot.length == 0) {
                // The offset is the length of the name block before this name is appended, so the
                // slot has to be filled first. At 32 bits it limits the names together to 4 GiB.
                slot = {hash, static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size()),
                        definition};
                names_.append(name);
                ++count_;
                return {&slot.definition, true};
            }
            if (slot.hash == hash && nameOf(slot) == name) {
                return {&slot.definition, false};
            }
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;  // 0: free (a label has a name)
        LabelDefinition definition{};
    };
    static std::uint32_t hashOf(std::string_view name) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
    }
    std::string_view nameOf(const Slot& slot) const {
        return std::string_view(names_).substr(slot.offset, slot.length);
    }
    void grow() {
        // After the swap `old` holds the filled slots and slots_ the empty table of twice the
        // size. The names are known to differ, so a slot just needs the next free place, found
        // from its stored hash without a look at the text.
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.length != 0) {
                std::size_t k = slot.hash & (slots_.size() - 1);
                while (slots_[k].length != 0) {
                    k = (k + 1) & (slots_.size() - 1);
                }
                slots_[k] = slot;
            }
        }
    }

    std::vector<Slot> slots_;
    std::string names_;  // every name, one after another
    std::size_t count_ = 0;
};

class Assembly {
public:
    explicit Assembly(SourceLines& source) : source_(source) {}
    AssemblyResult run();

private:
    void pass(bool encoding);
    void line(std::string_view text, bool encoding);
    void lineBody(const SplitLine& split, bool encoding);
    void checkColumns(const SplitLine& split, std::uint64_t at);
    void instruction(const SplitLine& line, bool encoding);
    void directive(std::string_view name, const SplitLine& line, bool encoding);
    void directiveData(std::string_view name, const SplitLine& line, bool encoding);
    void noteData(std::uint64_t start, std::uint64_t end);
    void emit(const std::uint8_t* bytes, std::size_t count, bool encoding);
    void advance(std::size_t count, bool encoding);
    void fail(std::string message) {
        // The position is that of the current line: its number in the file being read goes into
        // the message, and the count of lines read in the pass serves for sorting. Call this while
        // the line at fault is still the current one.
        result_.errors.push_back({lineNumber_, std::move(message), currentFile_, linesRead_});
    }
    void include(std::string_view operands, bool encoding);
    void origin(std::uint32_t address, bool encoding);
    void entry(std::string_view operands, bool encoding);
    void equate(std::string_view name, std::string_view value, bool encoding);
    // The names an expression on this line may use; `labelsAreOffsets` as
    // in ExpressionScope.
    ExpressionScope scope(bool encoding, bool labelsAreOffsets = true) const;

    SourceLines& source_;
    AssemblyResult result_;
    // Kept from the first pass for the second, as equates_ is. registers_ starts afresh in each
    // pass instead, so that a REG line takes effect from its own place both times.
    LabelTable labels_;
    std::map<std::string, Equate, std::less<>> equates_;
    RegisterFileNames registers_;
    std::size_t lineNumber_ = 0;
    std::size_t linesRead_ = 0;  // every line of this pass, included ones too
    // The files INCLUDE opened, innermost last, each with the place it was
    // included from.
    struct Included {
        std::unique_ptr<SourceLines> lines;
        std::string name;
        std::string outerFile;
        std::size_t outerLine;
    };
    std::vector<Included> included_;
    std::string currentFile_;     // empty: the source itself
    std::uint64_t location_ = 0;  // may run past FFFFFFFFh
    std::uint32_t base_ = 0;
    bool placed_ = false;  // some ORG or byte came already
    bool ended_ = false;
    std::vector<AssembledRegion> regions_;
    std::vector<std::uint8_t> emittedHere_;  // what the line being checked placed
};

AssemblyResult Assembly::run() {
    // Errors of the first pass do not stop the second, so one run reports the faults of both.
    pass(false);
    if (!source_.rewind()) {
        fail("the source cannot be read a second time");
        return std::move(result_);
    }
    pass(true);
    if (source_.failed()) {
        fail("reading the source failed");
    }
    // Regions in address order; one that overlaps another is an error.
    std::vector<AssembledRegion> regions;
    // An ORG with another right behind it leaves a region without bytes, and so may the one that
    // pass() opens at the start. Dropped here, they take no part in the tests for overlap and
    // contact.
    for (AssembledRegion& region : regions_) {
        if (!region.bytes.empty()) {
            regions.push_back(std::move(region));
        }
    }
    std::stable_sort(regions.begin(), regions.end(),
                     [](const AssembledRegion& a, const AssembledRegion& b) { return a.address < b.address; });
    // Comparing neighbours is enough to learn that an overlap exists, since the regions are sorted
    // by start. The error goes to the larger of the two line numbers and names the other.
    for (std::size_t k = 0; k + 1 < regions.size(); ++k) {
        const AssembledRegion& low = regions[k];
        const AssembledRegion& high = regions[k + 1];
        if (low.address + low.bytes.size() > high.address) {
            const std::size_t later = std::max(low.line, high.line);
            const std::size_t earlier = std::min(low.line, high.line);
            result_.errors.push_back({later,
                                      "the bytes from here overlap those placed from line " + std::to_string(earlier) +
                                          " (" + hexText(static_cast<std::uint32_t>(high.address)) + " to " +
                                          hexText(static_cast<std::uint32_t>(low.address + low.bytes.size() - 1)) + ")",
                                      {},
                                      later});
        }
    }
    // A region that runs past FFFFFFFFh goes on at 0, where the lowest
    // regions lie.
    if (!regions.empty()) {
        const AssembledRegion& last = regions.back();
        const std::uint64_t end = last.address + last.bytes.size();
        // For a last region at FFFFFFF0h with 20h bytes `end` is 100000010h, so its tail covers 0
        // to 0Fh and clashes with a first region that starts below 10h. The address comparison
        // keeps a single region from being tested against itself.
        if (end > 0x100000000u && regions.front().address < end - 0x100000000u && &regions.front() != &last) {
            const AssembledRegion& first = regions.front();
            result_.errors.push_back(
                {std::max(first.line, last.line),
                 "the bytes from here overlap those placed from line " +
                     std::to_string(std::min(first.line, last.line)) + " (" +
                     hexText(static_cast<std::uint32_t>(first.address)) + " to " +
                     hexText(static_cast<std::uint32_t>(
                         std::min<std::uint64_t>(end - 0x100000000u, first.address + first.bytes.size()) - 1)) +
                     ", past FFFFFFFFh)",
                 {},
                 std::max(first.line, last.line)});
        }
    }
    // Regions that touch are one.
    for (AssembledRegion& region : regions) {
        // Relies on the sorting above: a region can only continue the one kept last. 10h bytes at
        // 8000h and a region at 8010h become one.
        if (!result_.regions.empty() &&
            result_.regions.back().address + result_.regions.back().bytes.size() == region.address) {
            auto& bytes = result_.regions.back().bytes;
            bytes.insert(bytes.end(), region.bytes.begin(), region.bytes.end());
        } else {
            result_.regions.push_back(std::move(region));
        }
    }
    // The passes ran one after the other, so their errors are brought into source order here. A
    // stable sort leaves those of one line as they were found, the first pass ahead.
    std::stable_sort(result_.errors.begin(), result_.errors.end(),
                     [](const AssemblyError& a, const AssemblyError& b) { return a.order < b.order; });
    return std::move(result_);
}

// Resets what depends on the place in the source, so both passes start from the same state.
// Included files form a stack whose innermost one supplies the next line. END stops the whole
// pass, from inside an included file too.
void Assembly::pass(bool encoding) {
    lineNumber_ = 0;
    location_ = 0;
    base_ = 0;
    placed_ = false;
    ended_ = false;
    registers_ = RegisterFileNames();
    regions_.clear();
    // Takes the bytes placed before any ORG. Its address is filled in when the first byte arrives,
    // because a BASE line may move the start until then.
    regions_.push_back({0, {}, 1});
    linesRead_ = 0;
    included_.clear();
    currentFile_.clear();
    std::string_view text;
    while (!ended_) {
        if (!included_.empty()) {
            Included& inner = included_.back();
            if (inner.lines->next(text)) {
                ++lineNumber_;
                ++linesRead_;
                // An INCLUDE on this line adds to included_ and may move `inner`, so that
                // reference must not be used after this call.
                line(text, encoding);
                continue;
            }
            if (inner.lines->failed()) {
                // Reported before the outer place is restored, so that the message carries the
                // inner file's name and line.
                fail("reading " + quotedText(inner.name) + " failed");
            }
            // The number goes back to that of the INCLUDE line and counts on from there.
            // linesRead_ stays as it is, since it numbers the lines of the whole pass and orders
            // equates and errors.
            lineNumber_ = inner.outerLine;
            currentFile_ = inner.outerFile;
            included_.pop_back();
            continue;
        }
        if (!source_.next(text)) {
            break;
        }
        ++lineNumber_;
        ++linesRead_;
        line(text, encoding);
    }
    included_.clear();
    currentFile_.clear();
}

// INCLUDE "FILE" (and .include): the lines of FILE, read from the folder of
// the file that includes it, stand here.
void Assembly::include(std::string_view operands, bool encoding) {
    const std::string_view written = trimmed(operands);
    if (written.size() < 2 || written.front() != '"' || written.back() != '"') {
        if (!encoding) {
            fail("INCLUDE takes a file name in double quotes, as in INCLUDE \"defs.inc\"");
        }
        return;
    }
    const std::string_view name = written.substr(1, written.size() - 2);
    constexpr std::size_t deepest = 16;
    // A file that includes itself ends up here, with sixteen open, instead of running on without
    // end.
    if (included_.size() == deepest) {
        if (!encoding) {
            fail("INCLUDE " + quotedText(name) + ": files included 16 deep (does a file include itself?)");
        }
        return;
    }
    std::string why;
    SourceLines& from = included_.empty() ? source_ : *included_.back().lines;
    std::unique_ptr<SourceLines> lines = from.include(name, why);
    if (lines == nullptr) {
        if (!encoding) {
            fail("INCLUDE " + quotedText(name) + ": " + why);
        }
        return;
    }
    // The name is copied before the reader it comes from is moved into the list. The push also has
    // to store the outer file and line number before the two lines below replace them.
    const std::string shown(lines->name().empty() ? name : lines->name());
    included_.push_back({std::move(lines), shown, currentFile_, lineNumber_});
    currentFile_ = shown;
    lineNumber_ = 0;
}

void Assembly::origin(std::uint32_t address, bool encoding) {
    // An ORG opens a region even at the address already reached, and run() joins those that touch.
    // With placed_ set, a later BASE no longer moves the location.
    location_ = address;
    placed_ = true;
    if (encoding) {
        regions_.push_back({address, {}, lineNumber_});
    }
}

void Assembly::advance(std::size_t count, bool encoding) {
    // The first pass comes through here without bytes, and emit calls it in the second, so placed_
    // turns true at the same line in both. BASE depends on that to move the location alike.
    if (!placed_) {
        placed_ = true;
        if (encoding) {
            regions_.back().address = location_;
            regions_.back().line = lineNumber_;
        }
    }
    location_ += count;
}

void Assembly::emit(const std::uint8_t* bytes, std::size_t count, bool encoding) {
    if (encoding) {
        // Kept for checkColumns, which compares up to four bytes and otherwise needs to know only
        // that there are more, so a long string is not copied whole.
        if (emittedHere_.size() < 8) {
            emittedHere_.insert(emittedHere_.end(), bytes, bytes + std::min<std::size_t>(count, 8));
        }
        // These are the first bytes and no ORG came before them, so the opening region gets its
        // address and line now. This must precede advance(), which sets placed_ and moves the
        // location.
        if (!placed_) {
            regions_.back().address = location_;
            regions_.back().line = lineNumber_;
        }
        regions_.back().bytes.insert(regions_.back().bytes.end(), bytes, bytes + count);
    }
    advance(count, false);
}

void Assembly::line(std::string_view text, bool encoding) {
    const SplitLine split = splitLine(text);
    // Columns are checked in the second pass, when there are bytes to compare. The location is
    // taken before the line runs, because the address column shows where the line starts.
    if (encoding && split.columnBytes >= 0) {
        emittedHere_.clear();
        const std::uint64_t at = location_;
        lineBody(split, encoding);
        checkColumns(split, at);
        return;
    }
    lineBody(split, encoding);
}

// A listing line's address and bytes columns against where the line lies and
// what it assembles to: a column that disagrees is noted, never used.
void Assembly::checkColumns(const SplitLine& split, std::uint64_t at) {
    const auto address = static_cast<std::uint32_t>(at);
    std::string what;
    if (split.columnAddress != address) {
        what = "the address column says " + addressText(split.columnAddress) + ", the line lies at " +
               addressText(address);
    }
    const std::size_t shown = static_cast<std::size_t>(split.columnBytes);
    // The counts must agree as well as the bytes. The column holds four at most, so the size tests
    // have to come before std::equal, which reads as many from it as were emitted.
    const bool sameBytes = shown == emittedHere_.size() && shown <= split.column.size() &&
                           std::equal(emittedHere_.begin(), emittedHere_.end(), split.column.begin());
    if (shown != 0 && !sameBytes) {
        static constexpr char digits[] = "0123456789ABCDEF";
        const auto pairs = [](const std::uint8_t* bytes, std::size_t count) {
            std::string text;
            for (std::size_t k = 0; k < count; ++k) {
                if (k != 0) {
                    text += ' ';
                }
                text += digits[bytes[k] >> 4];
                text += digits[bytes[k] & 0xFu];
            }
            return text;
        };
        const std::string columns = pairs(split.column.data(), std::min<std::size_t>(shown, split.column.size()));
        std::string encoded = pairs(emittedHere_.data(), std::min<std::size_t>(emittedHere_.size(), 4));
        if (emittedHere_.size() > 4) {
            encoded.append(" ...");
        }
        what.append(what.empty() ? "" : "; ")
            .append("the bytes column shows ")
            .append(columns)
            .append(", the line assembles to ")
            .append(encoded.empty() ? std::string("no bytes") : encoded);
    }
    if (!what.empty()) {
        result_.columnFaults.push_back({lineNumber_, std::move(what), currentFile_, linesRead_});
    }
}

// Labels are dealt with before the rest of the line, so a label stands for the location before the
// line's own bytes or ORG take effect. They are recorded in the first pass alone. Equates are
// recognised ahead of directives, and what neither claims goes to instruction().
void Assembly::lineBody(const SplitLine& split, bool encoding) {
    if (split.badLabel && !encoding) {
        fail(quotedText(split.labelText) + " cannot be a label: a label is a name of letters, digits and _?@$");
    }
    if (!split.label.empty() && !encoding) {
        // Labels and equates share one set of names, so equate() makes the same test from its
        // side. Whichever comes first in the source keeps the name.
        if (equates_.count(std::string(split.label)) != 0) {
            fail("the label " + quotedText(split.label) + " is an equate already");
        } else if (readsAsNumberOrRegister(split.label, registers_)) {
            fail("the label " + quotedText(split.label) + " reads as a number or a register");
        } else if (const auto [at, added] = labels_.add(
                       split.label,
                       LabelDefinition{static_cast<std::uint32_t>(location_), static_cast<std::uint32_t>(lineNumber_)});
                   !added) {
            fail("the label " + quotedText(split.label) + " is defined twice (first on line " +
                 std::to_string(at->line) + ")");
        } else {
            result_.labels.emplace_back(static_cast<std::uint32_t>(location_), std::string(split.label));
        }
    }
    if (split.mnemonic.empty()) {
        return;
    }
    // NAME EQU VALUE, and GNU's .equ NAME, VALUE and .set NAME, VALUE.
    if (const std::string_view operands = split.operands;
        operands.size() >= 3 && upper(operands[0]) == 'E' && equalsIgnoringCase(operands.substr(0, 3), "EQU") &&
        (operands.size() == 3 || operands[3] == ' ' || operands[3] == '\t')) {
        // The name has landed in the mnemonic, as the first word of the line. Since this comes
        // before the directives, END EQU 1 defines a name and does not end the source.
        equate(split.mnemonic, operands.substr(3), encoding);
        return;
    }
    // NAME = VALUE, blanks around the '=' or not (the mnemonic and the
    // operands lie in one line's text).
    if (const std::size_t sign = split.mnemonic.find('='); sign != std::string_view::npos && sign > 0) {
        // The value runs from behind the '=' to the end of the operands as one view. In size= 10h
        // the mnemonic is size= and the operands are 10h; in size=10h the operands are empty, and
        // the end is that of the mnemonic.
        const char* const from = split.mnemonic.data() + sign + 1;
        const char* const to = split.operands.empty() ? split.mnemonic.data() + split.mnemonic.size()
                                                      : split.operands.data() + split.operands.size();
        equate(split.mnemonic.substr(0, sign), std::string_view(from, static_cast<std::size_t>(to - from)), encoding);
        return;
    }
    if (const std::string_view operands = split.operands; !operands.empty() && operands[0] == '=') {
        equate(split.mnemonic, operands.substr(1), encoding);
        return;
    }
    if (split.mnemonic.size() == 4 && split.mnemonic.front() == '.') {
        if (equalsIgnoringCase(split.mnemonic, ".equ") || equalsIgnoringCase(split.mnemonic, ".set")) {
            const std::size_t comma = split.operands.find(',');
            if (comma == std::string_view::npos) {
                if (!encoding) {
                    fail(std::string(split.mnemonic) + " takes a name and a value, as in .equ size, 10h");
                }
                return;
            }
            equate(trimmed(split.operands.substr(0, comma)), split.operands.substr(comma + 1), encoding);
            return;
        }
    }
    // The spellings of GNU as for the directives.
    if (!split.mnemonic.empty() && split.mnemonic.front() == '.') {
        const std::string dotted = upperCopy(split.mnemonic);
        const std::string_view directiveName = dotted == ".ORG"                          ? "ORG"
                                               : dotted == ".WORD" || dotted == ".SHORT" ? "DW"
                                               : dotted == ".BYTE" || dotted == ".ASCII" ? "DB"
                                               : dotted == ".ASCIZ"                      ? "ASCIZ"
                                               : dotted == ".END"                        ? "END"
                                                                                         : "";
        if (!directiveName.empty()) {
            directive(directiveName, split, encoding);
            return;
        }
    }
    if (split.mnemonic.size() <= 4) {
        // The table's spelling is passed on, not the line's, so directive() can compare names
        // exactly although a source may write org. None of these names can reach instruction() as
        // a mnemonic.
        static constexpr std::array<std::string_view, 6> directives = {"ORG", "BASE", "DW", "DB", "END", "REG"};
        for (const std::string_view known : directives) {
            if (equalsIgnoringCase(split.mnemonic, known)) {
                directive(known, split, encoding);
                return;
            }
        }
    }
    if (equalsIgnoringCase(split.mnemonic, "INCLUDE") || equalsIgnoringCase(split.mnemonic, ".include")) {
        include(split.operands, encoding);
        return;
    }
    if (equalsIgnoringCase(split.mnemonic, "ENTRY")) {
        entry(split.operands, encoding);
        return;
    }
    instruction(split, encoding);
}

// ENTRY ADDRESS, ENTRY LABEL or ENTRY CS:IP ("0000h:8000h", as a HEX file's
// type 03 record shows it): where the program starts. A label is known in
// the second pass; everything else is read in the first.
void Assembly::entry(std::string_view operands, bool encoding) {
    const std::string_view text = trimmed(operands);
    if (!encoding && result_.entry) {
        fail("a second ENTRY (the first is on line " + std::to_string(result_.entryLine) + ")");
        return;
    }
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (encoding) {
            return;
        }
        Reader segment{trimmed(text.substr(0, colon))};
        Reader offset{trimmed(text.substr(colon + 1))};
        const auto cs = readNumber(segment);
        const auto ip = readNumber(offset);
        // Both parts must be numbers up to FFFFh that use up their text. They are packed side by
        // side, not added as segment and offset: 1234h:5678h becomes 12345678h, and entrySegmented
        // tells it from a plain address.
        if (!cs || !ip || !segment.atEnd() || !offset.atEnd() || *cs > 0xFFFFu || *ip > 0xFFFFu) {
            fail("ENTRY takes an address, a label or CS:IP, as in ENTRY 0000h:8000h, not " + quotedText(text));
            return;
        }
        result_.entry = static_cast<std::uint32_t>(*cs << 16 | *ip);
        result_.entrySegmented = true;
        result_.entryLine = lineNumber_;
        return;
    }
    Reader in{text};
    if (const auto number = readNumber(in); number && in.atEnd()) {
        if (!encoding) {
            if (*number > 0xFFFFFFFFu) {
                fail("ENTRY " + quotedText(text) + " lies past FFFFFFFFh");
                return;
            }
            result_.entry = static_cast<std::uint32_t>(*number);
            result_.entryLine = lineNumber_;
        }
        return;
    }
    if (!isIdentifier(text)) {
        if (!encoding) {
            fail("ENTRY takes an address, a label or CS:IP, as in ENTRY 0000h:8000h, not " + quotedText(text));
        }
        return;
    }
    if (!encoding) {
        // The entry is set already in the first pass, so that the test at the top notices a second
        // ENTRY further down.
        result_.entryLine = lineNumber_;
        result_.entry = 0;  // the label's address, in the second pass
        return;
    }
    if (const LabelDefinition* label = labels_.find(text)) {
        result_.entry = label->address;
    } else {
        result_.errors.push_back({result_.entryLine, "undefined label " + quotedText(text), {}, result_.entryLine});
    }
}

void Assembly::directive(std::string_view name, const SplitLine& line, bool encoding) {
    // A value known where it stands: numbers, $ and equates above the line.
    const auto value = [&](std::string_view text, std::uint64_t limit) -> std::optional<std::uint64_t> {
        Reader in{trimmed(text)};
        ExpressionValue e;
        std::string problem;
        // A value that waits for a label is refused in the second pass too. ORG and BASE decide
        // where labels lie, so the first pass needs their values before it has the labels.
        if (!readExpression(in, scope(encoding), e, problem) || !in.atEnd() || e.usesLabel || e.value < 0 ||
            static_cast<std::uint64_t>(e.value) > limit) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(e.value);
    };
    // Faults of directives are reported by the first pass alone.
    const auto report = [&](std::string message) {
        if (!encoding) {
            fail(std::move(message));
        }
    };
    if (name == "END") {
        ended_ = true;
        return;
    }
    if (name == "ORG" || name == "BASE") {
        const auto address = value(line.operands, 0xFFFFFFFFu);
        if (!address) {
            report(std::string(name) + " takes an address, not " + quotedText(line.operands));
            return;
        }
        // Every other input of the tool reads hex: a bare number of more than
        // one digit here is decimal, and most likely meant as hex.
        const std::string_view written = trimmed(line.operands);
        // ORG 8000 is taken as decimal and goes to 1F40h; the line stands, with a warning. One
        // digit alone reads the same in both bases. Warning in the first pass only gives the
        // message once.
        if (!encoding && written.size() > 1 && std::all_of(written.begin(), written.end(), isDigit)) {
            result_.warnings.push_back({lineNumber_,
                                        std::string(name) + " " + std::string(written) + " is decimal, " +
                                            addressText(static_cast<std::uint32_t>(*address)) + "; write " +
                                            std::string(written) + "h or 0x" + std::string(written) + " for hex",
                                        currentFile_, linesRead_});
        }
        if (name == "BASE") {
            // Takes effect from here on, so a source may change BASE; a label's offset is counted
            // from the value in force on the line that uses the label.
            base_ = static_cast<std::uint32_t>(*address);
            if (!placed_) {
                location_ = *address;  // code before any ORG starts at BASE
            }
        } else {
            origin(static_cast<std::uint32_t>(*address), encoding);
        }
        return;
    }
    if (name == "REG") {
        const std::vector<std::string_view> items = listItems(line.operands);
        // With a count other than two no value is read, and the test below then stops at the
        // missing location before it touches items[0], which an empty list does not have.
        const auto location = items.size() == 2 ? value(items[1], 0xFF) : std::nullopt;
        if (!location || !isIdentifier(items[0])) {
            report("REG takes a name and a register-file location, as in REG name, 10h");
            return;
        }
        // A built-in name may be given another location; a number or a register may not.
        if (readsAsNumberOrCoreRegister(items[0])) {
            report("the register name " + quotedText(items[0]) + " reads as a number or a register");
            return;
        }
        registers_.define(items[0], static_cast<std::uint8_t>(*location));
        return;
    }
    // DW and DB (and .asciz: DB and a zero byte).
    const bool words = name == "DW";
    if (encoding) {
        // The span is measured by the location before and after, so it also covers strings and the
        // zero of .asciz. Noting it in the second pass alone keeps spans from being listed twice.
        const std::uint64_t start = location_;
        directiveData(name, line, encoding);
        if (!(words && holdsInstructionText(line.comment))) {
            noteData(start, location_);
        }
        return;
    }
    directiveData(name, line, encoding);
}

// A DW whose comment is an instruction's text ("; CALL 0008006h", "; ???
// Invalid Opcode") holds that instruction's words, as --asm writes those
// that the instruction's own text would not give back: code, not data.
bool holdsInstructionText(std::string_view comment) {
    // Looks for an upper-case word that ends at a dot, a blank or the end and is a known mnemonic:
    // "CALL 0008006h" counts, "Call table" does not. The answer decides how the words are classed,
    // not which bytes are placed.
    const std::string_view text = trimmed(comment);
    if (text.rfind("???", 0) == 0) {
        return true;
    }
    std::size_t end = 0;
    while (end < text.size() && text[end] >= 'A' && text[end] <= 'Z') {
        ++end;
    }
    if (end == 0 || (end < text.size() && text[end] != '.' && !isBlank(text[end]))) {
        return false;
    }
    return !syntaxesOf(text.substr(0, end)).empty();
}

// DW and DB lines as data, the spans that touch joined.
void Assembly::noteData(std::uint64_t start, std::uint64_t end) {
    if (end == start) {
        return;
    }
    // Compares with the last span alone, so the list follows the order of the source, not of
    // addresses; assembledSymbols sorts its own copy.
    if (!result_.data.empty() && result_.data.back().address + result_.data.back().size == start) {
        result_.data.back().size += end - start;
    } else {
        result_.data.push_back({start, end - start});
    }
}

// An item takes up the same room in both passes whatever is wrong with it, so labels further down
// keep their addresses: a faulty word or byte leaves zeros of its size, and a faulty string takes
// no room.
void Assembly::directiveData(std::string_view name, const SplitLine& line, bool encoding) {
    const auto report = [&](std::string message) {
        if (!encoding) {
            fail(std::move(message));
        }
    };
    const bool words = name == "DW";
    const std::vector<std::string_view> items = listItems(line.operands);
    if (items.empty()) {
        report(std::string(name == "ASCIZ" ? ".asciz" : name) + " takes one value or more");
    }
    for (const std::string_view item : items) {
        if (!words && !item.empty() && (item.front() == '"' || item.front() == '\'')) {
            // A string or a character, with C's escapes.
            std::string error;
            const std::optional<std::string> text = quotedBytes(item, error);
            if (!text) {
                report(error);
                emit(nullptr, 0, encoding);
                continue;
            }
            emit(reinterpret_cast<const std::uint8_t*>(text->data()), text->size(), encoding);
            continue;
        }
        // A value, or an expression with labels: each label stands for its
        // distance from BASE, as a 16-bit absolute target holds it (DW
        // handler is a code pointer that moves with the code). Those are
        // valued in the second pass.
        const std::uint64_t limit = words ? 0xFFFF : 0xFF;
        const std::size_t size = words ? 2 : 1;
        std::uint8_t bytes[2]{};
        Reader in{trimmed(item)};
        ExpressionValue e;
        std::string problem;
        // A number alone, as most are, takes the short road.
        bool read = false;
        if (const auto number = readNumber(in); number && in.atEnd()) {
            // readNumber has turned a number that is too large into 2^33. The cap keeps it far
            // above either limit, so the range test below still refuses it.
            e.value = static_cast<std::int64_t>(std::min<std::uint64_t>(*number, 0x1FFFFFFFFull));
            e.plainNumber = true;
            read = true;
        } else {
            // readNumber may have moved past a number that an operator follows, so the expression
            // starts again at the beginning of the item.
            in.at = 0;
            read = readExpression(in, scope(encoding), e, problem) && in.atEnd();
        }
        // The label's address is not settled yet, so the item is just given its room. The second
        // pass works out the value and checks its range.
        if (read && e.usesLabel && !encoding) {
            emit(bytes, size, encoding);
            continue;
        }
        if (!read) {
            if (!e.usesLabel || encoding) {
                const std::string why = problem.empty() || problem == "no value" ? "" : ": " + problem;
                const std::string message =
                    quotedText(item) + " is no " + (words ? "word (0 to FFFFh)" : "byte (0 to FFh)") + why;
                // This test hangs on the words with which readExpression begins that message.
                // Undefined labels show up in the second pass, where report() is silent, so fail()
                // is called directly.
                if (problem.rfind("undefined label", 0) == 0) {
                    fail(problem);
                } else {
                    report(message);
                }
            }
        } else if (e.value < 0 || static_cast<std::uint64_t>(e.value) > limit) {
            Reader alone{trimmed(item)};
            const auto target = words && e.usesLabel ? readTarget(alone) : std::nullopt;
            if (e.plainNumber) {
                report(quotedText(item) + " is no " + (words ? "word (0 to FFFFh)" : "byte (0 to FFh)"));
            } else if (target && !target->isNumber && alone.atEnd()) {
                // A code pointer that BASE's 64 KiB do not hold.
                const std::uint32_t address = base_ + static_cast<std::uint32_t>(e.value);
                // Adding BASE back in 32 bits has restored the address the item names, also below
                // BASE: with BASE 8000h a value of FFFFFFFEh is shown as 7FFEh.
                fail(quotedText(item) + " is " + hexText(address) + ", outside BASE to BASE + FFFFh (" +
                     hexText(base_) + " to " + hexText(base_ + 0xFFFFu) + ")");
            } else {
                const std::string message =
                    quotedText(item) + " is " +
                    (e.value < 0 ? std::string("negative") : hexText(static_cast<std::uint32_t>(e.value))) +
                    ", which does not fit " + (words ? "a word (0 to FFFFh)" : "a byte (0 to FFh)");
                if (e.usesLabel) {
                    fail(message);
                } else {
                    report(message);
                }
            }
        } else {
            bytes[0] = static_cast<std::uint8_t>(e.value);
            bytes[1] = static_cast<std::uint8_t>(e.value >> 8);
        }
        emit(bytes, size, encoding);
    }
    if (name == "ASCIZ") {
        // One zero for the whole line, behind its last item, not one for each string.
        const std::uint8_t zero = 0;
        emit(&zero, 1, encoding);
    }
}

// A snapshot of where the assembler stands, so it has to be made again after the location or BASE
// changes. Leaving the look-up empty in the first pass is how readExpression knows to accept a
// name without a value.
ExpressionScope Assembly::scope(bool encoding, bool labelsAreOffsets) const {
    ExpressionScope names;
    names.equates = &equates_;
    if (encoding) {
        names.label = [this](std::string_view name) -> std::optional<std::uint32_t> {
            const LabelDefinition* found = labels_.find(name);
            return found == nullptr ? std::nullopt : std::optional<std::uint32_t>(found->address);
        };
    }
    names.base = base_;
    names.location = location_;
    names.line = linesRead_;
    names.labelsAreOffsets = labelsAreOffsets;
    return names;
}

// NAME EQU VALUE: a constant from numbers, $ and the equates above it. The
// first pass defines it; names are the labels' names too.
void Assembly::equate(std::string_view name, std::string_view value, bool encoding) {
    // The values stay from the first pass, and defining them again would report each as a
    // duplicate.
    if (encoding) {
        return;
    }
    if (!isIdentifier(name) || readsAsNumberOrRegister(name, registers_)) {
        fail("EQU needs a name, not " + quotedText(name));
        return;
    }
    Reader in{trimmed(value)};
    ExpressionValue e;
    std::string problem;
    // Read without a label look-up, so a name that is no equate above this line comes back as
    // usesLabel and is refused below, whether or not such a label exists.
    if (!readExpression(in, scope(false), e, problem) || !in.atEnd()) {
        fail("EQU " + quotedText(name) + " takes a value, not " + quotedText(trimmed(value)) +
             (problem.empty() ? "" : ": " + problem));
        return;
    }
    if (e.usesLabel) {
        fail("EQU " + quotedText(name) + " takes a value known where it stands: numbers, $ and equates above it");
        return;
    }
    if (labels_.find(name) != nullptr) {
        fail(quotedText(name) + " is a label already");
        return;
    }
    // emplace leaves an existing entry alone, so the first definition holds and the message can
    // name its line.
    if (const auto [at, added] = equates_.emplace(std::string(name), Equate{e.value, lineNumber_, linesRead_});
        !added) {
        fail("the equate " + quotedText(name) + " is defined twice (first on line " + std::to_string(at->second.line) +
             ")");
    }
}

// Finds the mnemonic's readings, picks one by the operands and, in the second pass, encodes it.
// When a step fails, zeros fill the size the first pass counted, so one fault does not shift the
// bytes below it away from their labels.
void Assembly::instruction(const SplitLine& line, bool encoding) {
    std::string error;
    const auto candidates = candidatesFor(line.mnemonic, error);
    // Where every reading of the mnemonic has one size, the first pass
    // needs no more, and a line in error keeps that size too.
    std::size_t sharedSize = 0;
    if (candidates) {
        const auto& all = *candidates->syntaxes;
        sharedSize = 2u * all.front()->words;
        if (!std::all_of(all.begin(), all.end(),
                         [&](const InstructionSyntax* s) { return 2u * s->words == sharedSize; })) {
            sharedSize = 0;
        }
    }
    // Leaves before the operands are read. A fault in them is found by the second pass, which
    // reads them in any case.
    if (!encoding && sharedSize != 0) {
        advance(sharedSize, false);
        return;
    }
    std::array<FieldValue, maxFields> values;
    const ExpressionScope names = scope(encoding);
    const InstructionSyntax* syntax =
        candidates ? selectSyntax(*candidates, line.operands, registers_, values, &names) : nullptr;
    if (syntax == nullptr) {
        // The size the line most likely has: its mnemonic's, or its bytes
        // column's, or one word.
        const std::size_t size = sharedSize != 0 ? sharedSize
                                 : line.columnBytes == 2 || line.columnBytes == 4
                                     ? static_cast<std::size_t>(line.columnBytes)
                                     : 2;
        if (encoding) {
            fail(candidates ? noFormMessage(line.mnemonic, line.operands, *candidates) : error);
            const std::uint8_t zeros[4]{};
            emit(zeros, size, true);
        } else {
            advance(size, false);
        }
        return;
    }
    if (!encoding) {
        advance(2u * syntax->words, false);
        return;
    }
    // Gives absolute addresses, as encode needs for branch targets. The scope passed beside it
    // serves labels inside 16-bit expressions, which count from BASE.
    const LabelLookup lookup = [&](std::string_view label) -> std::optional<std::uint32_t> {
        const LabelDefinition* found = labels_.find(label);
        return found == nullptr ? std::nullopt : std::optional<std::uint32_t>(found->address);
    };
    const auto encoded = encode(*syntax, values, candidates->condition, static_cast<std::uint32_t>(location_), base_,
                                lookup, error, &names);
    if (!encoded) {
        fail(error);
        const std::uint8_t zeros[4]{};
        emit(zeros, 2u * syntax->words, true);
        return;
    }
    emit(encoded->bytes, encoded->size, true);
}

}  // namespace

RegisterFileNames::RegisterFileNames() {
    // Locations listed as rsv get no name. Should a name stand twice in the table, emplace keeps
    // the lower location.
    for (unsigned location = 0; location < sfrNames.size(); ++location) {
        if (sfrNames[location].view() != "rsv") {
            byUpperName_.emplace(upperCopy(sfrNames[location].view()), static_cast<std::uint8_t>(location));
        }
    }
}

std::optional<std::uint8_t> RegisterFileNames::find(std::string_view name) const {
    char key[64];
    if (name.size() > sizeof key) {
        const auto found = byUpperName_.find(upperCopy(name));
        return found == byUpperName_.end() ? std::nullopt : std::optional<std::uint8_t>(found->second);
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        key[i] = upper(name[i]);
    }
    const auto found = byUpperName_.find(std::string(key, name.size()));
    return found == byUpperName_.end() ? std::nullopt : std::optional<std::uint8_t>(found->second);
}

void RegisterFileNames::define(std::string_view name, std::uint8_t location) {
    // Overwrites, so a REG line can move a built-in name or one that an earlier REG defined. Keys
    // are in upper case, which find() relies on.
    byUpperName_[upperCopy(name)] = location;
}

bool isIdentifier(std::string_view name) {
    return !name.empty() && isIdentifierStart(name[0]) && std::all_of(name.begin(), name.end(), isIdentifierChar);
}

bool readsAsNumberOrRegister(std::string_view name, const RegisterFileNames& registers) {
    return readsAsNumberOrCoreRegister(name) || registers.find(name).has_value();
}

std::optional<EncodedInstruction> assembleInstruction(std::string_view mnemonic, std::string_view operands,
                                                      std::uint32_t address, std::uint32_t base,
                                                      const RegisterFileNames& registers, const LabelLookup& labels,
                                                      std::string& error) {
    // One pass is enough, because the caller gives the address and a look-up that answers for
    // labels. The scope has no equates, so a name in an expression is taken for a label.
    const auto candidates = candidatesFor(mnemonic, error);
    if (!candidates) {
        return std::nullopt;
    }
    // A label in a 16-bit field stands for its distance from BASE, as in source.
    ExpressionScope scope;
    scope.label = labels;
    scope.base = base;
    scope.location = address;
    std::array<FieldValue, maxFields> values;
    const InstructionSyntax* syntax = selectSyntax(*candidates, trimmed(operands), registers, values, &scope);
    if (syntax == nullptr) {
        error = noFormMessage(mnemonic, operands, *candidates);
        return std::nullopt;
    }
    return encode(*syntax, values, candidates->condition, address, base, labels, error, &scope);
}

// Gives a line without its LF or CR LF, as a view into the source text. A last line without a
// newline is still given, while a newline at the very end adds no empty line behind it.
bool TextSourceLines::next(std::string_view& line) {
    if (at_ >= text_.size()) {
        return false;
    }
    const std::size_t end = text_.find('\n', at_);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    line = text_.substr(at_, stop - at_);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    at_ = end == std::string_view::npos ? text_.size() : end + 1;
    return true;
}

AssemblyResult assembleSource(SourceLines& source) { return Assembly(source).run(); }

// Judges a label by what lies at its address: outside the regions it is Other with size 0, in a
// data span an Object, elsewhere in a region a Function. The size runs to whichever comes first of
// the region's end, the next label at another address, and the edge between code and data. The
// symbols come out in address order.
std::vector<AssembledSymbol> assembledSymbols(const AssemblyResult& result) {
    std::vector<AssemblyResult::DataSpan> data = result.data;
    const auto byAddress = [](const auto& a, const auto& b) { return a.address < b.address; };
    // Sorted because both the holder search and the search for the next data span are binary; the
    // regions come sorted from run().
    std::sort(data.begin(), data.end(), byAddress);
    // The piece (a region or a data span, by address) that holds `at`.
    const auto holder = [](const auto& pieces, std::uint64_t at, const auto& sizeOf) {
        // The first piece that starts after `at` is found, so the one before it is the last that
        // could hold it, and does if `at` lies less than its size from its start. With 10h bytes
        // at 8000h, 800Fh is inside and 8010h is not.
        auto after = std::upper_bound(pieces.begin(), pieces.end(), at,
                                      [](std::uint64_t a, const auto& piece) { return a < piece.address; });
        return after != pieces.begin() && at - std::prev(after)->address < sizeOf(*std::prev(after)) ? std::prev(after)
                                                                                                     : pieces.end();
    };
    const auto regionSize = [](const AssembledRegion& r) { return r.bytes.size(); };
    // Each label where its bytes lie: a region may run past FFFFFFFFh, and a
    // label there (kept in 32 bits) lies 2^32 further on.
    struct Placed {
        std::uint64_t at;
        std::size_t label;
    };
    std::vector<Placed> placed;
    for (std::size_t k = 0; k < result.labels.size(); ++k) {
        // A region at FFFFFFF0h with 20h bytes can hold a label at 100000008h, recorded as 8. If
        // no region holds 8 but one holds 8 + 2^32, the label is placed there for the search; the
        // symbol still gives the 32-bit address.
        std::uint64_t at = result.labels[k].first;
        if (holder(result.regions, at, regionSize) == result.regions.end() &&
            holder(result.regions, at + 0x100000000u, regionSize) != result.regions.end()) {
            at += 0x100000000u;
        }
        placed.push_back({at, k});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.at < b.at; });
    std::vector<AssembledSymbol> symbols;
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const std::uint64_t at = placed[k].at;
        const auto& [address, name] = result.labels[placed[k].label];
        AssembledSymbol& symbol = symbols.emplace_back(AssembledSymbol{address, 0, AssembledSymbol::Kind::Other, name});
        const auto region = holder(result.regions, at, regionSize);
        if (region == result.regions.end()) {
            continue;
        }
        std::uint64_t end = region->address + region->bytes.size();
        // Labels at the same address are skipped, so two names for one routine both get its full
        // size: with both at 8000h and the next label at 8010h, each has 10h.
        for (std::size_t j = k + 1; j < placed.size(); ++j) {
            if (placed[j].at != at) {
                end = std::min(end, placed[j].at);
                break;
            }
        }
        const auto span = holder(data, at, [](const AssemblyResult::DataSpan& d) { return d.size; });
        if (span != data.end()) {
            symbol.kind = AssembledSymbol::Kind::Object;
            end = std::min(end, span->address + span->size);
        } else {
            symbol.kind = AssembledSymbol::Kind::Function;
            const auto nextData =
                std::upper_bound(data.begin(), data.end(), at,
                                 [](std::uint64_t a, const AssemblyResult::DataSpan& d) { return a < d.address; });
            // Code ends where the next data begins, so a table without a label behind a routine is
            // not counted into the routine.
            if (nextData != data.end()) {
                end = std::min(end, nextData->address);
            }
        }
        symbol.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - at, 0xFFFFFFFFu));
    }
    return symbols;
}

}  // namespace nervakol
