#pragma once

// ELF files as toolchains write them: ELF32 and ELF64, either byte order of
// the headers. The loadable segments' file bytes become runs at their
// physical addresses; a file without program headers (a relocatable object)
// gives its allocated sections with contents instead. The symbol table gives
// names: code symbols for labels, sized objects for data. Everything the file
// claims is checked against the file itself before anything is read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/firmware_text.h"

namespace nervakol {

struct ElfSymbol {
    std::uint32_t address;
    std::uint32_t size;
    std::string_view name;  // in the file, which outlives the image
    bool object;            // a data object (STT_OBJECT) rather than code
    bool global;            // global or weak rather than local
    bool function;          // STT_FUNC
};

struct ElfImage {
    FirmwareImage image;  // the runs, and the entry point as the start address
    std::uint16_t machine = 0;
    std::vector<ElfSymbol> symbols;  // in table order, those that lie in a run
};

// Reads a whole ELF file. On a fault, `error` says what is wrong (its line is
// 0). The symbols' names point into `file`, which must outlive `elf`.
bool parseElf(std::string_view file, ElfImage& elf, FirmwareError& error);

// Whether `file` starts with the ELF magic.
inline bool looksLikeElf(std::string_view file) {
    return file.substr(0, 4) ==
           "\x7F"
           "ELF";
}

}  // namespace nervakol
