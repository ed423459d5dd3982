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

// Gives C callers plain structs, status codes and opaque handles over the C++ interface and the
// engine. Work that can throw runs inside guarded, or inside explained where the caller may ask
// for a message, and an exception comes out as a status. Images and programs are freed by their
// own destroy or close call, while text made by copyOut is malloc'd and goes back through
// nervakol_free. Lines reach a caller's struct by two routes: fillStraight from a buffer written
// by templates, and fillLine from a LineRecord, which also serves callers whose struct is shorter.
struct nervakol_program {
    nervakol::api::Program program;
    std::string warnings;  // the program's, a line each
};

// Owns a copy of the bytes. nervakol_image_create refuses more than UINT32_MAX of them, which is
// what lets viewOf narrow the size without a check. Cursors keep a bare pointer to the image, so
// it must outlive them.
struct nervakol_image {
    std::vector<std::uint8_t> bytes;
    std::uint32_t baseAddress = 0;
};

namespace {

void fill(const nervakol::api::Instruction& from, nervakol_instruction& to) {
    // Clears the whole struct first, so the text copied at the end is followed by zeros and needs
    // no terminator of its own.
    std::memset(&to, 0, sizeof to);
    to.address = from.address;
    to.target = from.target.value_or(0);
    // Tells a real target of address 0 from no target, as both leave 0 in `target`.
    to.has_target = from.target.has_value() ? 1 : 0;
    to.words = from.words;
    to.byte_count = from.byteCount;
    std::memcpy(to.bytes, from.bytes.data(), sizeof to.bytes);
    to.kind = static_cast<std::uint8_t>(from.kind);
    // Stops one byte short of the capacity, so a longer text is cut and still ends in a zero.
    const std::size_t length = std::min(from.text.size(), std::size_t{NERVAKOL_TEXT_CAPACITY - 1});
    std::memcpy(to.text, from.text.data(), length);
}

// Copies `text`, a part of a record's text, into a field of N bytes,
// NUL-terminated: as one fixed run of `Short` bytes when the text is shorter
// than that, as most are, or else of N - 1 bytes (the record's buffer holds
// them), which costs less than a copy of the text's own length.
template <std::size_t Short, std::size_t N>
void copyText(char (&field)[N], std::string_view text) {
    // The fixed runs read past the end of the text, so the buffer must reach far enough: a part
    // that starts as late as lineLimit still has N bytes after it. Short < N keeps the terminator
    // inside the field.
    static_assert(Short < N && nervakol::OutputSink::lineLimit + N <= nervakol::LineRecorder::bufferBytes);
    if (text.size() < Short) [[likely]] {
        // With Short = 16 and a mnemonic of 4 characters, 16 bytes are copied and field[4] becomes
        // the NUL. What lies after it is whatever followed in the buffer, so readers must stop at
        // the NUL.
        std::memcpy(field, text.data(), Short);
        field[text.size()] = '\0';
        return;
    }
    std::memcpy(field, text.data(), N - 1);
    // A text of N - 1 characters or more is cut to N - 1, with the NUL in the field's last byte.
    field[std::min(text.size(), N - 1)] = '\0';
}

// Leaves `size` alone, since that field belongs to the caller. The record's text must lie in a
// recorder's buffer, because copyText reads beyond the end of each part.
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
    // Takes as many bytes as the field holds, even for a one-word line; byte_count tells how many
    // belong to the instruction.
    std::memcpy(out.bytes, &line.words, sizeof out.bytes);
    out.kind = static_cast<std::uint8_t>(line.facts.kind);
    copyText<64>(out.text, {text, parts.end});
    copyText<16>(out.mnemonic, {text + parts.mnemonic, parts.mnemonicLength});
    copyText<32>(out.operands, {text + parts.operands, parts.operandsEnd - parts.operands});
}

