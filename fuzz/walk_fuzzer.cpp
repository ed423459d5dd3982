// The walk over an arbitrary image with an arbitrary base, start and end;
// the same walk from the line templates and by the forms alone, and the
// parallel listing of the same range, which must give the same text; and
// the HTML page's lines and the call graph of the range, which must not read
// past the image, and whose page must read back as the same text; and the
// listing with labels, on one thread and in pieces on several; the walk with
// stops before some lines, against a walk per run between them.
// Input: base, start and end as three little-endian 32-bit values, then the
// image. The image is as long as the fuzzer's input, so a run lists a few
// thousand lines at most whatever the end. The base's low bits choose the
// parallel listing's thread count and piece size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/control_flow.h"
#include "analysis/program_entries.h"
#include "common/json_text.h"
#include "common/text_lines.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"
#include "listing_check.h"
#include "views/annotated_listing.h"
#include "views/call_graph.h"
#include "views/html_listing.h"
#include "views/json_listing.h"

namespace {

// The text a browser shows for the page's lines: tags left out and the five
// escapes read back.
std::string pageText(const std::string& html) {
    std::string text;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] == '<') {
            i = html.find('>', i);
            continue;
        }
        if (html[i] == '&') {
            const std::size_t semicolon = html.find(';', i);
            const std::string entity = html.substr(i, semicolon + 1 - i);
            text += entity == "&lt;"     ? '<'
                    : entity == "&gt;"   ? '>'
                    : entity == "&amp;"  ? '&'
                    : entity == "&quot;" ? '"'
                                         : '\'';
            i = semicolon;
            continue;
        }
        text += html[i];
    }
    return text;
}

// The lines of a text, without their line ends.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    nervakol::forEachLine(text, [&](std::string_view line, std::size_t) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

// Whether a listing line's mnemonic is a call's: CALL, CALR or SCALL, with any suffix.
bool callsByItsText(std::string_view line) {
    const std::size_t tab = line.find('\t');
    const std::string_view mnemonic = line.substr(tab + 1);
    return mnemonic.starts_with("CALL") || mnemonic.starts_with("CALR") || mnemonic.starts_with("SCALL");
}

// The number of calls the DOT graph's edges stand for.
std::size_t callsInTheGraph(std::string_view dot) {
    std::size_t calls = 0;
    for (const std::string_view line : linesOf(dot)) {
        if (line.find(" -> ") == std::string_view::npos) {
            continue;
        }
        const std::size_t label = line.find("[label=\"");
        calls += label == std::string_view::npos ? 1 : std::stoul(std::string(line.substr(label + 8)));
    }
    return calls;
}

// Stops that mark the line before which they stand, as label lines do.
class MarkingStops final : public nervakol::LineStops {
public:
    explicit MarkingStops(const std::vector<std::uint32_t>& stops) : stops_(stops) {}
    std::uint32_t at(std::uint32_t index, nervakol::OutputSink& out) override {
        while (next_ < stops_.size() && stops_[next_] <= index) {
            if (stops_[next_] == index) {
                out.write("@\n");
            }
            ++next_;
        }
        return next_ < stops_.size() ? stops_[next_] : 0xFFFFFFFFu;
    }

private:
    const std::vector<std::uint32_t>& stops_;
    std::size_t next_ = 0;
};

// A frame that takes the transfers at odd word indices as lines of its own.
class OddTransfers final : public nervakol::LineFrame {
public:
    OddTransfers() : LineFrame("<", "|", ">\n") {}
    bool take(std::uint32_t index, nervakol::OutputSink& out) override {
        if ((index & 1u) == 0) {
            return false;
        }
        out.write("taken\n");
        return true;
    }
};

