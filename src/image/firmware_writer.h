#pragma once

// Bytes placed at addresses, written as Intel HEX or S-record text that the
// firmware readers here (and the usual tools) read back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nervakol {

struct PlacedBytes {
    std::uint64_t address;  // past FFFFFFFFh the bytes wrap to 0
    const std::uint8_t* bytes;
    std::size_t size;
};

// 16 data bytes a record, extended linear address records where the upper
// 16 bits change, and the end-of-file record.
std::string intelHexText(const std::vector<PlacedBytes>& regions);

// An S0 header, S1, S2 or S3 data records (the narrowest that holds every
// address), a count record and the matching termination record.
std::string sRecordText(const std::vector<PlacedBytes>& regions);

}  // namespace nervakol