// Fills the fields of `out` that lie within the size its caller set.
void fillLine(const nervakol::LineRecord& record, nervakol_line& out) {
    // A size larger than this struct also comes here; the bytes past the fields known here are
    // left as they were.
    if (out.size >= sizeof out) {
        fillWhole(record, out);
        return;
    }
    // Built whole on the stack first, because fillWhole writes every field but `size` and would
    // run past the end of a shorter struct.
    nervakol_line full;
    fillWhole(record, full);
    const std::size_t known = std::min(out.size, sizeof full);
    // `size` has to be the struct's first field: the copy skips it and starts right behind. With
    // an 8-byte size_t and a caller's size of 40, the 32 bytes from offset 8 are copied; a size of
    // 8 or less gets nothing.
    if (known > sizeof full.size) {
        std::memcpy(reinterpret_cast<char*>(&out) + sizeof full.size,
                    reinterpret_cast<const char*>(&full) + sizeof full.size, known - sizeof full.size);
    }
}

// Each thread's line maker: its buffer is made once, so a cursor allocates nothing.
nervakol::LineRecorder& recorder() {
    // The next call on the same thread reuses this recorder, so what it returns has to be copied
    // out before the call ends, as fillLine does.
    thread_local nervakol::LineRecorder lines;
    return lines;
}

nervakol::ImageView viewOf(const nervakol_image& image) {
    return {image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size())};
}

// A range that starts past the image or ends before it starts.
bool badRange(const nervakol_image& image, std::uint32_t start, std::uint32_t end) {
    // A start just at the end is allowed and gives an empty range: an image of 7 bytes has 3
    // words, so 3 passes and 4 does not. An end past the image is no error here; the walk and the
    // cursor cut it back.
    return start > end || start > image.bytes.size() / 2;
}

// Runs `body`, turning whatever it throws into a status code.
template <class Body>
int guarded(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        // The standard containers throw this and length_error too, so the two are told apart from
        // the failures that end up as an internal error.
        return NERVAKOL_ERROR_MEMORY;
    } catch (const std::length_error&) {
        return NERVAKOL_ERROR_TOO_BIG;
    } catch (...) {
        return NERVAKOL_ERROR_INTERNAL;
    }
}

// A malloc'd copy of `text` in `*out`, its length in `*length` (may be null).
int copyOut(const std::string& text, char** out, size_t* length) {
    // One byte more than the text, for the NUL that c_str() supplies. When this fails `*out` is
    // not touched, which is why the callers set it to null beforehand.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        return NERVAKOL_ERROR_MEMORY;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    if (length != nullptr) {
        *length = text.size();
    }
    return NERVAKOL_OK;
}

// guarded() for the calls that say why in `*message` (may be null).
template <class Body>
int explained(char** message, Body&& body) {
    // Cleared before the body runs, so a call that succeeds leaves null and the caller has nothing
    // to free.
    if (message != nullptr) {
        *message = nullptr;
    }
    std::string why;
    int status = NERVAKOL_OK;
    try {
        status = body();
    } catch (const nervakol::api::Error& error) {
        // An Error carries its own status and a text about this very case; the other exceptions
        // are mapped as in guarded.
        status = error.status();
        why = error.what();
    } catch (const std::bad_alloc&) {
        status = NERVAKOL_ERROR_MEMORY;
    } catch (const std::length_error&) {
        status = NERVAKOL_ERROR_TOO_BIG;
    } catch (...) {
        status = NERVAKOL_ERROR_INTERNAL;
    }
    if (status != NERVAKOL_OK && message != nullptr) {
        // A status the body returned, or an exception without a text of its own, gets the general
        // words for that status.
        if (why.empty()) {
            why = nervakol_status_text(status);
        }
        // The copy's own status is dropped: if there is no memory for the message, it stays null
        // and the caller still gets the first failure.
        copyOut(why, message, nullptr);
    }
    return status;
}

// The fields of a caller's structure that lie within its `size` (an older
// caller's is shorter); the rest zero, which is each field's default.
template <class Options>
Options within(const Options* given) {
    // Starts from all zeros and lays the caller's bytes over them, so a null pointer gives the
    // defaults throughout. If the struct here has 48 bytes and the caller set 32, the last 16 stay
    // zero; a size above 48 is cut to 48.
    Options options;
    std::memset(&options, 0, sizeof options);
    if (given != nullptr) {
        std::memcpy(&options, given, std::min(given->size, sizeof options));
    }
    return options;
}