std::uint32_t take32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) {
        return 0;
    }
    nervakol::ListingRange range{take32(data), take32(data + 4), take32(data + 8)};
    // Keep the image in its own allocation so that any read past it is caught.
    const std::size_t imageSize = size - 12;
    auto* image = new std::uint8_t[imageSize == 0 ? 1 : imageSize];
    if (imageSize != 0) {
        std::memcpy(image, data + 12, imageSize);
    }
    const nervakol::ImageView view{image, static_cast<std::uint32_t>(imageSize)};
    nervakol::StringSink out;
    nervakol::listRange(view, range, out);
    nervakol::fuzzing::checkListing(view, range, out.text());

    // The walk from the line templates and by the forms alone: the same text
    // and the same end, over the range and with the words past its middle
    // taken as data (lines cut off by data).
    const std::uint32_t wordCount = view.wordCount();
    const std::uint32_t listedEnd = range.endWord < wordCount ? range.endWord : wordCount;
    if (range.startWord < listedEnd) {
        const std::uint32_t middle = range.startWord + (listedEnd - range.startWord) / 2 + 1;
        for (const std::uint32_t limit : {wordCount, middle}) {
            const std::uint32_t end = listedEnd < limit ? listedEnd : limit;
            // Plain, and each line in a frame.
            std::string texts[2];
            std::uint32_t ends[2];
            std::string framedTexts[2];
            std::uint32_t framedEnds[2];
            const nervakol::LinePath paths[2] = {nervakol::LinePath::Forms, nervakol::LinePath::Templates};
            for (int k = 0; k < 2; ++k) {
                nervakol::WalkBounds bounds{range.baseAddress, limit};
                bounds.targetShift = limit == wordCount ? 0 : range.endWord;
                bounds.path = paths[k];
                nervakol::StringSink walked;
                ends[k] = nervakol::listInstructions(view, bounds, range.startWord, end, walked);
                texts[k] = walked.text();
                OddTransfers frame;
                nervakol::StringSink framed;
                framedEnds[k] = nervakol::listInstructions(view, bounds, range.startWord, end, framed, frame);
                framedTexts[k] = framed.text();
            }
            if (texts[0] != texts[1] || ends[0] != ends[1] || (limit == wordCount && texts[0] != out.text())) {
                std::abort();
            }
            if (framedTexts[0] != framedTexts[1] || framedEnds[0] != ends[0] || framedEnds[1] != ends[0]) {
                std::abort();
            }
        }
        // With stops (where the image's bytes say) on either path: one walk
        // gives the text of one walk per run between them.
        std::vector<std::uint32_t> stops;
        for (std::uint32_t at = range.startWord; at < listedEnd;
             at += 1 + image[(at - range.startWord) % imageSize] % 9) {
            stops.push_back(at);
        }
        for (const nervakol::LinePath path : {nervakol::LinePath::Forms, nervakol::LinePath::Templates}) {
            nervakol::WalkBounds bounds{range.baseAddress, wordCount};
            bounds.path = path;
            MarkingStops runStops(stops);
            nervakol::StringSink expected;
            std::uint32_t cursor = range.startWord;
            std::uint32_t next = stops.empty() ? 0xFFFFFFFFu : stops[0];
            while (cursor < listedEnd) {
                if (cursor >= next) {
                    next = runStops.at(cursor, expected);
                }
                cursor =
                    nervakol::listInstructions(view, bounds, cursor, next < listedEnd ? next : listedEnd, expected);
            }
            MarkingStops walkStops(stops);
            nervakol::StringSink walked;
            const std::uint32_t end = nervakol::listInstructions(view, bounds, range.startWord, listedEnd, walked,
                                                                 walkStops, stops.empty() ? 0xFFFFFFFFu : stops[0]);
            if (walked.text() != expected.text() || end != cursor) {
                std::abort();
            }
        }
    }

    nervakol::ParallelOptions options;
    options.threads = 2 + (range.baseAddress & 3u);
    options.pieceWords = 2 + ((range.baseAddress >> 2) & 63u);
    nervakol::StringSink parallel;
    nervakol::listRangeInParallel(view, range, nervakol::sfrNames, options, parallel);
    if (parallel.text() != out.text()) {
        std::abort();
    }

    nervakol::StringSink html;
    {
        nervakol::HtmlPage page(html);
        nervakol::listHtml(view, range, {false, nullptr}, page);
        page.end();
    }
    // On several threads, in pieces of a few words, the blocks' ends are put
    // in on the workers: the same page.
    nervakol::StringSink htmlInPieces;
    {
        nervakol::HtmlPage page(htmlInPieces);
        nervakol::listHtml(nervakol::programWords(view), range, {false, nullptr}, options, page);
        page.end();
    }
    if (htmlInPieces.text() != html.text()) {
        std::abort();
    }
    // Blocks of lines are joined where a line feed was.
    std::string joined = html.text();
    for (std::size_t at = joined.find("</pre>\n<pre>\n"); at != std::string::npos;
         at = joined.find("</pre>\n<pre>\n", at)) {
        joined.replace(at, 13, "\n");
    }
    constexpr std::string_view pageEnd = "</pre>\n</body>\n</html>\n";
    if (!joined.ends_with(pageEnd) || pageText(joined.substr(0, joined.size() - pageEnd.size())) != out.text()) {
        std::abort();
    }
    // Labels: the same text on one thread and on several.
    nervakol::StringSink labelledOnce;
    nervakol::StringSink labelledInPieces;
    nervakol::listAnnotated(view, range, {true, nullptr}, labelledOnce);
    nervakol::listAnnotated(view, range, {true, nullptr}, options, labelledInPieces);
    if (labelledOnce.text() != labelledInPieces.text()) {
        std::abort();
    }

    // JSON: one object per line, whose text is the line's, whose mnemonic and
    // operands stand in it, and whose calls are the lines that print as calls
    // and the calls the graph draws.
    nervakol::StringSink json;
    nervakol::listJson(nervakol::programWords(view), range, {false, nullptr}, options, json);
    const std::vector<std::string_view> objects = linesOf(json.text());
    const std::vector<std::string_view> lines = linesOf(out.text());
    if (objects.size() != lines.size()) {
        std::abort();
    }
    std::size_t calls = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        std::string text = ",\"text\":";
        nervakol::appendJsonString(text, lines[k]);
        if (!objects[k].starts_with("{\"schema\":1,") || objects[k].find(text + "}") == std::string_view::npos) {
            std::abort();
        }
        const bool call = objects[k].find(",\"kind\":\"call\"") != std::string_view::npos;
        const bool cutOff = objects[k].find(",\"kind\":\"cut_off\"") != std::string_view::npos;
        if (!cutOff && call != callsByItsText(lines[k])) {
            std::abort();
        }
        calls += call ? 1 : 0;
    }
    // Following the code from the range's start, through code pointers, jump
    // tables and segments placed at the base's 64 KiB steps, with what it
    // finds named: the same text on one thread and on several.
    {
        const nervakol::ProgramWords program = nervakol::programWords(view);
        nervakol::Annotations names;
        for (unsigned segment = 0; segment < 4; ++segment) {
            names.segments.emplace(static_cast<std::uint8_t>(segment), range.baseAddress + (segment << 16));
        }
        const nervakol::FlowResult flow = nervakol::followControlFlow(
            program, range.baseAddress, {{range.baseAddress + 2 * range.startWord, "fuzz"}}, &names);
        nervakol::nameFoundTargets(flow, program, range.baseAddress, names);
        nervakol::AnalysisOptions followed{true, &names};
        followed.flow = &flow;
        nervakol::StringSink once;
        nervakol::StringSink inPieces;
        nervakol::ParallelOptions one;
        one.threads = 1;
        nervakol::listAnnotated(program, range, followed, one, once);
        nervakol::listAnnotated(program, range, followed, options, inPieces);
        if (once.text() != inPieces.text()) {
            std::abort();
        }
    }
    nervakol::StringSink dot;
    nervakol::AnalysisOptions graphOptions;
    graphOptions.calls = true;
    const nervakol::ProgramWords graphed = nervakol::programWords(view);
    nervakol::printCallGraph(nervakol::Analysis(graphed, range, graphOptions), dot);
    if (callsInTheGraph(dot.text()) != calls) {
        std::abort();
    }
    delete[] image;
    return 0;
}
