#include "common/json_text.h"

#include <array>
#include <cstring>

#include "common/utf8.h"

namespace nervakol {
namespace {

// What a byte becomes inside a JSON string: itself (0), a two-character
// escape (its letter), a \u00XX escape (1), or the start of a UTF-8 sequence (2).
constexpr auto escapes = [] {
    std::array<char, 256> table{};
    for (unsigned c = 0; c < 0x20; ++c) {
        table[c] = 1;
    }
    table[0x7F] = 1;
    for (unsigned c = 0x80; c < 0x100; ++c) {
        table[c] = 2;
    }
    table['"'] = '"';
    table['\\'] = '\\';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\r'] = 'r';
    return table;
}();

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // Room for the worst case, six characters a byte, then cut to what was written.
    const std::size_t start = out.size();
    out.resize(start + 6 * text.size() + 2);
    char* p = out.data() + start;
    *p++ = '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char kind = escapes[c];
        if (kind == 0) {
            *p++ = static_cast<char>(c);
            ++i;
        } else if (kind == 1) {
            std::memcpy(p, "\\u00", 4);
            p[4] = hex[c >> 4];
            p[5] = hex[c & 0xF];
            p += 6;
            ++i;
        } else if (kind == 2) {
            const std::size_t length = utf8Length(text.substr(i));
            if (length == 0) {
                std::memcpy(p, "\\ufffd", 6);
                p += 6;
                ++i;
            } else {
                std::memcpy(p, text.data() + i, length);
                p += length;
                i += length;
            }
        } else {
            p[0] = '\\';
            p[1] = kind;
            p += 2;
            ++i;
        }
    }
    *p++ = '"';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

}  // namespace nervakol
