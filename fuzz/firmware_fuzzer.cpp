// The Intel HEX and S-record readers over arbitrary text. The first byte picks
// the format; the rest is the file. Nothing may crash or read past the text,
// every file that is read must come back the same from its own encoding, and
// its memory map lists through every view.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/program_words.h"
#include "image/firmware_text.h"
#include "image/memory_map.h"
#include "views/listing_view.h"

namespace {

// The instruction lines of a text: those that start with an address.
std::string instructionLines(std::string_view text) {
    std::string kept;
    while (!text.empty()) {
        const std::size_t feed = text.find('\n');
        const std::string_view line = text.substr(0, feed == std::string_view::npos ? text.size() : feed + 1);
        if (line.size() > 9 && (line.substr(7, 3) == "h: " || line.substr(8, 3) == "h: ")) {
            kept.append(line);
        }
        text.remove_prefix(line.size());
    }
    return kept;
}

// The memory map of the file through every view: the labelled listing's
// instruction lines are the plain listing's, and nothing crashes.
void listEveryView(const nervakol::FirmwareImage& image, std::uint32_t base) {
    const nervakol::MemoryMap map = nervakol::firmwareMemoryMap(image);
    const nervakol::ProgramWords program = nervakol::programWords(map);
    if (program.wordCount > (1u << 20) && map.dataBytes < 64) {
        // A few bytes spread over the whole address space: the views handle
        // it (the tests show), but a fuzzing round has no time for 2^31 words.
        return;
    }
    const nervakol::ListingRange range{base, 0, program.wordCount};
    std::string texts[2];
    for (const bool labels : {false, true}) {
        nervakol::ListingView view;
        view.annotations.labels = labels;
        view.parallel.threads = 1;
        nervakol::StringSink out;
        view.list(program, range, out);
        texts[labels ? 1 : 0] = out.text();
    }
    if (instructionLines(texts[0]) != instructionLines(texts[1])) {
        std::abort();
    }
    for (const nervakol::ViewKind kind : {nervakol::ViewKind::Json, nervakol::ViewKind::CallGraph}) {
        nervakol::ListingView view;
        view.kind = kind;
        view.parallel.threads = 1;
        nervakol::StringSink out;
        view.list(program, range, out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    using nervakol::FirmwareFormat;
    const FirmwareFormat format = (data[0] & 1u) != 0 ? FirmwareFormat::SRecord : FirmwareFormat::IntelHex;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    nervakol::FirmwareImage image;
    nervakol::FirmwareError error;
    if (!nervakol::parseFirmware(format, text, image, error)) {
        if (error.what.empty()) {
            std::abort();  // every fault says what it is
        }
        return 0;
    }
    nervakol::FirmwareImage again;
    if (!nervakol::parseFirmware(format, nervakol::encodeFirmware(format, image), again, error)) {
        std::abort();
    }
    if (again.runs.size() != image.runs.size() || again.startValue != image.startValue) {
        std::abort();
    }
    for (std::size_t i = 0; i < image.runs.size(); ++i) {
        if (again.runs[i].address != image.runs[i].address || again.runs[i].bytes != image.runs[i].bytes) {
            std::abort();
        }
    }
    listEveryView(image, 0x8000u + data[0]);
    return 0;
}
