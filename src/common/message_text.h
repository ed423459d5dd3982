#pragma once

// Input as a message quotes it: control bytes (an ESC that would retitle or
// recolour a terminal, a line feed that would forge a line) and backslashes
// as \xNN and \\, and a long text clipped, so that one message stays one
// short line whatever the input holds.

#include <cstddef>
#include <string>
#include <string_view>

namespace nervakol {

// Input longer than this many bytes shows its start and "...".
inline constexpr std::size_t quotedTextLimit = 64;

// `text` escaped and clipped, without quotes.
inline std::string escapedText(std::string_view text, std::size_t limit = quotedTextLimit) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const bool clipped = text.size() > limit;
    if (clipped) {
        text = text.substr(0, limit);
    }
    std::string shown;
    shown.reserve(text.size() + 3);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            shown += "\\x";
            shown += hex[b >> 4];
            shown += hex[b & 0xFu];
        } else if (c == '\\') {
            shown += "\\\\";
        } else {
            shown += c;
        }
    }
    if (clipped) {
        shown += "...";
    }
    return shown;
}

// The same in double quotes: "MOV\x1B]0".
inline std::string quotedText(std::string_view text, std::size_t limit = quotedTextLimit) {
    std::string shown = "\"";
    shown.append(escapedText(text, limit)).push_back('"');
    return shown;
}

// Whether `text` holds a byte that escapedText would escape.
inline bool hasControlBytes(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace nervakol
