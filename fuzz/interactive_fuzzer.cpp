// The interactive mode on an arbitrary command stream against an arbitrary
// image. Input: a 16-bit little-endian image length, the image, then the
// commands. Every listing an e command prints is checked against the image.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/output_sink.h"
#include "front/interactive_mode.h"
#include "listing_check.h"

namespace {

class ScriptedCommands final : public nervakol::CommandReader {
public:
    explicit ScriptedCommands(std::string_view text) : text_(text) {}

private:
    // Hands the script over in small pieces, as a pipe might.
    std::size_t fill(char* buffer, std::size_t size) override {
        const std::size_t n = std::min({size, text_.size(), std::size_t{7}});
        std::memcpy(buffer, text_.data(), n);
        text_.remove_prefix(n);
        return n;
    }
    std::string_view text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t imageSize = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    auto* image = new std::uint8_t[imageSize == 0 ? 1 : imageSize];
    if (imageSize != 0) {
        std::memcpy(image, data + 2, imageSize);
    }
    const std::string_view script(reinterpret_cast<const char*>(data + 2 + imageSize), size - 2 - imageSize);
    const nervakol::ImageView view{image, static_cast<std::uint32_t>(imageSize)};

    const nervakol::ListingView plainListing;
    const nervakol::ProgramWords program = nervakol::programWords(view);
    const nervakol::RangeLister lister = [&](const nervakol::ListingRange& r, nervakol::OutputSink& o) {
        plainListing.list(program, r, o);
    };
    nervakol::StringSink errors;
    nervakol::ListingRange range;
    ScriptedCommands commands(script);
    nervakol::StringSink out;
    nervakol::runInteractiveMode(range, program.wordCount, "FUZZ.BIN", lister, commands, out, errors, out);
    const std::string& text = out.text();
    if (text.rfind("/===", 0) != 0) {
        std::abort();
    }
    // Replay the script one command at a time, carrying the range values
    // along, and check every listing an e command prints against the image.
    nervakol::ListingRange replay;
    ScriptedCommands again(script);
    nervakol::CommandLine line;
    nervakol::StringSink one;
    while (again.readCommandLine(line)) {
        if (line.text[0] == 'q') {
            break;
        }
        if (line.text[0] == 'e' || line.text[0] == 'b') {
            std::string single(line.text, line.length);
            single += "\nq\n";
            ScriptedCommands alone(single);
            one.clear();
            nervakol::runInteractiveMode(replay, program.wordCount, "FUZZ.BIN", lister, alone, one, errors, one);
            if (line.text[0] == 'e') {
                std::string_view listing = one.text();
                const std::size_t bannerEnd = listing.find(":FUZZ.BIN>");
                listing.remove_prefix(bannerEnd + 10);
                listing.remove_suffix(std::string_view("\n:FUZZ.BIN>").size());
                nervakol::fuzzing::checkListing(view, replay, listing);
            }
        }
    }
    delete[] image;
    return 0;
}
