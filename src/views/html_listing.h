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

namespace nervakol {

// The page around the listing. Text written to it is escaped; markup() adds
// markup as it stands. Everything reaches `out` in the order written.
class HtmlPage final : public OutputSink {
public:
    explicit HtmlPage(OutputSink& out) : OutputSink(64 * 1024), out_(out) {}
    ~HtmlPage() override;

    void begin(std::string_view title);
    void end();
    void markup(std::string_view html);

private:
    void deliver(const char* data, std::size_t size) override;
    void escapePending(bool all);
    void emit(std::string_view html);

    OutputSink& out_;
    std::size_t linesInBlock_ = 0;
    std::string pending_;  // text not yet escaped: a UTF-8 sequence may span two deliveries
};

// Lists `range` onto the page: the text listing's lines (labels and names as
// `options` asks), with anchors and links.
void listHtml(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options, HtmlPage& page);
void listHtml(const ImageView& image, const ListingRange& range, const AnalysisOptions& options, HtmlPage& page);

}  // namespace nervakol
