#pragma once

// Firmware as compilers and programmers hand it out: Intel HEX and Motorola
// S-record text. A file is read into the runs of bytes its records give,
// never into one block from the lowest to the highest address, and written
// back for tests and fuzzing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nervakol {

// Contiguous bytes at an address.
struct Run {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

struct FirmwareImage {
    std::vector<Run> runs;                    // in address order, neither touching nor overlapping
    std::optional<std::string> startAddress;  // as the start record gives it, for the header
    std::optional<std::uint32_t> startValue;  // the same as one number (for re-encoding)
    bool segmentedStart = false;              // Intel type 03 (CS:IP) rather than 05

    std::uint32_t lowest() const { return runs.empty() ? 0 : runs.front().address; }
    std::uint64_t dataBytes() const;
};

struct FirmwareError {
    std::size_t line = 0;  // from 1
    std::string what;
};

enum class FirmwareFormat { IntelHex, SRecord };

// Reads a whole file's text. Lines end in LF or CR LF; blank lines are
// allowed; every record's digits, byte count and checksum are checked, and so
// are the end record, record counts and overlaps (equal bytes may overlap).
bool parseFirmware(FirmwareFormat format, std::string_view text, FirmwareImage& image, FirmwareError& error);

// Writes `image` back as text that parseFirmware reads into the same image.
std::string encodeFirmware(FirmwareFormat format, const FirmwareImage& image);

}  // namespace nervakol
