#include "views/annotated_listing.h"

#include <string_view>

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
                   OutputSink& out) {
    const CrossReferences references(image, range, options);
    const std::uint32_t base = references.baseAddress();
    const CodeView code{image.bytes, base};
    StopCursor stops(references);
    const auto printStops = [&](std::uint32_t index) {
        stops.at(
            index, [&](const Comment& comment) { formatTo<"; %s\n">(out, std::string_view(*comment.text)); },
            [&](const Target& label) { printLabel(references, label, out); });
    };
    for (const Span& span : references.spans()) {
        if (span.data) {
            for (std::uint32_t i = span.begin; i < span.end; ++i) {
                printStops(i);
                out.reserveLine();
                formatLine<"%07Xh: %02X %02X \tDW\t %04Xh\n">(
                    out, code.address(i), code.byteAt(i, 0), code.byteAt(i, 1),
                    static_cast<std::uint32_t>(code.byteAt(i, 0) | code.byteAt(i, 1) << 8));
            }
            continue;
        }
        const WalkBounds bounds{base, span.limit, references.registerNames()};
        std::uint32_t cursor = span.begin;
        while (cursor < span.end) {
            printStops(cursor);
            cursor = listInstructions(image, bounds, cursor, stops.nextAfter(cursor, span.end), out);
        }
    }
    printUnplaced(references, out);
}

}  // namespace nervakol