nervakol::api::OpenOptions openOptions(const nervakol_open_options* given) {
    const nervakol_open_options options = within(given);
    nervakol::api::OpenOptions result;
    // Checked before the cast below, which takes the C constant and the C++ Format to have the
    // same number.
    if (options.format < NERVAKOL_FORMAT_AUTO || options.format > NERVAKOL_FORMAT_ELF) {
        throw nervakol::api::Error(NERVAKOL_ERROR_OPTION, "no format " + std::to_string(options.format));
    }
    result.format = static_cast<nervakol::api::Format>(options.format);
    // A separate flag, because 0 is a valid base; without it the base stays unset and loadInto
    // picks one.
    if (options.has_base != 0) {
        result.base = options.base_address;
    }
    if (options.names_path != nullptr) {
        result.namesFile = options.names_path;
    }
    if (options.names_text != nullptr) {
        result.namesText = options.names_text;
    }
    return result;
}

// Joins the warnings into one string kept in the handle, so nervakol_program_warnings can return a
// pointer that lasts until the program is closed.
int opened(nervakol::api::Program program, nervakol_program** out) {
    auto* handle = new nervakol_program{std::move(program), {}};
    for (const std::string& warning : handle->program.warnings()) {
        handle->warnings.append(warning).push_back('\n');
    }
    *out = handle;
    return NERVAKOL_OK;
}

// Two-word instructions: opcode bytes whose form reads an extension word.
bool needsFourBytes(const std::uint8_t* bytes) {
    // Decodes the opcode word alone. If it comes out cut off, its second word is missing. The
    // address 0 does not matter, as only the kind is read.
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
        // A third byte does not complete a second word, so 2 and 3 bytes are treated alike. From 4
        // bytes on the probe is skipped.
        if (length < 4 && needsFourBytes(bytes)) {
            return NERVAKOL_ERROR_SHORT;
        }
        // At most four bytes are passed on, however many the caller has. `*out` is written after
        // the decoding has succeeded, so a failed call leaves it as it was.
        fill(nervakol::api::decode({bytes, length < 4 ? length : 4}, address, image_base), *out);
        return NERVAKOL_OK;
    });
}

int nervakol_image_create(const uint8_t* bytes, size_t length, uint32_t base_address, nervakol_image** out) {
    // Null bytes are accepted with a length of 0 and make an empty image.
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
            // Copies the bytes, so the caller may free its own as soon as the call returns.
            image->bytes.assign(bytes, bytes + length);
        }
        image->baseAddress = base_address;
        *out = image;
        return NERVAKOL_OK;
    });
}

// Null is accepted, as delete accepts it. Cursors on the image must not be used afterwards.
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
                                // The two visitors answer in opposite senses: the C one returns 0
                                // to go on, the C++ one returns true. `plain` lives for this one
                                // call, so the visitor must copy what it wants to keep.
                                return visit(&plain, user) == 0;
                            });
        // A walk the visitor stopped is also a success here, whereas nervakol_walk_lines reports
        // NERVAKOL_STOPPED.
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
        // The text is malloc'd by copyOut; the caller releases it with nervakol_free.
        return copyOut(nervakol::api::listing(image->bytes, image->baseAddress, start_word, end_word), text, length);
    });
}

void nervakol_free(void* memory) { std::free(memory); }

// Returns string literals, which the caller must not free. explained falls back on these words
// when a failure brings none.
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
        case NERVAKOL_ERROR_FILE:
            return "a file that cannot be read";
        case NERVAKOL_ERROR_FORMAT:
            return "a bad record, ELF file or names file";
        case NERVAKOL_ERROR_NAME:
            return "no such name";
        case NERVAKOL_ERROR_OPTION:
            return "an option value out of its range";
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
        // The first byte alone gives the number of words the instruction needs, so no trial decode
        // is made, unlike in nervakol_decode. With 3 bytes there is one whole word, and a two-word
        // opcode is refused.
        if (image.wordCount() < nervakol::lookupOpcode(bytes[0]).words) {
            return NERVAKOL_ERROR_SHORT;
        }
        const nervakol::WalkBounds bounds{address, image.wordCount(), nervakol::sfrNames, image_base - address};
        // The caller must set out->size before the call, since fillLine goes by it to decide how
        // much to write.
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
    // The cursor borrows the image and holds nothing else, so there is nothing to release when it
    // is dropped.
    cursor->image = image;
    cursor->next_word = start_word;
    // Cuts the end back to the image's whole words: an end of 100 on an image of 7 bytes becomes
    // 3.
    cursor->end_word = std::min<std::uint32_t>(end_word, static_cast<std::uint32_t>(image->bytes.size() / 2));
    cursor->done = 0;
    return NERVAKOL_OK;
}

