#pragma once

// The listing as one self-contained HTML page: the text listing's lines in
// <pre> blocks of 200 lines, each instruction line an anchor for its address, each resolved
// target that has a line in the listing a link to it, and each referrer on a
// label line a link back. No scripts, styles or fonts from outside.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "views/annotations.h"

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

    // The addresses of every line of the whole listing (sorted), where it is
    // listed in several ranges, as a firmware file's runs are: links then
    // reach from one range into another.
    void setLines(std::vector<std::uint32_t> addresses) {
        lines_ = std::move(addresses);
        linesKnown_ = true;
    }
    bool knowsLines() const { return linesKnown_; }
    const std::vector<std::uint32_t>& lines() const { return lines_; }

private:
    void deliver(const char* data, std::size_t size) override;
    void escapePending(bool all);
    void emit(std::string_view html);

    OutputSink& out_;
    std::size_t linesInBlock_ = 0;
    std::vector<std::uint32_t> lines_;
    bool linesKnown_ = false;
    std::string pending_;  // text not yet escaped: a UTF-8 sequence may span two deliveries
};

// Lists `range` onto the page: `text` prints the text listing of the range
// (it is called twice, once to learn which addresses have a line, unless the
// page knows them already, and once to convert the lines); `names`, when given, lets referrers shown by name link
// to their lines.
using TextLister = std::function<void(OutputSink&)>;

// The sorted addresses of the instruction and data lines that `text` prints.
std::vector<std::uint32_t> lineAddresses(const TextLister& text);

void listHtml(const ImageView& image, const ListingRange& range, const TextLister& text, const Annotations* names,
              HtmlPage& page);

}  // namespace nervakol
