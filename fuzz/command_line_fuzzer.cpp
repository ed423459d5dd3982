// The hex scanners and the switch reader on arbitrary argument strings.
// Input: arguments separated by NUL bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "front/arguments.h"
#include "front/hex_scan.h"

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// For texts where the C library's "%x" has the same definition (no "0x", at
// most eight digits), the scanner must agree with sscanf.
void compareWithScanf(const std::string& text) {
    if (text.find_first_of("xX") != std::string::npos || text.find('\0') != std::string::npos) {
        return;
    }
    std::size_t run = 0;
    for (char c : text) {
        run = isHex(c) ? run + 1 : 0;
        if (run > 8) {
            return;
        }
    }
    unsigned expected = 0x5A5A5A5A;
    const int converted = std::sscanf(text.c_str(), "%x", &expected);
    std::uint32_t value = 0x5A5A5A5A;
    std::string_view view = text;
    const bool scanned = nervakol::scanHex(view, value);
    if (scanned != (converted == 1) || value != expected) {
        std::fprintf(stderr, "scanHex disagrees with sscanf on \"%s\"\n", text.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0') {
            pieces.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<std::string_view> arguments(pieces.begin(), pieces.end());
    for (const std::string& piece : pieces) {
        compareWithScanf(piece);
    }
    const nervakol::ParsedArguments result = nervakol::parseArguments(arguments);
    if (result.outcome == nervakol::ParsedArguments::Outcome::Run && !result.fileArgument.empty()) {
        // The file name is one of the arguments, never a piece of one.
        bool found = false;
        for (const std::string& piece : pieces) {
            found = found || (result.fileArgument.data() == piece.data() && result.fileArgument.size() == piece.size());
        }
        if (!found) {
            std::abort();
        }
    }
    return 0;
}
