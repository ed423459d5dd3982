#include "names/names_file.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <unordered_map>

#include "common/address_text.h"
#include "common/hex_digit.h"
#include "common/message_text.h"
#include "common/text_lines.h"
#include "names/identifier.h"

namespace nervakol {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated field of `rest`, dropped from it; empty at the end.
std::string_view nextField(std::string_view& rest) {
    std::size_t i = 0;
    while (i < rest.size() && isBlank(rest[i])) {
        ++i;
    }
    std::size_t j = i;
    while (j < rest.size() && !isBlank(rest[j])) {
        ++j;
    }
    // With only blanks left, i and j both reach the end: the field is empty and so is `rest`, and
    // callers take that as a missing field. The result views the caller's text and copies nothing.
    // A ';' does not end a field, so "reset;x" comes back whole.
    const std::string_view field = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return field;
}

// Whether nothing but blanks, or a ';' comment, is left.
bool onlyComment(std::string_view rest) {
    for (char c : rest) {
        if (c == ';') {
            return true;
        }
        if (!isBlank(c)) {
            return false;
        }
    }
    return true;
}

// Hex digits with an optional trailing h, as the listing prints numbers, or
// after 0x, as C and nm's users write them; the value must fit `maximum`.
std::optional<std::uint32_t> parseHex(std::string_view text, std::uint64_t maximum) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    } else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hexValue(c);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value << 4 | static_cast<unsigned>(digit);
        if (value > maximum) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Pieces of a message joined; GCC 12 warns falsely on chains of string +.
std::string join(std::initializer_list<std::string_view> pieces) {
    // The pieces may view temporaries, such as the strings from quoted or std::to_string, because
    // those live until the caller's full expression ends.
    std::string text;
    for (std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

// A field in quotes, as a message shows it: control bytes as \xNN.
std::string quoted(std::string_view text) { return quotedText(text); }

// A comment prints as a line of the listing: its control bytes but the tab
// as \xNN, so that none reaches a terminal (ESC) or ends the line early.
std::string commentText(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t') || b == 0x7F) {
            shown += "\\x";
            shown += hex[b >> 4];
            shown += hex[b & 0xFu];
        } else {
            shown += c;
        }
    }
    return shown;
}

class Parser {
public:
    explicit Parser(Annotations& names) : names_(names) {}

    // Reads one line; an empty `fault` means it was fine.
    std::string line(std::string_view text, std::size_t number) {
        std::string_view rest = text;
        const std::string_view first = nextField(rest);
        if (first.empty() || first.front() == ';') {
            return {};
        }
        if (first == "label") {
            return label(rest, number);
        }
        if (first == "comment") {
            return comment(rest);
        }
        if (first == "data") {
            return data(rest);
        }
        if (first == "code") {
            return code(rest, number);
        }
        if (first == "vectors") {
            return vectors(rest);
        }
        if (first == "segment") {
            return segment(rest);
        }
        if (first == "register") {
            return registerName(rest);
        }
        return symbol(first, rest, number);
    }

private:
    // `value` is written only on success. An empty field is tested first because parseHex refuses
    // it just as it does bad digits.
    std::string address(std::string_view field, std::uint32_t& value) {
        if (field.empty()) {
            return "an address is missing";
        }
        const std::optional<std::uint32_t> parsed = parseHex(field, UINT32_MAX);
        if (!parsed) {
            return join({quoted(field), " is not a hex address below 2^32"});
        }
        value = *parsed;
        return {};
    }

    std::string label(std::string_view rest, std::size_t number) {
        std::uint32_t at = 0;
        if (std::string fault = address(nextField(rest), at); !fault.empty()) {
            return fault;
        }
        const std::string_view name = nextField(rest);
        // In "label 8100 ;reset" the second field is a comment, not a name.
        if (name.empty() || name.front() == ';') {
            return join({"label ", addressText(at), " has no name"});
        }
        if (!onlyComment(rest)) {
            return join({"unexpected text after the name ", quoted(name)});
        }
        return addLabel(at, name, number);
    }

