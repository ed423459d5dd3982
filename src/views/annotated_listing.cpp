#include "views/annotated_listing.h"

#include <string_view>
#include <vector>

#include "engine/line_format.h"

namespace nervakol {
namespace {

void printReferences(const CrossReferences& references, const Target& target, OutputSink& out) {
    const std::size_t shown = std::min(target.referenceCount, shownReferrers);
    for (std::size_t k = 0; k < shown; ++k) {
        if (k != 0) {
            out.write(", ");
        }
        references.printAddressOrName(references.referrerAddress(target.firstReference + k), out);
    }
    if (target.referenceCount > shown) {
        formatTo<" and %lu more">(out, static_cast<std::uint32_t>(target.referenceCount - shown));
    }
}

void printLabel(const CrossReferences& references, const Target& label, OutputSink& out) {
    references.printLabelName(label, out);
    out.write(":");
    if (label.referenceCount != 0) {
        out.write("\t;refs ");
        printReferences(references, label, out);
    }
    out.write("\n");
}

void printUnplaced(const CrossReferences& references, OutputSink& out) {
    if (references.unplaced().empty()) {
        return;
    }
    out.write("; targets with no line of their own in this listing:\n");
    for (const Target& target : references.unplaced()) {
        out.write(";   ");
        if (target.name != nullptr) {
            formatTo<"%s (%07Xh)">(out, std::string_view(*target.name), target.address);
        } else {
            formatTo<"%07Xh">(out, target.address);
        }
        formatTo<": %s">(out, target.whyUnplaced);
        if (target.referenceCount != 0) {
            out.write("; refs ");
            printReferences(references, target, out);
        }
        out.write("\n");
    }
}

}  // namespace

void listAnnotated(const ImageView& image, const ListingRange& range, const AnnotatedOptions& options,
                   const ParallelOptions& parallel, OutputSink& out) {
    const CrossReferences references(image, range, options, parallel);
    const std::uint32_t base = references.baseAddress();
    const CodeView code{image.bytes, base};

    // Pieces that start where lines start, so that each lists as the whole
    // listing would there: a data span whole, a code span cut about every
    // `size` words at the next line start.
    struct Piece {
        std::uint32_t begin;
        std::uint32_t end;
        const Span* span;
    };
    std::vector<Piece> pieces;
    const std::uint32_t size = pieceWords(parallel);
    std::uint32_t words = 0;
    for (const Span& span : references.spans()) {
        words += span.end - span.begin;
        std::uint32_t begin = span.begin;
        for (std::uint64_t nominal = std::uint64_t{span.begin} + size; !span.data && nominal < span.end;
             nominal += size) {
            const std::uint32_t start = references.nextLineStart(static_cast<std::uint32_t>(nominal), span.end);
            if (start < span.end && start > begin) {
                pieces.push_back({begin, start, &span});
                begin = start;
            }
        }
        pieces.push_back({begin, span.end, &span});
    }

    const auto listPiece = [&](std::size_t k, OutputSink& text) {
        const Piece& piece = pieces[k];
        StopCursor stops(references);
        stops.seek(piece.begin);
        const auto printStops = [&](std::uint32_t index) {
            stops.at(
                index, [&](const Comment& comment) { formatTo<"; %s\n">(text, std::string_view(*comment.text)); },
                [&](const Target& label) { printLabel(references, label, text); });
        };
        if (piece.span->data) {
            for (std::uint32_t i = piece.begin; i < piece.end; ++i) {
                printStops(i);
                text.reserveLine();
                formatLine<"%07Xh: %02X %02X \tDW\t %04Xh\n">(
                    text, code.address(i), code.byteAt(i, 0), code.byteAt(i, 1),
                    static_cast<std::uint32_t>(code.byteAt(i, 0) | code.byteAt(i, 1) << 8));
            }
            return;
        }
        const WalkBounds bounds{base, piece.span->limit, references.registerNames()};
        std::uint32_t cursor = piece.begin;
        while (cursor < piece.end) {
            printStops(cursor);
            cursor = listInstructions(image, bounds, cursor, stops.nextAfter(cursor, piece.end), text);
        }
    };
    formatInOrder(pieces.size(), chooseThreads(words, parallel), std::size_t{size} * 40, listPiece, out);
    if (!out.failed()) {
        printUnplaced(references, out);
    }
}

}  // namespace nervakol
