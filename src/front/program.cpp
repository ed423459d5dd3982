#include "front/program.h"

#include <cstdint>
#include <cstring>

#include "engine/line_format.h"
#include "engine/listing.h"
#include "front/arguments.h"
#include "platform/platform.h"
#include "views/listing_view.h"
#include "views/names_file.h"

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

// Reads the names file `typed` into `names`; on failure says why on `errors`.
bool loadNames(std::string_view typed, Annotations& names, OutputSink& errors) {
    const std::string name(typed);
    platform::InputFile file;
    std::uint64_t size = 0;
    std::string text;
    std::uint32_t got = 0;
    if (name.find('\0') != std::string::npos || !file.open(name.c_str(), name.c_str())) {
        formatTo<"nervakol: %s: cannot open the names file\n">(errors, typed);
        return false;
    }
    if (!file.size(size) || size > UINT32_MAX) {
        formatTo<"nervakol: %s: cannot read the names file\n">(errors, typed);
        return false;
    }
    text.resize(size);
    if (!file.read(text.data(), static_cast<std::uint32_t>(size), got) || got != size) {
        formatTo<"nervakol: %s: cannot read the names file\n">(errors, typed);
        return false;
    }
    NamesFileError fault;
    if (!parseNamesFile(text, names, fault)) {
        formatTo<"nervakol: %s:%lu: %s\n">(errors, typed, static_cast<std::uint32_t>(fault.line),
                                           std::string_view(fault.what));
        return false;
    }
    return true;
}

void runBatch(const ImageView& image, ListingRange range, std::string_view fileName, std::uint32_t fileSize,
              const ListingView& view, OutputSink& out) {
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
    view.list(image, range, out);
    formatTo<
        "\n/========================== END OF FILE ===================================/\n"
        " %lu bytes processed.\n">(out, 2 * (range.endWord - range.startWord));
}

}  // namespace

int runProgram(std::span<const std::string_view> arguments, OutputSink& out, OutputSink& errors,
               CommandReader& commands) {
    const ParsedArguments parsed = parseArguments(arguments);
    if (parsed.outcome == ParsedArguments::Outcome::Usage) {
        printUsage(out);
        return exitSuccess;
    }
    if (parsed.outcome == ParsedArguments::Outcome::UnknownArgument) {
        formatTo<"Unknown argument %s.\n">(out, parsed.unknownArgument);
        return exitFailure;
    }
    if (parsed.outcome == ParsedArguments::Outcome::BadOption) {
        formatTo<"nervakol: %s\n">(errors, std::string_view(parsed.problem));
        return exitFailure;
    }

    // A names file is read before the image, so that a fault in it lists nothing.
    Annotations names;
    ListingView view;
    view.annotations.labels = parsed.options.labels;
    if (parsed.options.hasNames) {
        if (!loadNames(parsed.options.namesFile, names, errors)) {
            return exitFailure;
        }
        view.annotations.names = &names;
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
        runInteractiveMode(image, range, shownName, view, commands, out);
    } else {
        runBatch(image, range, shownName, fileSize, view, out);
    }
    return exitSuccess;
}

}  // namespace nervakol
