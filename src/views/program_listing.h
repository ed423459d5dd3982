#pragma once

// Listing a program of one or more regions. Every view is a printer over
// the analysis: the driver hands it, in address order, the lines of a gap
// between regions, the comment and label lines before an instruction, the
// instructions and data words, and the end of the listing. The plain listing
// takes a faster road of its own that needs no analysis.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "analysis/analysis.h"
#include "analysis/program_words.h"
#include "engine/decode.h"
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
    // The lines of `span` from `from` up to `to` with what stands before them
    // (`stops`, at `from`); returns the index after the last. By default
    // code() for each run between two stops.
    virtual std::uint32_t lines(const Span& span, std::uint32_t from, std::uint32_t to, StopCursor& stops,
                                OutputSink& out);
    virtual void data(const Span& span, std::uint32_t index, OutputSink& out) = 0;
    // After the last line: what comes before the targets without a line of
    // their own, the lines of targets [first, last) of those (in runs, each
    // by a printer of its own and written in order: the list can be long),
    // and what comes after them.
    virtual void beforeTargets(OutputSink&) {}
    virtual void targets(std::size_t first, std::size_t last, OutputSink& out);
    virtual void finish(OutputSink& out) = 0;

    // The comment and label lines before the line at `index` (see StopCursor::at).
    void stopsAt(StopCursor& stops, std::uint32_t index, OutputSink& out);
};

// Whether the range [start, end) spans the gap before region k (which the
// listing shows as a line of its own).
bool spansGap(const ProgramWords& program, std::size_t k, std::uint32_t start, std::uint32_t end);

// Makes a printer for one piece of the listing: pieces are listed on several
// threads, each by a printer of its own, and written in order.
using PrinterMaker = std::function<std::unique_ptr<LinePrinter>()>;

// Lists the analysed range through printers from `make`; the text is the
// same for any thread count. `gaps` says whether the lines between regions
// show; `bytesPerWord`, about what the printer writes for a word, keeps the
// pieces' buffers as large as the plain listing's, not larger; `finishing`
// (may be null) finishes the pieces as formatInOrder says.
void listProgram(const Analysis& analysis, const PrinterMaker& make, bool gaps, std::size_t bytesPerWord,
                 const ParallelOptions& parallel, OutputSink& out, const PieceFinishing* finishing = nullptr);

// About what each printer writes for a word of a random image.
inline constexpr std::size_t textBytesPerWord = 32;
inline constexpr std::size_t jsonBytesPerWord = 128;
inline constexpr std::size_t htmlBytesPerWord = 64;

// The plain listing of `range` over every region, with a line for each gap
// that the range spans.
void listPlain(const ProgramWords& program, const ListingRange& range, const RegisterNames& names,
               const ParallelOptions& parallel, OutputSink& out);

// The same as text: instruction, label, comment and data lines. What
// listAnnotated prints (see PlainTextPrinter).
class TextPrinter : public LinePrinter {
public:
    explicit TextPrinter(const Analysis& analysis) : analysis_(analysis) {}
    void label(const Target& label, OutputSink& out) override;
    std::uint32_t code(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink& out) override;
    void data(const Span& span, std::uint32_t index, OutputSink& out) override;
    void targets(std::size_t first, std::size_t last, OutputSink& out) override;
    void finish(OutputSink& out) override;

protected:
    // A referrer on a label line or after a target without a line.
    virtual void referrer(std::uint32_t address, OutputSink& out);
    void references(const Target& target, OutputSink& out);
    // The line of a target without a line of its own.
    virtual void targetLine(const Target& target, OutputSink& out);
    const Analysis& analysis_;

private:
    LineRecorder recorder_;
};

// The text printer of listAnnotated: where the lines are the plain
// listing's, a stretch is one walk, with the label and comment lines written
// from inside it.
class PlainTextPrinter final : public TextPrinter {
public:
    using TextPrinter::TextPrinter;
    std::uint32_t lines(const Span& span, std::uint32_t from, std::uint32_t to, StopCursor& stops,
                        OutputSink& out) override;
    void label(const Target& label, OutputSink& out) override;

protected:
    void targetLine(const Target& target, OutputSink& out) override;

private:
    // The referrers of a label or target line without a names file, one to
    // eight of them, as addresses ("%07Xh, ..."): written at `p`.
    char* putReferrers(char* p, const Target& target) const;
    bool plainReferrers(const Target& target) const {
        return analysis_.names() == nullptr && target.referenceCount != 0 && target.referenceCount <= shownReferrers;
    }
};

// Calls visit(const LineRecord&) for each instruction of `span` that starts
// in [from, to), made by `recorder`; returns the index after the last (past
// `to` when a two-word instruction straddles it).
template <class Visit>
std::uint32_t forEachRecord(const Analysis& analysis, const Span& span, std::uint32_t from, std::uint32_t to,
                            LineRecorder& recorder, Visit&& visit) {
    const RegionWords& region = analysis.regionOf(span);
    const WalkBounds bounds = analysis.bounds(span);
    std::uint32_t local = from - region.firstWord;
    const std::uint32_t end = to - region.firstWord;
    while (local < end) {
        visit(recorder.record(region.image, bounds, local));
        local = recorder.next();
    }
    return region.firstWord + local;
}

// Copies the first `count` bytes at `from` to `p` sixteen at a time, reading
// and writing up to fifteen bytes past them (the callers' buffers have that
// room); returns the end of the copy.
inline char* copyBySixteen(char* p, const char* from, std::size_t count) {
    for (std::size_t k = 0; k < count; k += 16) {
        std::memcpy(p + k, from + k, 16);
    }
    return p + count;
}

// The text of a line under --symbolic: " <name>" right after the operand that
// prints the target, when the target has a name (see Analysis::symbolFor).
// Empty `symbol` leaves the line as it is.
void appendSymbolicLine(const LineRecord& record, std::string_view symbol, std::string& text);

// The data line of word `index` ("%07Xh: %02X %02X \tDW\t %04Xh").
void printDataWord(const Analysis& analysis, const Span& span, std::uint32_t index, OutputSink& out);

}  // namespace nervakol
