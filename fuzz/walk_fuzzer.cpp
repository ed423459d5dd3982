// The walk over an arbitrary image with an arbitrary base, start and end;
// the parallel listing of the same range, which must give the same text; and
// the HTML page's lines and the call graph of the range, which must not read
// past the image, and whose page must read back as the same text; and the
// listing with labels, on one thread and in pieces on several.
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

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"
#include "listing_check.h"
#include "views/annotated_listing.h"
#include "views/call_graph.h"
#include "views/html_listing.h"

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

    nervakol::StringSink dot;
    nervakol::printCallGraph(nervakol::programWords(view), range, nullptr, dot);
    delete[] image;
    return 0;
}
