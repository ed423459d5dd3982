#include "views/html_listing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "common/markup_text.h"
#include "common/utf8.h"
#include "engine/decode.h"
#include "engine/line_format.h"
#include "engine/opcode_map.h"
#include "views/program_listing.h"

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

// The line feeds among `count` (at most 255) bytes: a loop the compiler
// turns into vector compares.
unsigned lineFeedsIn(const char* bytes, std::size_t count) {
    unsigned char feeds = 0;
    for (std::size_t i = 0; i < count; ++i) {
        feeds = static_cast<unsigned char>(feeds + (bytes[i] == '\n' ? 1 : 0));
    }
    return feeds;
}

// Calls end(k) for each line feed of `text`, at k, that ends a block, `left`
// being the line feeds to the block's end (that one included), and leaves
// `left` as it stands after the text. The line feeds are counted 64 bytes at
// a time, and looked into only where a block ends.
template <class End>
void forEachBlockEnd(std::string_view text, std::size_t& left, End&& end) {
    constexpr std::size_t run = 64;
    for (std::size_t at = 0; at < text.size(); at += run) {
        const std::size_t count = std::min(run, text.size() - at);
        const unsigned feeds = lineFeedsIn(text.data() + at, count);
        if (feeds < left) {
            left -= feeds;
            continue;
        }
        for (std::size_t k = at; k < at + count; ++k) {
            if (text[k] == '\n' && --left == 0) {
                end(k);
                left = linesPerBlock;
            }
        }
    }
}

