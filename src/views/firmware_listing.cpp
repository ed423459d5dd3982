/*
 * Lists a firmware image made of separate runs as if it were one range. Word indices count from
 * the lowest address across all runs, gaps included. Each run is cut to its whole words and to the
 * range, then handed to the view as a small image of its own, with gap lines in between.
 */
#include "views/firmware_listing.h"

#include <algorithm>

#include "engine/line_format.h"

namespace nervakol {
namespace {

// The word indices [first, last) that lie wholly inside a run, counted from
// the lowest address: a byte at an odd distance from it starts no word.
struct RunWords {
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t offset;  // of the run's first byte
    std::uint32_t end;     // just past its last byte
};

// A run of 6 bytes at distance 3 spans bytes 3 to 8 and gives words 2 and 3; bytes 3 and 8 are
// left alone.
RunWords wordsOf(const Run& run, std::uint32_t lowest) {
    const std::uint32_t offset = run.address - lowest;
    const std::uint32_t end = offset + static_cast<std::uint32_t>(run.bytes.size());
    return {(offset + 1) / 2, end / 2, offset, end};
}

void printGap(std::uint32_t base, const RunWords& before, const RunWords& after, OutputSink& out) {
    formatTo<"; no data from %07Xh to %07Xh">(out, base + before.end, base + after.offset - 1);
    const bool loneBefore = (before.end & 1u) != 0;
    const bool loneAfter = (after.offset & 1u) != 0;
    if (loneBefore && loneAfter) {
        formatTo<"; the lone bytes at %07Xh and %07Xh belong to no whole word">(out, base + before.end - 1,
                                                                                base + after.offset);
    } else if (loneBefore || loneAfter) {
        formatTo<"; the lone byte at %07Xh belongs to no whole word">(
            out, loneBefore ? base + before.end - 1 : base + after.offset);
    }
    out.write("\n");
}

}  // namespace

std::uint32_t firmwareWordCount(const FirmwareImage& image) {
    if (image.runs.empty()) {
        return 0;
    }
    // Relies on the last run being the highest.
    return wordsOf(image.runs.back(), image.lowest()).end / 2;
}

void listFirmware(const FirmwareImage& image, const ListingRange& range, const ListingView& view, OutputSink& out) {
    const std::uint32_t lowest = image.lowest();
    const std::uint32_t base = range.baseAddress;
    for (std::size_t k = 0; k < image.runs.size(); ++k) {
        const Run& run = image.runs[k];
        const RunWords words = wordsOf(run, lowest);
        if (k != 0 && view.showsGaps()) {
            const RunWords before = wordsOf(image.runs[k - 1], lowest);
            // Prints the gap only if the range reaches into it: when the previous run ends at word
            // 10, a range ending at 10 omits it and one ending at 11 shows it.
            if (range.startWord < words.first && range.endWord > before.last) {
                printGap(base, before, words, out);
            }
        }
        const std::uint32_t from = std::max(range.startWord, words.first);
        const std::uint32_t to = std::min(range.endWord, words.last);
        if (from >= to) {
            continue;
        }
        const std::size_t skip = words.offset & 1u;
        const ImageView part{run.bytes.data() + skip, static_cast<std::uint32_t>(run.bytes.size() - skip)};
        // Indices are rebased to the run's first whole word, and the base moves up by as many
        // bytes, so printed addresses stay the same.
        view.list(part, {base + 2 * words.first, from - words.first, to - words.first}, out);
    }
}

}  // namespace nervakol
