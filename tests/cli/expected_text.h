/*
 * Builds the fixed text around a listing, so that a test can join it with its own expected lines
 * and compare the whole output exactly. The builders share no state; a batch run's text is the
 * header, the listing, then the footer.
 */
#pragma once

#include <string>

namespace nervakol::testing {

// The header's lines, without the blank line that ends the header.
// clang-format off
inline std::string headerLines(const std::string& name, const std::string& size, const std::string& base,
                               const std::string& start, const std::string& end) {
    // Values are inserted as given: the caller pads the digits, as in 0008000, and the h is added
    // here. A caller may append further header lines before the blank one.
    return "/==========================================================================/\n"
           "| NERVAKOL Version 0.03Beta                                                |\n"
           "/==========================================================================/\n"
           "  Input file name - " + name + "\n"
           "  Input file size - " + size + " KB\n"
           "  Base address    - " + base + "h\n"
           "  Start address   - " + start + "h\n"
           "  End address     - " + end + "h\n";
}
// clang-format on

inline std::string footer(const std::string& count) {
    // The leading line feed sets a blank line after the listing. A run from 8000h up to 8012h
    // passes 18, in decimal.
    return "\n/========================== END OF FILE ===================================/\n " + count +
           " bytes processed.\n";
}

// What interactive mode prints before its first prompt, and that prompt.
inline std::string interactiveBanner(const std::string& name) {
    // No line feed follows the prompt, so the first answer starts on its line.
    return "/==========================================================================/\n"
           "| NERVAKOL Version 0.03Beta                                                |\n"
           "/==========================================================================/\n"
           " *** Interactive Mode ***\n\n"
           " Syntax : <command> [<input> [<input>...]]\n\n"
           " <command>\n"
           "  b <base address>\n"
           "  e <entry>,<length>\n"
           "  q - Quit\n\n"
           ":" +
           name + ">";
}

}  // namespace nervakol::testing
