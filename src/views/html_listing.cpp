#include "views/html_listing.h"

#include <algorithm>
#include <vector>

#include "engine/decode.h"
#include "engine/line_format.h"
#include "views/markup_text.h"
#include "views/program_listing.h"
#include "views/utf8.h"

namespace nervakol {
namespace {

constexpr std::string_view pageStart =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"generator\" content=\"NERVAKOL\">\n"
    "<title>";
constexpr std::string_view pageStyle =
    "</title>\n"
    "<style>\n"
    "body { margin: 0; background: #fff; color: #111; }\n"
    "pre { margin: 0; padding: 0 1em; font-family: monospace; tab-size: 8; line-height: 1.3; }\n"
    "a { color: #0645ad; text-decoration: none; }\n"
    "a:hover { text-decoration: underline; }\n"
    ":target { background: #ffe27a; }\n"
    // Blocks off the screen are laid out only when scrolled to: a page of
    // 400,000 lines loads in seconds rather than minutes.
    "pre { content-visibility: auto; contain-intrinsic-size: auto 3400px; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    // The parser drops one line feed straight after <pre>: this one.
    "<pre>\n";
constexpr std::string_view pageEnd = "</pre>\n</body>\n</html>\n";
// Every this many lines one <pre> ends and the next begins, in place of the
// line feed, so that copied text has no extra line ends.
constexpr std::size_t linesPerBlock = 200;
constexpr std::string_view nextBlock = "</pre>\n<pre>\n";

std::string anchorName(std::uint32_t address) {
    std::string name(9, '\0');
    static constexpr char hex[] = "0123456789ABCDEF";
    name[0] = 'a';
    for (int k = 0; k < 8; ++k) {
        name[static_cast<std::size_t>(8 - k)] = hex[(address >> (4 * k)) & 0xFu];
    }
    return name;
}

// The text printer's lines with anchors and links: each instruction and data
// line an anchor for its address, a target that has a line a link to it, and
// each referrer a link back to its line.
class HtmlPrinter final : public TextPrinter {
public:
    HtmlPrinter(const Analysis& analysis, HtmlPage& page) : TextPrinter(analysis), page_(page) {}

    std::uint32_t code(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink&) override {
        const RegionWords& region = analysis_.regionOf(span);
        const WalkBounds bounds = analysis_.bounds(span);
        std::uint32_t local = from - region.firstWord;
        const std::uint32_t localEnd = to - region.firstWord;
        while (local < localEnd) {
            const LineRecord& record = recorder_.record(region.image, bounds, local);
            local = recorder_.next();
            const InstructionFacts& facts = record.instruction.facts;
            const OperandSpan* target = record.targetOperand();
            const std::string_view line = record.text;
            open(record.instruction.address);
            if (target == nullptr || !facts.hasTarget || !analysis_.hasLineAt(facts.target)) {
                page_.write(line);
            } else {
                const TextSpan at = target->text;
                page_.write(line.substr(0, at.begin));
                link(facts.target, at.of(line));
                page_.write(line.substr(at.begin + at.length));
            }
            page_.markup("</span>\n");
        }
        return region.firstWord + local;
    }

    void data(const Span& span, std::uint32_t index, OutputSink&) override {
        line_.clear();
        printDataWord(analysis_, span, index, line_);
        const std::string& text = line_.text();
        open(analysis_.baseAddress() + 2 * index);
        page_.write(std::string_view(text).substr(0, text.size() - 1));
        page_.markup("</span>\n");
    }

private:
    void referrer(std::uint32_t address, OutputSink&) override {
        StringSink shown;
        analysis_.printAddressOrName(address, shown);
        if (analysis_.hasLineAt(address)) {
            link(address, shown.text());
        } else {
            page_.write(shown.text());
        }
    }

    void open(std::uint32_t address) {
        std::string html = "<span id=\"";
        html += anchorName(address);
        html += "\">";
        page_.markup(html);
    }

    void link(std::uint32_t address, std::string_view text) {
        std::string html = "<a href=\"#";
        html += anchorName(address);
        html += "\">";
        page_.markup(html);
        page_.write(text);
        page_.markup("</a>");
    }

    HtmlPage& page_;
    LineRecorder recorder_;
    StringSink line_;
};

}  // namespace

HtmlPage::~HtmlPage() = default;

void HtmlPage::begin(std::string_view title) {
    flush();
    std::string head(pageStart);
    head += "NERVAKOL: ";
    appendHtmlText(head, title);
    head += pageStyle;
    out_.write(head);
    linesInBlock_ = 0;
}

void HtmlPage::end() {
    flush();
    escapePending(true);
    out_.write(pageEnd);
    out_.flush();
}

void HtmlPage::markup(std::string_view html) {
    flush();
    escapePending(false);
    emit(html);
}

void HtmlPage::emit(std::string_view html) {
    for (std::size_t feed = html.find('\n'); feed != std::string_view::npos; feed = html.find('\n')) {
        if (++linesInBlock_ == linesPerBlock) {
            linesInBlock_ = 0;
            out_.write(html.substr(0, feed));
            out_.write(nextBlock);
        } else {
            out_.write(html.substr(0, feed + 1));
        }
        html.remove_prefix(feed + 1);
    }
    out_.write(html);
}

void HtmlPage::deliver(const char* data, std::size_t size) { pending_.append(data, size); }

void HtmlPage::escapePending(bool all) {
    // A UTF-8 sequence cut at the end waits for its rest, up to three bytes.
    std::size_t keep = 0;
    for (std::size_t back = 1; !all && back <= 3 && back <= pending_.size(); ++back) {
        const auto c = static_cast<unsigned char>(pending_[pending_.size() - back]);
        if ((c & 0xC0u) == 0xC0u) {
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            keep = need > back ? back : 0;
            break;
        }
        if ((c & 0xC0u) != 0x80u) {
            break;
        }
    }
    std::string escaped;
    appendHtmlText(escaped, std::string_view(pending_).substr(0, pending_.size() - keep));
    emit(escaped);
    pending_.erase(0, pending_.size() - keep);
}

void listHtml(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options, HtmlPage& page) {
    const Analysis analysis(program, range, options);
    HtmlPrinter printer(analysis, page);
    ParallelOptions oneThread;
    oneThread.threads = 1;
    listProgram(analysis, printer, true, oneThread, page);
}

void listHtml(const ImageView& image, const ListingRange& range, const AnalysisOptions& options, HtmlPage& page) {
    listHtml(programWords(image), range, options, page);
}

}  // namespace nervakol