// The bytes that listing text cannot take into the page as they stand.
constexpr auto needsMarkup = [] {
    std::array<bool, 256> table{};
    for (unsigned c = 0; c < 0x20; ++c) {
        table[c] = c != '\t';
    }
    for (unsigned c = 0x7F; c < 0x100; ++c) {
        table[c] = true;
    }
    for (const char c : {'<', '>', '&', '"', '\''}) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

// Appends `text` escaped; most listing text needs nothing escaped or cleaned.
void appendLineText(std::string& html, std::string_view text) {
    for (const char c : text) {
        if (needsMarkup[static_cast<unsigned char>(c)]) {
            appendHtmlText(html, text);
            return;
        }
    }
    html.append(text);
}

// An anchor's name and the end of its tag: a, the address in eight hex
// digits, '"' and '>'.
constexpr std::size_t anchorNameLength = 11;
char* putAnchorName(char* p, std::uint32_t address) {
    const char* const pairs = format_detail::hexPairs.data();
    p[0] = 'a';
    for (int k = 0; k < 4; ++k) {
        std::memcpy(p + 1 + 2 * k, pairs + 2 * (address >> (24 - 8 * k) & 0xFFu), 2);
    }
    p[9] = '"';
    p[10] = '>';
    return p + anchorNameLength;
}

void appendAnchor(std::string& html, std::string_view start, std::uint32_t address) {
    char name[anchorNameLength];
    putAnchorName(name, address);
    html.append(start).append(name, sizeof name);
}

char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// What stands around a line: the span of its address's anchor.
constexpr std::string_view spanStart = "<span id=\"";
constexpr std::string_view spanEnd = "</span>\n";

// The line of an instruction printed with the built-in names, whose text
// needs no markup (a test checks every first word's): written straight into
// the sink, its target linked when `target` is not null.
void writePlainLine(OutputSink& out, const LineRecord& record, const OperandSpan* target) {
    static constexpr std::string_view linkStart = "<a href=\"#";
    static constexpr std::string_view linkEnd = "</a>";
    const std::string_view line = record.text;
    char* p = out.reserve(line.size() + spanStart.size() + linkStart.size() + 2 * anchorNameLength + linkEnd.size() +
                          spanEnd.size());
    p = putAnchorName(put(p, spanStart), record.instruction.address);
    if (target != nullptr) {
        const TextSpan at = target->text;
        p = put(p, line.substr(0, at.begin));
        p = putAnchorName(put(p, linkStart), record.instruction.facts.target);
        p = put(put(p, at.of(line)), linkEnd);
        p = put(p, line.substr(at.begin + at.length));
    } else {
        p = put(p, line);
    }
    out.commit(put(p, spanEnd));
}

// The lines of code with the built-in names, each in its anchor's span,
// from the listing's own walk; but for the lines whose target has a line:
// those come from their records, for where the target lies in them, with the
// target linked.
class AnchoredLines final : public LineFrame {
public:
    AnchoredLines(const Analysis& analysis, const RegionWords& region, const WalkBounds& bounds, LineRecorder& recorder)
        : LineFrame("<span id=\"a", "\">", "</span>\n"),
          analysis_(analysis),
          region_(region),
          bounds_(bounds),
          code_{region.image.bytes, bounds.baseAddress, bounds.targetShift},
          recorder_(recorder) {}

    bool take(std::uint32_t index, OutputSink& out) override {
        const InstructionFacts facts = factsOf(lookupOpcode(code_.byteAt(index, 0)), code_, index);
        if (!facts.hasTarget || !analysis_.hasLineAt(facts.target)) {
            return false;
        }
        const LineRecord& record = recorder_.record(region_.image, bounds_, index);
        writePlainLine(out, record, record.targetOperand());
        return true;
    }

private:
    const Analysis& analysis_;
    const RegionWords& region_;
    const WalkBounds& bounds_;
    const CodeView code_;
    LineRecorder& recorder_;
};

// Escaped text and markup straight into the sink of the moment.
class EscapedInto final : public HtmlText {
public:
    EscapedInto() : HtmlText(1024) {}
    void aim(OutputSink& out) { out_ = &out; }

private:
    void emit(std::string_view html) override { out_->write(html); }
    OutputSink* out_ = nullptr;
};

// The text printer's lines with anchors and links: each instruction and data
// line an anchor for its address, a target that has a line a link to it, and
// each referrer a link back to its line. Writes finished markup, so that
// pieces of the page are made on every core.
class HtmlPrinter final : public TextPrinter {
public:
    explicit HtmlPrinter(const Analysis& analysis)
        : TextPrinter(analysis), plainText_(&analysis.registerNames() == &sfrNames) {}

    std::uint32_t code(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink& out) override {
        if (plainText_ && !analysis_.symbolic() && analysis_.flow() == nullptr) {
            return plainCode(span, from, to, out);
        }
        return forEachRecord(analysis_, span, from, to, recorder_, [&](const LineRecord& record) {
            const InstructionFacts& facts = record.instruction.facts;
            const OperandSpan* target = record.targetOperand();
            const std::string_view line = record.text;
            // Under --symbolic the name follows the target, inside its link.
            std::string& symbol = symbolText_;
            symbol.assign(" <");
            if (analysis_.symbolic() && facts.hasTarget && target != nullptr &&
                analysis_.appendSymbol(facts.target, symbol)) {
                symbol += '>';
            } else {
                symbol.clear();
            }
            html_.clear();
            appendAnchor(html_, "<span id=\"", record.instruction.address);
            if (target == nullptr) {
                appendLineText(html_, line);
            } else {
                const TextSpan at = target->text;
                const bool linked = facts.hasTarget && analysis_.hasLineAt(facts.target);
                appendLineText(html_, line.substr(0, at.begin));
                if (linked) {
                    appendAnchor(html_, "<a href=\"#", facts.target);
                }
                appendLineText(html_, at.of(line));
                appendLineText(html_, symbol);
                if (linked) {
                    html_ += "</a>";
                }
                appendLineText(html_, line.substr(at.begin + at.length));
            }
            appendLineText(html_, analysis_.lineRemark(facts, record.instruction.address));
            html_ += "</span>\n";
            out.write(html_);
        });
    }

    void data(const Span& span, std::uint32_t index, OutputSink& out) override {
        line_.clear();
        printDataWord(analysis_, span, index, line_);
        const std::string_view text = line_.text();
        html_.clear();
        appendAnchor(html_, "<span id=\"", analysis_.baseAddress() + 2 * index);
        appendLineText(html_, text.substr(0, text.size() - 1));
        html_ += "</span>\n";
        out.write(html_);
    }

    // What the text printer writes, escaped, with the referrers as links.
    void gap(const RegionWords& before, const RegionWords& after, std::uint32_t base, OutputSink& out) override {
        escaped_.aim(out);
        TextPrinter::gap(before, after, base, escaped_);
        escaped_.finishText();
    }
    void comment(const Comment& comment, OutputSink& out) override {
        escaped_.aim(out);
        TextPrinter::comment(comment, escaped_);
        escaped_.finishText();
    }
    void label(const Target& label, OutputSink& out) override {
        escaped_.aim(out);
        TextPrinter::label(label, escaped_);
        escaped_.finishText();
    }
    void targets(std::size_t first, std::size_t last, OutputSink& out) override {
        escaped_.aim(out);
        TextPrinter::targets(first, last, escaped_);
        escaped_.finishText();
    }
    void finish(OutputSink& out) override {
        escaped_.aim(out);
        TextPrinter::finish(escaped_);
        escaped_.finishText();
    }

private:
    std::uint32_t plainCode(const Span& span, std::uint32_t from, std::uint32_t to, OutputSink& out) {
        const RegionWords& region = analysis_.regionOf(span);
        const WalkBounds bounds = analysis_.bounds(span);
        AnchoredLines frame(analysis_, region, bounds, recorder_);
        return region.firstWord +
               listInstructions(region.image, bounds, from - region.firstWord, to - region.firstWord, out, frame);
    }

    void referrer(std::uint32_t address, OutputSink& out) override {
        StringSink shown;
        analysis_.printAddressOrName(address, shown);
        if (!analysis_.hasLineAt(address)) {
            out.write(shown.text());
            return;
        }
        std::string link;
        appendAnchor(link, "<a href=\"#", address);
        escaped_.markup(link);
        out.write(shown.text());
        escaped_.markup("</a>");
    }

    const bool plainText_;  // the built-in names: see writePlainLine
    LineRecorder recorder_;
    PieceSink line_{512};
    std::string html_;
    std::string symbolText_;
    EscapedInto escaped_;
};

// Hands finished markup to the page, which lays it out in blocks.
class MarkupInto final : public OutputSink {
public:
    explicit MarkupInto(HtmlPage& page) : OutputSink(64 * 1024), page_(page) {}

private:
    void deliver(const char* data, std::size_t size) override { page_.markup({data, size}); }
    HtmlPage& page_;
};

}  // namespace

