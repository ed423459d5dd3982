#include "common/json_text.h"

#include <array>
#include <bit>
#include <cstdint>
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

// A high bit in each byte of `x` that is not itself in a JSON string: below
// 20h, 7Fh and above, '"' and '\\'. A byte above a flagged one may be
// flagged too (a borrow or carry), so only the lowest flag is sure: it is
// the first such byte.
std::uint64_t specialBytes(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const auto zeroBytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below20 = (x - 0x20 * ones) & ~x & highs;
    const std::uint64_t from7F = ((x + ones) | x) & highs;
    return below20 | from7F | zeroBytes(x ^ ('"' * ones)) | zeroBytes(x ^ ('\\' * ones));
}

// The `count` bytes at `text` (one to two words of type Half) in the low
// bytes of the result, as two loads that overlap: no byte lands in a wrong
// place and none past the end is read.
template <class Half>
std::uint64_t overlappingLoads(const char* text, std::size_t count) {
    Half low;
    Half high;
    std::memcpy(&low, text, sizeof low);
    std::memcpy(&high, text + count - sizeof high, sizeof high);
    return low | std::uint64_t{high} << (8 * (count - sizeof high));
}

// The `count` (1-7) bytes at `text` in the low bytes of the result, the rest zero.
std::uint64_t loadShort(const char* text, std::size_t count) {
    if (count >= 4) {
        return overlappingLoads<std::uint32_t>(text, count);
    }
    if (count >= 2) {
        return overlappingLoads<std::uint16_t>(text, count);
    }
    return static_cast<unsigned char>(text[0]);
}

}  // namespace

char* writeJsonString(char* p, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    *p++ = '"';
    const char* const bytes = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes at a time, the last few as one short chunk (the
            // string's last eight bytes moved down, or a short load): copied
            // as they stand up to the first byte that is not.
            const std::size_t rest = size - i;
            std::uint64_t chunk;
            std::size_t take = 8;
            if (rest >= 8) {
                std::memcpy(&chunk, bytes + i, 8);
            } else if (size >= 8) {
                std::memcpy(&chunk, bytes + size - 8, 8);
                chunk >>= 8 * (8 - rest);
                take = rest;
            } else {
                chunk = loadShort(bytes + i, rest);
                take = rest;
            }
            std::memcpy(p, &chunk, 8);
            std::uint64_t special = specialBytes(chunk);
            if (take < 8) {
                special &= (std::uint64_t{1} << (8 * take)) - 1;
            }
            if (special == 0) {
                p += take;
                i += take;
                continue;
            }
            const auto plain = static_cast<std::size_t>(std::countr_zero(special)) / 8;
            p += plain;
            i += plain;
        }
        const auto c = static_cast<unsigned char>(bytes[i]);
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
                std::memcpy(p, bytes + i, length);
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
    return p;
}

void appendJsonString(std::string& out, std::string_view text) {
    // Room for the worst case, then cut to what was written.
    const std::size_t start = out.size();
    out.resize(start + jsonStringRoom(text.size()));
    char* const end = writeJsonString(out.data() + start, text);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace nervakol