    std::string addLabel(std::uint32_t at, std::string_view name, std::size_t number) {
        if (std::string fault = identifierFault(name, at); !fault.empty()) {
            return fault;
        }
        if (const auto known = labelLines_.find(at); known != labelLines_.end()) {
            return join({"a second label for ", addressText(at), " (the first is on line ",
                         std::to_string(known->second), ")"});
        }
        const std::string text(name);
        if (const auto taken = nameLines_.find(text); taken != nameLines_.end()) {
            return join({"the name ", quoted(name), " is already given to ", addressText(taken->second.first),
                         " on line ", std::to_string(taken->second.second)});
        }
        names_.labels.emplace(at, text);
        labelLines_.emplace(at, number);
        nameLines_.emplace(text, std::pair{at, number});
        return {};
    }

    std::string comment(std::string_view rest) {
        std::uint32_t at = 0;
        if (std::string fault = address(nextField(rest), at); !fault.empty()) {
            return fault;
        }
        while (!rest.empty() && isBlank(rest.front())) {
            rest.remove_prefix(1);
        }
        names_.comments.emplace(at, commentText(rest));
        return {};
    }

    // "code ADDR [NAME]": code where --follow starts, with a name if given.
    std::string code(std::string_view rest, std::size_t number) {
        std::uint32_t at = 0;
        if (std::string fault = address(nextField(rest), at); !fault.empty()) {
            return join({"code: ", fault});
        }
        const std::string_view name = nextField(rest);
        if (!name.empty() && name.front() != ';') {
            if (!onlyComment(rest)) {
                return join({"unexpected text after the name ", quoted(name)});
            }
            // The name is settled before the address joins `code`, so a refused name leaves no
            // entry behind. An address without a name is not checked for repeats.
            if (std::string fault = addLabel(at, name, number); !fault.empty()) {
                return fault;
            }
        }
        names_.code.push_back(at);
        return {};
    }

    // "vectors ADDR COUNT": COUNT words of code pointers from ADDR, listed
    // as data words; each one's target is a routine and an entry.
    std::string vectors(std::string_view rest) {
        std::uint32_t at = 0;
        if (std::string fault = address(nextField(rest), at); !fault.empty()) {
            return join({"vectors: ", fault});
        }
        const std::string_view field = nextField(rest);
        const std::optional<std::uint32_t> count = parseHex(field, 0x10000);
        if (!count || *count == 0) {
            return join({"vectors ", addressText(at), ": the count of words (1 to 10000h) is missing or bad"});
        }
        if (!onlyComment(rest)) {
            return "unexpected text after the count of vectors";
        }
        const std::uint64_t last = std::uint64_t{at} + 2 * std::uint64_t{*count} - 1;
        if (last > 0xFFFFFFFFu) {
            return join({"vectors ", addressText(at), " run past FFFFFFFFh"});
        }
        names_.vectors.push_back({at, *count});
        names_.data.push_back({at, static_cast<std::uint32_t>(last)});
        return {};
    }

    // "segment NN ADDR": segment NN (00 to FF) lies at ADDR.
    std::string segment(std::string_view rest) {
        const std::string_view field = nextField(rest);
        const std::optional<std::uint32_t> number = parseHex(field, 0xFF);
        if (!number) {
            return join({"segment: ", quoted(field), " is not a segment number from 00 to FF"});
        }
        std::uint32_t at = 0;
        if (std::string fault = address(nextField(rest), at); !fault.empty()) {
            return join({"segment: ", fault});
        }
        if (!onlyComment(rest)) {
            return "unexpected text after the segment's address";
        }
        if (!names_.segments.emplace(static_cast<std::uint8_t>(*number), at).second) {
            return join({"segment ", std::string(field), " is given twice"});
        }
        return {};
    }

