// The C library interface: opaque images, status codes, no exceptions across.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine/decode.h"
#include "nervakol/nervakol.h"
#include "nervakol/nervakol.hpp"

struct nervakol_image {
    std::vector<std::uint8_t> bytes;
    std::uint32_t baseAddress = 0;
};

namespace {

void fill(const nervakol::api::Instruction& from, nervakol_instruction& to) {
    std::memset(&to, 0, sizeof to);
    to.address = from.address;
    to.target = from.target.value_or(0);
    to.has_target = from.target.has_value() ? 1 : 0;
    to.words = from.words;
    to.byte_count = from.byteCount;
    std::memcpy(to.bytes, from.bytes.data(), sizeof to.bytes);
    to.kind = static_cast<std::uint8_t>(from.kind);
    const std::size_t length = std::min(from.text.size(), std::size_t{NERVAKOL_TEXT_CAPACITY - 1});
    std::memcpy(to.text, from.text.data(), length);
}

// Copies `text`, a part of a record's text, into a field of N bytes,
// NUL-terminated: as one fixed run of `Short` bytes when the text is shorter
// than that, as most are, or else of N - 1 bytes (the record's buffer holds
// them), which costs less than a copy of the text's own length.
template <std::size_t Short, std::size_t N>
void copyText(char (&field)[N], std::string_view text) {
    static_assert(Short < N && nervakol::OutputSink::lineLimit + N <= nervakol::LineRecorder::bufferBytes);
    if (text.size() < Short) [[likely]] {
        std::memcpy(field, text.data(), Short);
        field[text.size()] = '\0';
        return;
    }
    std::memcpy(field, text.data(), N - 1);
    field[std::min(text.size(), N - 1)] = '\0';
}

void fillWhole(const nervakol::LineRecord& record, nervakol_line& full) {
    const nervakol::Instruction& decoded = record.instruction;
    full.address = decoded.address;
    full.has_target = decoded.facts.hasTarget ? 1 : 0;
    full.target = decoded.facts.hasTarget ? decoded.facts.target : 0;
    full.words = decoded.words;
    full.byte_count = decoded.byteCount;
    std::memcpy(full.bytes, decoded.bytes.data(), sizeof full.bytes);
    full.kind = static_cast<std::uint8_t>(decoded.facts.kind);
    copyText<64>(full.text, record.text);
    copyText<16>(full.mnemonic, record.mnemonic());
    copyText<32>(full.operands, record.operands());
}

// Fills the whole of `out` from a straight line (see
// LineRecorder::writeStraightLine) written at `text`, a buffer of
// LineRecorder::bufferBytes: the same fields as fillWhole, in fixed runs.
void fillStraight(const char* text, const nervakol::LineRecorder::StraightLine& line, nervakol_line& out) {
    const nervakol::ShapedLine& parts = line.parts;
    out.address = line.address;
    out.has_target = line.facts.hasTarget ? 1 : 0;
    out.target = line.facts.hasTarget ? line.facts.target : 0;
    out.words = static_cast<std::uint8_t>(line.length);
    out.byte_count = static_cast<std::uint8_t>(2 * line.length);
    std::memcpy(out.bytes, &line.words, sizeof out.bytes);
    out.kind = static_cast<std::uint8_t>(line.facts.kind);
    copyText<64>(out.text, {text, parts.end});
    copyText<16>(out.mnemonic, {text + parts.mnemonic, parts.mnemonicLength});
    copyText<32>(out.operands, {text + parts.operands, parts.operandsEnd - parts.operands});
}

// Fills the fields of `out` that lie within the size its caller set.
void fillLine(const nervakol::LineRecord& record, nervakol_line& out) {
    if (out.size >= sizeof out) {
        fillWhole(record, out);
        return;
    }
    nervakol_line full;
    fillWhole(record, full);
    const std::size_t known = std::min(out.size, sizeof full);
    if (known > sizeof full.size) {
        std::memcpy(reinterpret_cast<char*>(&out) + sizeof full.size,
                    reinterpret_cast<const char*>(&full) + sizeof full.size, known - sizeof full.size);
    }
}

// Each thread's line maker: its buffer is made once, so a cursor allocates nothing.
nervakol::LineRecorder& recorder() {
    thread_local nervakol::LineRecorder lines;
    return lines;
}

nervakol::ImageView viewOf(const nervakol_image& image) {
    return {image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size())};
}

