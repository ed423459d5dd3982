// The walk over an arbitrary image with an arbitrary base, start and end,
// and the parallel listing of the same range, which must give the same text.
// Input: base, start and end as three little-endian 32-bit values, then the
// image. The image is as long as the fuzzer's input, so a run lists a few
// thousand lines at most whatever the end. The base's low bits choose the
// parallel listing's thread count and piece size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"
#include "listing_check.h"

namespace {

std::uint32_t take32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) {
        return 0;
    }
    nervakol::ListingRange range{take32(data), take32(data + 4), take32(data + 8)};
    // Keep the image in its own allocation so that any read past it is caught.
    const std::size_t imageSize = size - 12;
    auto* image = new std::uint8_t[imageSize == 0 ? 1 : imageSize];
    if (imageSize != 0) {
        std::memcpy(image, data + 12, imageSize);
    }
    const nervakol::ImageView view{image, static_cast<std::uint32_t>(imageSize)};
    nervakol::StringSink out;
    nervakol::listRange(view, range, out);
    nervakol::fuzzing::checkListing(view, range, out.text());

    nervakol::ParallelOptions options;
    options.threads = 2 + (range.baseAddress & 3u);
    options.pieceWords = 2 + ((range.baseAddress >> 2) & 63u);
    nervakol::StringSink parallel;
    nervakol::listRangeInParallel(view, range, nervakol::sfrNames, options, parallel);
    if (parallel.text() != out.text()) {
        std::abort();
    }
    delete[] image;
    return 0;
}
