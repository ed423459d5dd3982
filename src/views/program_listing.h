#pragma once

// Listing a program of one or more regions. Every view is a printer over
// the analysis: the driver hands it, in address order, the lines of a gap
// between regions, the comment and label lines before an instruction, the
// instructions and data words, and the end of the listing. The plain listing
// takes a faster road of its own that needs no analysis.

#include <cstdint>

#include "analysis/analysis.h"
#include "analysis/program_words.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"

namespace nervakol {

class LinePrinter {
public:
    virtual ~LinePrinter() = default;
    // The line that stands for the bytes missing between two regions.
    virtual void gap(const RegionWords& before, const RegionWords& after, std::uint32_t base, OutputSink& out);
    virtual void comment(const Comment& comment, OutputSink& out);
    virtual void label(const Target& label, OutputSink& out) = 0;
    // The instructions of `span` that start in [from, to); returns the index
    // after the last one (past `to` when a two-word instruction straddles it).
    virtual std::uint32_t code(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink& out) = 0;
    virtual void data(const Span& span, std::uint32_t index, OutputSink& out) = 0;
    // After the last line: what the listing could not place.
    virtual void finish(OutputSink& out) = 0;
};

// Lists the analysed range through `printer`. With more than one thread the
// printer must keep no state between calls (the text printer); the text is
// the same for any count. `gaps` says whether the lines between regions show.
void listProgram(const Analysis& analysis, LinePrinter& printer, bool gaps, const ParallelOptions& parallel,
                 OutputSink& out);

// The plain listing of `range` over every region, with a line for each gap
// that the range spans.
void listPlain(const ProgramWords& program, const ListingRange& range, const RegisterNames& names,
               const ParallelOptions& parallel, OutputSink& out);

// The same as text: instruction, label, comment and data lines. What
// listAnnotated prints.
class TextPrinter : public LinePrinter {
public:
    explicit TextPrinter(const Analysis& analysis) : analysis_(analysis) {}
    void label(const Target& label, OutputSink& out) override;
    std::uint32_t code(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink& out) override;
    void data(const Span& span, std::uint32_t index, OutputSink& out) override;
    void finish(OutputSink& out) override;

protected:
    // A referrer on a label line or after a target without a line.
    virtual void referrer(std::uint32_t address, OutputSink& out);
    void references(const Target& target, OutputSink& out);
    const Analysis& analysis_;
};

// The data line of word `index` ("%07Xh: %02X %02X \tDW\t %04Xh").
void printDataWord(const Analysis& analysis, const Span& span, std::uint32_t index, OutputSink& out);

}  // namespace nervakol
