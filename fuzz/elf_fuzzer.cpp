// The ELF reader over arbitrary bytes: whatever the file's numbers claim,
// nothing may crash or read past the file (the input is its own allocation,
// so AddressSanitizer catches an over-read), every fault says what it is, and
// what is read lists through the views.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "analysis/program_words.h"
#include "image/elf_file.h"
#include "image/memory_map.h"
#include "views/listing_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* copy = new char[size == 0 ? 1 : size];
    if (size != 0) {
        std::memcpy(copy, data, size);
    }
    nervakol::ElfImage elf;
    nervakol::FirmwareError error;
    if (!nervakol::parseElf(std::string_view(copy, size), elf, error)) {
        if (error.what.empty()) {
            std::abort();
        }
        delete[] copy;
        return 0;
    }
    const nervakol::MemoryMap map = nervakol::firmwareMemoryMap(elf.image);
    const nervakol::ProgramWords program = nervakol::programWords(map);
    if (program.wordCount <= (1u << 16)) {
        nervakol::ListingView view;
        view.annotations.labels = true;
        view.parallel.threads = 1;
        nervakol::StringSink out;
        view.list(program, {0x8000, 0, program.wordCount}, out);
    }
    delete[] copy;
    return 0;
}
