#pragma once

// The one loaded program every part shares: a raw image, Intel HEX or
// S-record text, or an ELF file read by one call into its memory map, its
// symbols, its start address and the entry points the file itself gives.
// The command line and the library load through it alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/elf_file.h"
#include "image/firmware_text.h"
#include "image/memory_map.h"

namespace nervakol {

enum class ProgramFormat { Raw, IntelHex, SRecord, Elf };

// A place where the file says code starts, at the address the file gives it.
struct ProgramEntry {
    std::uint32_t address;
    std::string why;  // "start address", "ELF entry point", "ELF function main"
};

struct LoadedProgram {
    ProgramFormat format = ProgramFormat::Raw;
    MemoryMap map;                         // regions at their distance from the origin
    std::optional<std::uint16_t> machine;  // an ELF file's machine number
    // The ELF file's symbols at the file's addresses; their names point into
    // the file's bytes, which must outlive the program.
    std::vector<ElfSymbol> symbols;
    // The start address the file gives (HEX type 03 or 05, S7/S8/S9, e_entry).
    std::optional<std::uint32_t> start;
    bool segmentedStart = false;  // Intel type 03: CS:IP, no address to walk from

    // The entry points the file gives: its start address (not a CS:IP pair)
    // and its function symbols, moved by `shift` (listed minus file
    // addresses). A name that `plain` does not pass is shown escaped.
    std::vector<ProgramEntry> entries(std::uint32_t shift, bool (*plain)(std::string_view, std::uint32_t)) const;

    FirmwareImage records;  // the bytes the map's regions point into
};

// What the bytes most likely are: an ELF file by its magic, Intel HEX or
// S-record text when its first lines (up to 64) read as records, else a raw
// image. The command line's hint for a raw file.
ProgramFormat guessProgramFormat(const std::uint8_t* bytes, std::uint32_t size);

// The format a file is read as when none is given (the library's Auto): an
// ELF file by its magic, HEX or S-record text when its first line has the
// shape of a record (so that a bad record is said, not listed raw), else raw.
ProgramFormat detectProgramFormat(const std::uint8_t* bytes, std::uint32_t size);

// Why a file could not be loaded: `line` (from 1) for HEX and S-record text,
// 0 for an ELF file.
struct LoadFault {
    std::size_t line = 0;
    std::string what;
};

// Loads `size` bytes of `bytes`, read as `format`. The bytes must outlive the
// program (a raw image's region and an ELF file's names point into them).
bool loadProgram(ProgramFormat format, const std::uint8_t* bytes, std::uint32_t size, LoadedProgram& program,
                 LoadFault& fault);

}  // namespace nervakol
