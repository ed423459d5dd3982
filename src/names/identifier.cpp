/*
 * Tells why a text cannot serve as a name, or returns an empty string when it can. The first test
 * that fails supplies the message, and the emptiness test leads because later ones index the first
 * character. Only the last test needs the address.
 */
#include "names/identifier.h"

#include "common/address_text.h"
#include "common/hex_digit.h"
#include "common/message_text.h"

namespace nervakol {
namespace {

bool allHexDigits(std::string_view text) {
    for (const char c : text) {
        if (hexValue(c) < 0) {
            return false;
        }
    }
    return !text.empty();
}

bool allDecimalDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

// R0-R15 and RR0-RR15, in either case, as operands print them.
bool readsAsCoreRegister(std::string_view name) {
    std::size_t letters = 0;
    while (letters < name.size() && letters < 2 && (name[letters] == 'R' || name[letters] == 'r')) {
        ++letters;
    }
    const std::string_view number = name.substr(letters);
    // R15 counts as a register, but R16 and R07 do not and remain usable names.
    return letters != 0 && !number.empty() && number.size() <= 2 && allDecimalDigits(number) &&
           (number.size() == 1 || (number[0] == '1' && number[1] <= '5'));
}

// "the name \"...\" " and `what`, appended (GCC 12 warns falsely on chains of string +).
std::string nameFault(std::string_view name, std::string_view what) {
    std::string text = "the name ";
    text.append(quotedText(name)).append(" ").append(what);
    return text;
}

}  // namespace

std::string identifierFault(std::string_view name, std::optional<std::uint32_t> address) {
    if (name.empty()) {
        return "a name may not be empty";
    }
    if (name.size() > identifierLimit) {
        return nameFault(name, "is longer than 4096 characters");
    }
    for (const char c : name) {
        // Without the cast, bytes from 80h up would be negative where char is signed and be
        // refused as control bytes.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == ' ') {
            return nameFault(name, "holds a control byte or a blank");
        }
    }
    // Words can match too: "beach" is the hex digits beac and an h. A lone "h" passes.
    if (name.size() > 1 && (name.back() == 'h' || name.back() == 'H') &&
        allHexDigits(name.substr(0, name.size() - 1))) {
        return nameFault(name, "reads as a number; a label name may not be hex digits and h");
    }
    if (name[0] >= '0' && name[0] <= '9') {
        return nameFault(name, "reads as a number; a name may not start with a digit");
    }
    if (readsAsCoreRegister(name)) {
        return nameFault(name, "reads as a register");
    }
    if (name.size() > 4 && (name.starts_with("sub_") || name.starts_with("loc_")) && allHexDigits(name.substr(4))) {
        std::uint64_t named = 0;
        for (const char c : name.substr(4)) {
            named = named << 4 | static_cast<unsigned>(hexValue(c));
            // Stopping beyond 32 bits keeps a long run of digits from losing its high bits and
            // matching by accident.
            if (named > 0xFFFFFFFFu) {
                break;
            }
        }
        // Values are compared, not spellings, so sub_806A also fits 806Ah. With no address, every
        // such label is refused.
        if (!address || named != *address) {
            return nameFault(name, "reads as the label of another address");
        }
    }
    return {};
}

}  // namespace nervakol
