// The C library interface: opaque images, status codes, no exceptions across.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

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
        default:
            return "unknown status";
    }
}

const char* nervakol_version(void) { return NERVAKOL_VERSION_TEXT; }

}  // extern "C"