HtmlPage::~HtmlPage() = default;

void HtmlPage::begin(std::string_view title) {
    finishText();
    std::string head(pageStart);
    head += "NERVAKOL: ";
    appendHtmlText(head, title);
    head += pageStyle;
    out_.write(head);
    linesInBlock_ = 0;
}

void HtmlPage::end() {
    finishText();
    out_.write(pageEnd);
    out_.flush();
}

void HtmlText::markup(std::string_view html) {
    flush();
    escapePending(false);
    emit(html);
}

void HtmlPage::finishedMarkup(std::string_view html, std::size_t linesInBlock) {
    markup({});  // what waits before it
    out_.writeThrough(html);
    linesInBlock_ = linesInBlock;
}

void HtmlText::finishText() {
    flush();
    escapePending(true);
}

void HtmlPage::emit(std::string_view html) {
    // Up to the line feed that ends a block, written as one run.
    std::size_t left = linesPerBlock - linesInBlock_;
    std::size_t written = 0;
    forEachBlockEnd(html, left, [&](std::size_t k) {
        out_.write(html.substr(written, k - written));
        out_.write(nextBlock);
        written = k + 1;
    });
    if (written < html.size()) {
        out_.write(html.substr(written));
    }
    linesInBlock_ = linesPerBlock - left;
}

void HtmlText::deliver(const char* data, std::size_t size) { pending_.append(data, size); }

void HtmlText::escapePending(bool all) {
    if (pending_.empty()) {
        return;
    }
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

void listHtml(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
              const ParallelOptions& parallel, HtmlPage& page) {
    listHtml(Analysis(program, range, options, parallel), parallel, page);
}

std::uint64_t countLineFeeds(std::string_view text) {
    std::uint64_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += 255) {
        count += lineFeedsIn(text.data() + at, std::min<std::size_t>(255, text.size() - at));
    }
    return count;
}

// Puts the ends of the page's blocks into `text`, a piece of the page that
// follows `linesInBlock` lines of its block: each line feed that ends a
// block's last line becomes nextBlock, as HtmlPage::emit would write it.
void insertBlockEnds(PieceSink& text, std::size_t linesInBlock) {
    const std::string_view lines = text.text();
    std::vector<std::size_t> ends;  // the line feeds that end a block
    std::size_t left = linesPerBlock - linesInBlock;
    forEachBlockEnd(lines, left, [&](std::size_t k) { ends.push_back(k); });
    if (ends.empty()) {
        return;
    }
    // Moved up from the back, in place.
    const std::size_t size = lines.size();
    const std::size_t grown = size + ends.size() * (nextBlock.size() - 1);
    char* const start = text.reserve(grown - size) - size;
    std::size_t from = size;
    std::size_t to = grown;
    for (std::size_t k = ends.size(); k-- > 0;) {
        const std::size_t rest = from - ends[k] - 1;
        to -= rest;
        std::memmove(start + to, start + ends[k] + 1, rest);
        to -= nextBlock.size();
        std::memcpy(start + to, nextBlock.data(), nextBlock.size());
        from = ends[k];
    }
    text.commit(start + grown);
}

void listHtml(const Analysis& analysis, const ParallelOptions& parallel, HtmlPage& page) {
    MarkupInto out(page);
    // The blocks' ends go into the pieces on the workers; the page takes the
    // finished pieces as they are.
    page.finishText();
    const std::size_t linesBefore = page.linesInBlock();
    const PieceFinishing blocks{
        countLineFeeds,
        [&](PieceSink& text, std::uint64_t before) { insertBlockEnds(text, (linesBefore + before) % linesPerBlock); },
        [&](std::string_view text, std::uint64_t after) {
            out.flush();
            page.finishedMarkup(text, (linesBefore + after) % linesPerBlock);
        }};
    listProgram(
        analysis, [&] { return std::make_unique<HtmlPrinter>(analysis); }, true, htmlBytesPerWord, parallel, out,
        &blocks);
    out.flush();
}

void listHtml(const ImageView& image, const ListingRange& range, const AnalysisOptions& options, HtmlPage& page) {
    ParallelOptions oneThread;
    oneThread.threads = 1;
    listHtml(programWords(image), range, options, oneThread, page);
}

}  // namespace nervakol