// A range that starts past the image or ends before it starts.
bool badRange(const nervakol_image& image, std::uint32_t start, std::uint32_t end) {
    return start > end || start > image.bytes.size() / 2;
}

// Runs `body`, turning whatever it throws into a status code.
template <class Body>
int guarded(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return NERVAKOL_ERROR_MEMORY;
    } catch (const std::length_error&) {
        return NERVAKOL_ERROR_TOO_BIG;
    } catch (...) {
        return NERVAKOL_ERROR_INTERNAL;
    }
}

// Two-word instructions: opcode bytes whose form reads an extension word.
bool needsFourBytes(const std::uint8_t* bytes) {
    const nervakol::api::Instruction probe = nervakol::api::decode({bytes, 2}, 0);
    return probe.kind == nervakol::api::Kind::CutOff;
}

}  // namespace

extern "C" {

int nervakol_decode(const uint8_t* bytes, size_t length, uint32_t address, uint32_t image_base,
                    nervakol_instruction* out) {
    if (bytes == nullptr || out == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    if (length < 2) {
        return NERVAKOL_ERROR_SHORT;
    }
    return guarded([&] {
        if (length < 4 && needsFourBytes(bytes)) {
            return NERVAKOL_ERROR_SHORT;
        }
        fill(nervakol::api::decode({bytes, length < 4 ? length : 4}, address, image_base), *out);
        return NERVAKOL_OK;
    });
}

int nervakol_image_create(const uint8_t* bytes, size_t length, uint32_t base_address, nervakol_image** out) {
    if (out == nullptr || (bytes == nullptr && length != 0)) {
        return NERVAKOL_ERROR_NULL;
    }
    *out = nullptr;
    if (length > UINT32_MAX) {
        return NERVAKOL_ERROR_TOO_BIG;
    }
    return guarded([&] {
        auto* image = new nervakol_image;
        if (length != 0) {
            image->bytes.assign(bytes, bytes + length);
        }
        image->baseAddress = base_address;
        *out = image;
        return NERVAKOL_OK;
    });
}

void nervakol_image_destroy(nervakol_image* image) { delete image; }

int nervakol_walk(const nervakol_image* image, uint32_t start_word, uint32_t end_word, nervakol_visitor visit,
                  void* user) {
    if (image == nullptr || visit == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    if (badRange(*image, start_word, end_word)) {
        return NERVAKOL_ERROR_RANGE;
    }
    return guarded([&] {
        nervakol::api::walk(image->bytes, image->baseAddress, start_word, end_word,
                            [&](const nervakol::api::Instruction& instruction) {
                                nervakol_instruction plain;
                                fill(instruction, plain);
                                return visit(&plain, user) == 0;
                            });
        return NERVAKOL_OK;
    });
}

int nervakol_listing(const nervakol_image* image, uint32_t start_word, uint32_t end_word, char** text, size_t* length) {
    if (image == nullptr || text == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    *text = nullptr;
    if (badRange(*image, start_word, end_word)) {
        return NERVAKOL_ERROR_RANGE;
    }
    return guarded([&] {
        const std::string lines = nervakol::api::listing(image->bytes, image->baseAddress, start_word, end_word);
        char* copy = static_cast<char*>(std::malloc(lines.size() + 1));
        if (copy == nullptr) {
            return NERVAKOL_ERROR_MEMORY;
        }
        std::memcpy(copy, lines.c_str(), lines.size() + 1);
        *text = copy;
        if (length != nullptr) {
            *length = lines.size();
        }
        return NERVAKOL_OK;
    });
}

void nervakol_free(void* memory) { std::free(memory); }

const char* nervakol_status_text(int status) {
    switch (status) {
        case NERVAKOL_OK:
            return "success";
        case NERVAKOL_ERROR_NULL:
            return "a required pointer is null";
        case NERVAKOL_ERROR_SHORT:
            return "fewer bytes than the instruction needs";
        case NERVAKOL_ERROR_TOO_BIG:
            return "an image of 4 GiB or more";
        case NERVAKOL_ERROR_MEMORY:
            return "out of memory";
        case NERVAKOL_ERROR_INTERNAL:
            return "internal error";
        case NERVAKOL_ERROR_RANGE:
            return "a range that starts past the image or ends before it starts";
        case NERVAKOL_STOPPED:
            return "stopped by the visitor";
        default:
            return "unknown status";
    }
}

const char* nervakol_version(void) { return NERVAKOL_VERSION_TEXT; }

int nervakol_decode_line(const uint8_t* bytes, size_t length, uint32_t address, uint32_t image_base,
                         nervakol_line* out) {
    if (bytes == nullptr || out == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    if (length < 2) {
        return NERVAKOL_ERROR_SHORT;
    }
    return guarded([&] {
        const nervakol::ImageView image{bytes, static_cast<std::uint32_t>(std::min<std::size_t>(length, 4))};
        if (image.wordCount() < nervakol::lookupOpcode(bytes[0]).words) {
            return NERVAKOL_ERROR_SHORT;
        }
        const nervakol::WalkBounds bounds{address, image.wordCount(), nervakol::sfrNames, image_base - address};
        fillLine(recorder().record(image, bounds, 0), *out);
        return NERVAKOL_OK;
    });
}

int nervakol_cursor_init(nervakol_cursor* cursor, const nervakol_image* image, uint32_t start_word, uint32_t end_word) {
    if (cursor == nullptr || image == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    if (badRange(*image, start_word, end_word)) {
        return NERVAKOL_ERROR_RANGE;
    }
    cursor->image = image;
    cursor->next_word = start_word;
    cursor->end_word = std::min<std::uint32_t>(end_word, static_cast<std::uint32_t>(image->bytes.size() / 2));
    cursor->done = 0;
    return NERVAKOL_OK;
}

int nervakol_cursor_next(nervakol_cursor* cursor, nervakol_line* out) {
    if (cursor == nullptr || out == nullptr || cursor->image == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    // The fields are the caller's to change: a word at or past the end or the
    // image's last word ends the range, whatever end_word says.
    if (cursor->done != 0 || cursor->next_word >= cursor->end_word ||
        cursor->next_word >= cursor->image->bytes.size() / 2) {
        return 0;
    }
    // Most lines: straight from their templates into the caller's struct,
    // through a buffer on the stack, with nothing that can throw.
    if (out->size >= sizeof *out) [[likely]] {
        const nervakol::ImageView image = viewOf(*cursor->image);
        char text[nervakol::LineRecorder::bufferBytes];
        nervakol::TemplatedLineWriter writer;
        nervakol::LineRecorder::StraightLine line;
        if (nervakol::LineRecorder::writeStraightLine<true>(
                writer, text, image, {cursor->image->baseAddress, image.wordCount()}, cursor->next_word, line)) {
            fillStraight(text, line, *out);
            cursor->next_word += line.length;
            return 1;
        }
    }
    return guarded([&] {
        const nervakol::ImageView image = viewOf(*cursor->image);
        const nervakol::WalkBounds bounds{cursor->image->baseAddress, image.wordCount()};
        nervakol::LineRecorder& lines = recorder();
        const nervakol::LineRecord& record = lines.lineParts(image, bounds, cursor->next_word);
        fillLine(record, *out);
        // A cut-off instruction ends the walk, as it ends the listing.
        cursor->done = record.instruction.facts.kind == nervakol::InstructionKind::CutOff ? 1 : 0;
        cursor->next_word = lines.next();
        return 1;
    });
}

int nervakol_walk_lines(const nervakol_image* image, uint32_t start_word, uint32_t end_word,
                        nervakol_line_visitor visit, void* user, uint32_t* next_word) {
    if (image == nullptr || visit == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    nervakol_cursor cursor;
    int status = nervakol_cursor_init(&cursor, image, start_word, end_word);
    if (status != NERVAKOL_OK) {
        return status;
    }
    nervakol_line line;
    line.size = sizeof line;
    for (;;) {
        status = nervakol_cursor_next(&cursor, &line);
        if (status <= 0) {
            break;
        }
        if (visit(&line, user) != 0) {
            status = NERVAKOL_STOPPED;
            break;
        }
    }
    if (next_word != nullptr) {
        *next_word = cursor.next_word;
    }
    return status;
}

}  // extern "C"
