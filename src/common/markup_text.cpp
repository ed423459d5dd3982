/*
 * Cleans and escapes text in one pass over the input. One shared walker copies well-formed UTF-8
 * sequences whole and puts U+FFFD for bad bytes and control characters; each public function hands
 * it a callback that sees just the remaining ASCII and adds the escapes of its format.
 */
#include "common/markup_text.h"

#include "common/utf8.h"

namespace nervakol {
namespace {

// Copies `text` to `out`, passing each ASCII character through `ascii`.
template <class Ascii>
void appendClean(std::string& out, std::string_view text, Ascii&& ascii) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        if (c >= 0x80) {
            // Reads the first byte unchecked, which the loop's test for empty text allows.
            const std::size_t length = utf8Length(text);
            if (length == 0) {
                out += replacementCharacter;
                // Dropping one byte lets the walk pick up again at the next: E2 82 41 gives two
                // replacement characters, then A.
                text.remove_prefix(1);
            } else {
                out.append(text.substr(0, length));
                text.remove_prefix(length);
            }
            continue;
        }
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            out += replacementCharacter;
        } else {
            ascii(static_cast<char>(c));
        }
        text.remove_prefix(1);
    }
}

}  // namespace

void appendHtmlText(std::string& out, std::string_view text) {
    appendClean(out, text, [&](char c) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    });
}

void appendDotString(std::string& out, std::string_view text) {
    out += '"';
    appendClean(out, text, [&](char c) {
        if (c == '\n') {
            out += "\\n";
            return;
        }
        // Doubling the backslash keeps a backslash and n in the text apart from the line-feed
        // escape above.
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    });
    out += '"';
}

}  // namespace nervakol