    std::string data(std::string_view rest) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        if (std::string fault = address(nextField(rest), first); !fault.empty()) {
            return join({"data: ", fault});
        }
        if (std::string fault = address(nextField(rest), last); !fault.empty()) {
            return join({"data ", addressText(first), ": the end address is missing or bad"});
        }
        if (!onlyComment(rest)) {
            return "unexpected text after the data range";
        }
        // Both ends belong to the range, so equal ends make a range of one address. Overlap with
        // earlier ranges is not checked here.
        if (last < first) {
            return join({"data ", addressText(first), " ends before it starts (", addressText(last), ")"});
        }
        names_.data.push_back({first, last});
        return {};
    }

    std::string registerName(std::string_view rest) {
        const std::string_view field = nextField(rest);
        const std::optional<std::uint32_t> index = parseHex(field, 0xFF);
        if (!index) {
            return field.empty() ? std::string("register: the register byte is missing")
                                 : join({"register: ", quoted(field), " is not a register byte (00h-FFh)"});
        }
        const std::string_view name = nextField(rest);
        if (name.empty() || name.front() == ';') {
            return join({"register ", quoted(field), " has no name"});
        }
        if (name.size() > PaddedText::capacity) {
            return join({"the register name ", quoted(name), " is longer than 15 characters"});
        }
        if (std::string fault = identifierFault(name, std::nullopt); !fault.empty()) {
            return fault;
        }
        if (!onlyComment(rest)) {
            return join({"unexpected text after the name ", quoted(name)});
        }
        if (registersNamed_[*index]) {
            return join({"a second name for register ", quoted(field)});
        }
        registersNamed_[*index] = true;
        names_.registerNames[*index] = PaddedText(name);
        return {};
    }

    // "00008100 T reset", as nm prints a symbol. Code symbols (T, t, W, w)
    // are labels; every other type (absolute, data, bss, undefined, ...) is
    // passed over even with an address, since data addresses are no program
    // addresses on this controller.
    std::string symbol(std::string_view first, std::string_view rest, std::size_t number) {
        // nm -A puts the file's name and a colon before each line.
        if (const std::size_t colon = first.rfind(':'); colon != std::string_view::npos) {
            first = first.substr(colon + 1);
            if (first.empty()) {
                first = nextField(rest);
            }
        }
        std::string_view type = nextField(rest);
        // nm -S puts the size between the address and the type.
        std::optional<std::uint32_t> size;
        if (type.size() > 1 && parseHex(type, UINT64_MAX)) {
            size = parseHex(type, UINT32_MAX);
            type = nextField(rest);
        }
        const bool isType =
            type.size() == 1 && ((type[0] >= 'A' && type[0] <= 'Z') || (type[0] >= 'a' && type[0] <= 'z'));
        if (first.size() == 1 && (first == "U" || first == "w" || first == "v") && !type.empty() &&
            nextField(rest).empty()) {
            return {};
        }
        if (!isType || !parseHex(first, UINT64_MAX)) {
            return join({"unknown directive ", quoted(first)});
        }
        std::uint32_t at = 0;
        if (std::string fault = address(first, at); !fault.empty()) {
            return fault;
        }
        const std::string_view name = nextField(rest);
        if (name.empty()) {
            return join({"the symbol at ", addressText(at), " has no name"});
        }
        if (!onlyComment(rest)) {
            return join({"unexpected text after the name ", quoted(name)});
        }
        if (type != "T" && type != "t" && type != "W" && type != "w") {
            return {};
        }
        if (type == "T" || type == "W") {
            names_.functions.insert(at);  // global: a function, not a local label
        }
        // nm names one address several times (_edata, _end, __bss_start)
        // and one name at several addresses (a static function of two
        // files): the first line of each stands, the others are passed over.
        if (labelLines_.count(at) != 0 || nameLines_.count(std::string(name)) != 0) {
            return {};
        }
        if (size && *size != 0) {
            names_.sizes.emplace(at, *size);
        }
        names_.codeSymbols.push_back(at);
        return addLabel(at, name, number);
    }

    Annotations& names_;
    std::map<std::uint32_t, std::size_t> labelLines_;
    // The reverse of `labels`, name -> (address, line), so a taken name is found by lookup and the
    // message can point to its first use.
    std::unordered_map<std::string, std::pair<std::uint32_t, std::size_t>> nameLines_;
    std::array<bool, 256> registersNamed_{};
};

}  // namespace

bool parseNamesFile(std::string_view text, Annotations& names, NamesFileError& error) {
    Parser parser(names);
    bool good = true;
    // `error` is left untouched on success. Returning `good` ends the walk at the first fault; a
    // later one would replace `error`.
    forEachLine(text, [&](std::string_view line, std::size_t number) {
        std::string fault = parser.line(line, number);
        if (!fault.empty()) {
            error = {number, std::move(fault)};
            good = false;
        }
        return good;
    });
    return good;
}

}  // namespace nervakol
