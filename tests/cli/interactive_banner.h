/*
 * Gives session tests the fixed opening text that comes before any answer to a typed command.
 */
#pragma once

#include <string>

namespace nervakol::testing {

// What interactive mode prints before its first prompt, and that prompt.
inline std::string interactiveBanner(const std::string& name) {
    // The name is inserted unchanged, so the caller passes it as the program shows it, ROM.BIN for
    // rom.bin. The text stops right after the prompt's > sign.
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