// Returns 1 with a line in `*out`, 0 at the end, or an error status. The caller sets out->size
// beforehand; a size below the full struct sends each line through the recorder.
int nervakol_cursor_next(nervakol_cursor* cursor, nervakol_line* out) {
    if (cursor == nullptr || out == nullptr || cursor->image == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    // The fields are the caller's to change: a word at or past the end or the
    // image's last word ends the range, whatever end_word says.
    if (cursor->done != 0 || cursor->next_word >= cursor->end_word ||
        cursor->next_word >= cursor->image->bytes.size() / 2) {
        // Nothing is changed here, so asking again after the end gives 0 again.
        return 0;
    }
    // Most lines: straight from their templates into the caller's struct,
    // through a buffer on the stack, with nothing that can throw.
    if (out->size >= sizeof *out) [[likely]] {
        const nervakol::ImageView image = viewOf(*cursor->image);
        char text[nervakol::LineRecorder::bufferBytes];
        nervakol::TemplatedLineWriter writer;
        nervakol::LineRecorder::StraightLine line;
        // When this declines a line, next_word has not moved and the recorder below handles the
        // same word. `done` is not set on this route, so it relies on cut-off instructions being
        // declined.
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
        // Moves on after the line has been filled in; if making the line throws, the cursor still
        // stands on it.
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
    // The full size lets nervakol_cursor_next take its fast route for this struct.
    line.size = sizeof line;
    for (;;) {
        status = nervakol_cursor_next(&cursor, &line);
        // Covers both ways out of the cursor: 0 is the end of the range and becomes the result,
        // and an error is passed on as it is.
        if (status <= 0) {
            break;
        }
        if (visit(&line, user) != 0) {
            status = NERVAKOL_STOPPED;
            break;
        }
    }
    // The cursor has already passed the line last visited, so a stopped walk can go on from this
    // word. It may exceed the end asked for: with an end of 5, a two-word instruction at word 4
    // leaves 6. The early returns above do not write it.
    if (next_word != nullptr) {
        *next_word = cursor.next_word;
    }
    return status;
}

}  // extern "C"

int nervakol_program_open(const char* path, const nervakol_open_options* options, nervakol_program** out,
                          char** message) {
    return explained(message, [&]() -> int {
        // Checked inside explained, so that a null pointer gets a message too.
        if (path == nullptr || out == nullptr) {
            return NERVAKOL_ERROR_NULL;
        }
        *out = nullptr;
        // The options are converted before the open call starts, so a bad format is reported
        // without the file being touched.
        return opened(nervakol::api::Program::open(path, openOptions(options)), out);
    });
}

int nervakol_program_load(const uint8_t* bytes, size_t length, const nervakol_open_options* options,
                          nervakol_program** out, char** message) {
    return explained(message, [&]() -> int {
        if ((bytes == nullptr && length != 0) || out == nullptr) {
            return NERVAKOL_ERROR_NULL;
        }
        *out = nullptr;
        // Program::load copies the bytes, so the caller's buffer is not needed after this.
        return opened(nervakol::api::Program::load({bytes, length}, openOptions(options)), out);
    });
}

// Ends the life of the strings handed out for this program: the entry point, symbol names, entry
// reasons and warnings.
void nervakol_program_close(nervakol_program* program) { delete program; }

int nervakol_program_format(const nervakol_program* program) {
    // The status for a null program shares the return value with the format numbers. A format
    // asked for as automatic comes back as the one that was found.
    return program == nullptr ? NERVAKOL_ERROR_NULL : static_cast<int>(program->program.format());
}

uint32_t nervakol_program_base(const nervakol_program* program) {
    // A null program gives 0, which is also a valid base, so the result alone does not tell them
    // apart.
    return program == nullptr ? 0 : program->program.base();
}

const char* nervakol_program_entry_point(const nervakol_program* program) {
    // Null stands for both no program and a program without an entry point.
    if (program == nullptr || program->program.entryPoint().empty()) {
        return nullptr;
    }
    return program->program.entryPoint().c_str();
}

size_t nervakol_program_region_count(const nervakol_program* program) {
    return program == nullptr ? 0 : program->program.regions().size();
}

int nervakol_program_region(const nervakol_program* program, size_t index, nervakol_region* out) {
    if (program == nullptr || out == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    const auto& regions = program->program.regions();
    if (index >= regions.size()) {
        return NERVAKOL_ERROR_RANGE;
    }
    out->address = regions[index].address;
    out->size = regions[index].size;
    return NERVAKOL_OK;
}

size_t nervakol_program_symbol_count(const nervakol_program* program) {
    return program == nullptr ? 0 : program->program.symbols().size();
}

int nervakol_program_symbol(const nervakol_program* program, size_t index, nervakol_symbol* out) {
    if (program == nullptr || out == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    const auto& symbols = program->program.symbols();
    if (index >= symbols.size()) {
        return NERVAKOL_ERROR_RANGE;
    }
    const nervakol::api::Symbol& symbol = symbols[index];
    out->address = symbol.address;
    out->size = symbol.size.value_or(0);
    // Tells a symbol of size 0 from one whose size is not known; `size` is 0 for both.
    out->has_size = symbol.size ? 1 : 0;
    out->function = symbol.function ? 1 : 0;
    // Points into the program, which keeps the string; the caller neither frees it nor uses it
    // after closing.
    out->name = symbol.name.c_str();
    return NERVAKOL_OK;
}

size_t nervakol_program_entry_count(const nervakol_program* program) {
    return program == nullptr ? 0 : program->program.entries().size();
}

int nervakol_program_entry(const nervakol_program* program, size_t index, nervakol_entry* out) {
    if (program == nullptr || out == nullptr) {
        return NERVAKOL_ERROR_NULL;
    }
    const auto& entries = program->program.entries();
    if (index >= entries.size()) {
        return NERVAKOL_ERROR_RANGE;
    }
    out->address = entries[index].address;
    out->why = entries[index].why.c_str();
    return NERVAKOL_OK;
}

const char* nervakol_program_warnings(const nervakol_program* program) {
    // Gives an empty string and not null when there is no program, so the result can be printed
    // unchecked.
    return program == nullptr ? "" : program->warnings.c_str();
}

int nervakol_program_listing(const nervakol_program* program, const nervakol_listing_options* given, char** text,
                             size_t* length, char** message) {
    return explained(message, [&]() -> int {
        if (program == nullptr || text == nullptr) {
            return NERVAKOL_ERROR_NULL;
        }
        *text = nullptr;
        const nervakol_listing_options options = within(given);
        // Guards the cast to View below; the Error thrown here puts the rejected number in the
        // caller's message.
        if (options.view < NERVAKOL_VIEW_TEXT || options.view > NERVAKOL_VIEW_ASM) {
            throw nervakol::api::Error(NERVAKOL_ERROR_OPTION, "no view " + std::to_string(options.view));
        }
        nervakol::api::ListingOptions listing;
        listing.view = static_cast<nervakol::api::View>(options.view);
        listing.labels = options.labels != 0;
        listing.symbolic = options.symbolic != 0;
        listing.follow = options.follow != 0;
        listing.editable = options.editable != 0;
        if (options.has_start != 0) {
            listing.start = options.start;
        }
        if (options.has_length != 0) {
            listing.length = options.length;
        }
        // A name takes precedence: Program::listing does not look at start and length when one is
        // given.
        if (options.name != nullptr) {
            listing.name = options.name;
        }
        listing.threads = options.threads;
        return copyOut(program->program.listing(listing), text, length);
    });
}
