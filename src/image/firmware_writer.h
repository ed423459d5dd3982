#pragma once

// Bytes placed at addresses, written as Intel HEX or S-record text that the
// firmware readers here (and the usual tools) read back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nervakol {

struct PlacedBytes {
    std::uint64_t address;  // past FFFFFFFFh the bytes wrap to 0
    const std::uint8_t* bytes;
    std::size_t size;
};

// Where the program starts: an address, or (Intel HEX type 03) a CS:IP pair
// as CS << 16 | IP.
struct StartAddress {
    std::uint32_t value = 0;
    bool segmented = false;
};

// 16 data bytes a record, extended linear address records where the upper
// 16 bits change, the start address record (type 05, or 03 for CS:IP) when
// there is one, and the end-of-file record.
std::string intelHexText(const std::vector<PlacedBytes>& regions, const std::optional<StartAddress>& start = {});

// An S0 header, S1, S2 or S3 data records (the narrowest that holds every
// address and the start), a count record and the matching termination
// record (S9, S8 or S7), which holds the start address when there is one.
std::string sRecordText(const std::vector<PlacedBytes>& regions, const std::optional<StartAddress>& start = {});

// A name an ELF file's symbol table gives an address.
struct ElfSymbolEntry {
    enum class Kind : std::uint8_t { Function, Object, Other };
    std::string_view name;
    std::uint32_t address;
    std::uint32_t size;
    Kind kind;
};

// The most regions an ELF file written here holds: one section each, and
// section numbers from FF00h on mean something else.
constexpr std::size_t elfRegionLimit = 0xFF00 - 8;

// An ELF32 little-endian executable (machine 0: no number is registered for
// this controller): a PT_LOAD segment and a .text section per region at its
// address, .symtab with `symbols` (each in the section that holds it), and
// the start as e_entry. At most elfRegionLimit regions, once those past
// FFFFFFFFh are wrapped to 0.
std::string elfExecutable(const std::vector<PlacedBytes>& regions, std::optional<std::uint32_t> start,
                          const std::vector<ElfSymbolEntry>& symbols);

// How many pieces `regions` make once those past FFFFFFFFh wrap to 0.
std::size_t wrappedRegionCount(const std::vector<PlacedBytes>& regions);

}  // namespace nervakol
