#pragma once

// The listing as one self-contained HTML page: the text listing's lines in
// <pre> blocks of 200 lines, each instruction line an anchor for its address, each resolved
// target that has a line in the listing a link to it, and each referrer on a
// label line a link back. No scripts, styles or fonts from outside.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/program_words.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"

namespace nervakol {

// Text for a page: text written to it is escaped, markup() adds markup as it
// stands, and both reach emit() in the order written. A UTF-8 sequence cut
// between two writes waits for its rest.
class HtmlText : public OutputSink {
public:
    explicit HtmlText(std::size_t capacity) : OutputSink(capacity) {}
    void markup(std::string_view html);
    // Escapes and emits everything written, a cut-off sequence included.
    void finishText();

protected:
    virtual void emit(std::string_view html) = 0;

private:
    void deliver(const char* data, std::size_t size) override;
    void escapePending(bool all);
    std::string pending_;
};

// The page around the listing, in <pre> blocks of 200 lines.
class HtmlPage final : public HtmlText {
public:
    explicit HtmlPage(OutputSink& out) : HtmlText(64 * 1024), out_(out) {}
    ~HtmlPage() override;

    void begin(std::string_view title);
    void end();

    // Lines of the current block written so far.
    std::size_t linesInBlock() const { return linesInBlock_; }
    // Markup whose blocks already end where they should, with
    // `linesInBlock` lines of the current block at its end.
    void finishedMarkup(std::string_view html, std::size_t linesInBlock);

private:
    void emit(std::string_view html) override;

    OutputSink& out_;
    std::size_t linesInBlock_ = 0;
};

// Lists `range` onto the page: the text listing's lines (labels and names as
// `options` asks), with anchors and links.
// The pieces of the page are made on the threads `parallel` asks for.
void listHtml(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
              const ParallelOptions& parallel, HtmlPage& page);
void listHtml(const Analysis& analysis, const ParallelOptions& parallel, HtmlPage& page);
void listHtml(const ImageView& image, const ListingRange& range, const AnalysisOptions& options, HtmlPage& page);

}  // namespace nervakol
