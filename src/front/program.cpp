#include "front/program.h"

#include <cstdint>
#include <cstring>

#include "engine/line_format.h"
#include "engine/listing.h"
#include "front/arguments.h"
#include "platform/platform.h"

namespace nervakol {
namespace {

// Zero-filled memory from the platform, released when it goes out of scope.
class ZeroedBuffer {
public:
    explicit ZeroedBuffer(std::size_t size) : memory_(platform::allocateZeroed(size)), size_(size) {}
    ~ZeroedBuffer() { platform::release(memory_, size_); }
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

    explicit operator bool() const { return memory_ != nullptr; }
    void* get() const { return memory_; }

private:
    void* memory_;
    std::size_t size_;
};

// The file size in KB to two decimals, rounded half up on the exact value.
Hundredths kilobytes(std::uint32_t bytes) { return {(std::uint64_t{bytes} * 100 + 512) / 1024}; }

void printUsage(OutputSink& out) {
    formatTo<
        "NERVAKOL Version %s\nSM600x/6010 Series MCU Disassembler\n%s  %s\n\n"
        "Usage: NERVAKOL [-<sw> [-<sw>]...] [<filename>]\n\n"
        "<Switches>\n  b <base address> \n  e <entry,length> \n  i - Interactive Mode\n">(out, versionText, buildDate,
                                                                                          buildTime);
}

void runBatch(const ImageView& image, ListingRange range, std::string_view fileName, std::uint32_t fileSize,
              OutputSink& out) {
    if (range.endWord == 0) {
        range.endWord = image.wordCount();
    }
    printBannerTop(out);
    formatTo<
        "  Input file name - %s\n"
        "  Input file size - %.2f KB\n"
        "  Base address    - %07Xh\n"
        "  Start address   - %07Xh\n"
        "  End address     - %07Xh\n\n">(out, fileName, kilobytes(fileSize), range.baseAddress,
                                         range.baseAddress + 2 * range.startWord,
                                         range.baseAddress + 2 * range.endWord);
    listRange(image, range, out);
    formatTo<
        "\n/========================== END OF FILE ===================================/\n"
        " %lu bytes processed.\n">(out, 2 * (range.endWord - range.startWord));
}

}  // namespace

int runProgram(std::span<const std::string_view> arguments, OutputSink& out, CommandReader& commands) {
    const ParsedArguments parsed = parseArguments(arguments);
    if (parsed.outcome == ParsedArguments::Outcome::Usage) {
        printUsage(out);
        return exitSuccess;
    }
    if (parsed.outcome == ParsedArguments::Outcome::UnknownArgument) {
        formatTo<"Unknown argument %s.\n">(out, parsed.unknownArgument);
        return exitFailure;
    }

    // Released in the reverse order: image, file, name.
    const std::string_view typed = parsed.fileArgument;
    const ZeroedBuffer nameBuffer(typed.size() + 1);
    if (!nameBuffer) {
        out.write("Memory allocation error.\n");
        return exitFailure;
    }
    char* const fileName = static_cast<char*>(nameBuffer.get());
    if (!typed.empty()) {
        std::memcpy(fileName, typed.data(), typed.size());
    }
    platform::upperCase(fileName, typed.size());
    const std::string_view shownName(fileName, typed.size());

    // The platform opens by a NUL-terminated name, so a name with a NUL inside
    // it cannot be the one the user meant.
    const std::string typedName(typed);
    platform::InputFile file;
    if (typedName.find('\0') != std::string::npos || !file.open(typedName.c_str(), fileName)) {
        formatTo<"Cannot open %s.\n">(out, shownName);
        return exitFailure;
    }
    std::uint64_t size = 0;
    if (!file.size(size)) {
        out.write("File read error.\n");
        return exitFailure;
    }
    if (size > UINT32_MAX) {
        out.write("File too large (4 GB or more).\n");
        return exitFailure;
    }
    const auto fileSize = static_cast<std::uint32_t>(size);
    const ZeroedBuffer imageBuffer(fileSize);
    if (!imageBuffer) {
        out.write("Memory allocation error.\n");
        return exitFailure;
    }
    std::uint32_t bytesRead = 0;
    if (!file.read(imageBuffer.get(), fileSize, bytesRead)) {
        out.write("File read error.\n");
        return exitFailure;
    }
    if (bytesRead != fileSize) {
        out.write("Bytes read and file size mismatch.\n");
        return exitFailure;
    }

    const ImageView image{static_cast<const std::uint8_t*>(imageBuffer.get()), fileSize};
    ListingRange range = parsed.range;
    if (parsed.interactiveMode) {
        runInteractiveMode(image, range, shownName, commands, out);
    } else {
        runBatch(image, range, shownName, fileSize, out);
    }
    return exitSuccess;
}

}  // namespace nervakol
