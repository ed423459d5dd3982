#pragma once

// A firmware image of separate runs (from HEX or S-record text) listed as one
// address space: each run as a raw image of that run would be, a `;` line for
// each gap between runs that the range spans, and nothing in a gap decoded.

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "image/firmware_text.h"
#include "views/listing_view.h"

namespace nervakol {

// The words of `range` are counted from the image's lowest address, which is
// listed at `range.baseAddress`, as a raw file's first byte is.
void listFirmware(const FirmwareImage& image, const ListingRange& range, const ListingView& view, OutputSink& out);

// The words from the lowest address to the end of the highest run.
std::uint32_t firmwareWordCount(const FirmwareImage& image);

}  // namespace nervakol
