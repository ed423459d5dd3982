#include "front/program.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/control_flow.h"
#include "analysis/file_symbols.h"
#include "analysis/program_entries.h"
#include "analysis/program_words.h"
#include "common/address_text.h"
#include "common/message_text.h"
#include "engine/line_format.h"
#include "engine/listing.h"
#include "front/arguments.h"
#include "front/assemble_command.h"
#include "image/elf_file.h"
#include "image/firmware_text.h"
#include "image/loaded_program.h"
#include "image/memory_map.h"
#include "names/identifier.h"
#include "names/named_range.h"
#include "names/names_file.h"
#include "platform/platform.h"
#include "views/listing_view.h"

namespace nervakol {
namespace {

// A large file is read on several threads, each 2 MiB at a time at its own
// offset: each thread faults in its own pages and copies its own part, which
// takes a fraction of the time one thread takes for a file of many MiB.
constexpr std::uint32_t filePiece = std::uint32_t{2} << 20;
constexpr unsigned fileReaders = 4;

// Reads the `size` bytes of `file` into `buffer` on up to `threads` threads;
// `got` is how many there were. False on a read error, with `why` set.
bool readWholeFile(const platform::InputFile& file, char* buffer, std::uint32_t size, unsigned threads,
                   std::uint32_t& got, std::string& why) {
    const std::uint32_t pieces = size / filePiece + (size % filePiece != 0 ? 1 : 0);
    std::vector<std::uint32_t> gotOf(pieces, 0);
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    const auto read = [&] {
        std::string reason;
        for (std::uint32_t k = next++; k < pieces && !failed; k = next++) {
            const std::uint64_t offset = std::uint64_t{k} * filePiece;
            const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(filePiece, size - offset));
            if (!file.readAt(buffer + offset, length, offset, gotOf[k], reason)) {
                const std::lock_guard<std::mutex> guard(failureLock);
                if (!failed) {
                    why = reason;
                    failed = true;
                }
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < std::min<std::uint32_t>(threads, pieces); ++t) {
            helpers.emplace_back(read);
        }
    } catch (const std::system_error&) {
        // Fewer threads read it.
    } catch (const std::bad_alloc&) {
    }
    read();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    got = 0;
    for (const std::uint32_t n : gotOf) {
        got += n;
    }
    return !failed;
}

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
Hundredths kilobytes(std::uint64_t bytes) { return {(bytes * 100 + 512) / 1024}; }

void printUsage(OutputSink& out) {
    formatTo<
        "NERVAKOL Version %s\nSM600x/6010 Series MCU Disassembler\n%s  %s\n\n"
        "Usage: NERVAKOL [-<sw> [-<sw>]...] [<filename>]\n\n"
        "<Switches>\n  b <base address> \n  e <entry,length> \n  i - Interactive Mode\n">(out, versionText, buildDate,
                                                                                          buildTime);
}

// --help: the usage screen, then every long option.
void printHelp(OutputSink& out) {
    printUsage(out);
    out.write(
        "\n<Options> each one argument, before the file name: --name or --name=value\n"
        "  --labels          a label line before every branch and call target, with its referrers\n"
        "  --names=FILE      labels, comments, data words and register names from FILE (- reads standard input)\n"
        "  --symbolic        a target's name after it: CALR 000806Ah <isr_helper>\n"
        "  --follow          follow the control flow from the entry points: what is not reached is data\n"
        "  --disassemble=NAME  list one named function or object: its size, or up to the next name\n"
        "  --format=FORMAT   how the file is read: raw (the default), ihex (Intel HEX), srec (S-record) or elf;\n"
        "                    with --assemble, how the bytes are written: raw, ihex or srec\n"
        "  --json            JSON Lines: one object per line of the listing\n"
        "  --html            one self-contained HTML page with links between the lines\n"
        "  --callgraph       who calls whom, as Graphviz DOT text\n"
        "  --threads=N       format with N threads (1 to 256); the default chooses\n"
        "  --bare            the listing's lines only: no header, no footer\n"
        "  --asm             a listing that assembles back to the same bytes (see --assemble)\n"
        "  --editable        with --asm: source without the address and bytes columns, for editing\n"
        "  --assemble        the file is source to assemble: nervakol --assemble [--output=FILE] SOURCE\n"
        "  --output=FILE     with --assemble: where the bytes go (- is standard output)\n"
        "  --fill=NN         with --assemble and raw output: the byte between regions (default FF)\n"
        "  --strict          with --assemble: a listing column that disagrees with its line is an error\n"
        "  --map=FILE        with --assemble: the labels as a names file (- is standard output)\n"
        "  --help            this screen (also -h)\n"
        "  --version         the version\n");
}

// Reads the names file `typed` into `names`; on failure says why on `errors`.
// A names file is text of a few lines per name: this is far more than any has.
constexpr std::size_t namesFileLimit = std::size_t{1} << 30;

// The names file's text: from a file or a pipe, or from standard input for "-".
bool readNamesText(std::string_view typed, std::string& text, std::string& reason) {
    if (typed == "-") {
        char buffer[65536];
        for (;;) {
            const long long n = platform::readRawInput(buffer, sizeof buffer, reason);
            if (n < 0) {
                return false;
            }
            if (n == 0) {
                return true;
            }
            if (text.size() + static_cast<std::size_t>(n) > namesFileLimit) {
                reason = "larger than 1024 MiB";
                return false;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    const std::string name(typed);
    if (name.find('\0') != std::string::npos) {
        reason = "the name holds a NUL byte";
        return false;
    }
    return platform::readTextFile(name.c_str(), namesFileLimit, text, reason);
}

bool loadNames(std::string_view typed, Annotations& names, OutputSink& errors) {
    std::string text;
    std::string reason;
    if (!readNamesText(typed, text, reason)) {
        formatTo<"nervakol: %s: cannot read the names file: %s\n">(errors, typed, std::string_view(reason));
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

// What a batch run or an interactive session lists from: the program's
// words, what the header shows, and the view that lists a range.
struct LoadedImage {
    ProgramWords program;
    std::uint64_t shownSize = 0;  // bytes: the file's, or the data bytes of a firmware file
    std::optional<std::string> entryPoint;
    std::optional<std::uint32_t> machine;  // an ELF file's machine number
    const ListingView* view = nullptr;

    void list(const ListingRange& range, OutputSink& out) const { view->list(program, range, out); }
};

// --bare leaves out the header and the footer.
void runBatch(const LoadedImage& image, ListingRange range, std::string_view fileName, bool bare, OutputSink& out) {
    if (range.endWord == 0) {
        range.endWord = image.program.wordCount;
    }
    if (bare) {
        image.list(range, out);
        return;
    }
    printBannerTop(out);
    formatTo<
        "  Input file name - %s\n"
        "  Input file size - %.2f KB\n"
        "  Base address    - %07Xh\n"
        "  Start address   - %07Xh\n"
        "  End address     - %07Xh\n">(out, fileName, kilobytes(image.shownSize), range.baseAddress,
                                       range.baseAddress + 2 * range.startWord, range.baseAddress + 2 * range.endWord);
    if (image.entryPoint) {
        formatTo<"  Entry point     - %s\n">(out, std::string_view(*image.entryPoint));
    }
    if (image.machine) {
        formatTo<"  ELF machine     - %lu\n">(out, *image.machine);
    }
    out.write("\n");
    image.list(range, out);
    formatTo<
        "\n/========================== END OF FILE ===================================/\n"
        " %lu bytes processed.\n">(out, 2 * (range.endWord - range.startWord));
}

// A warning for an -e range that misses the image, in whole or in part; the
// listing still lists what the range holds.
void warnAboutRangeAndImage(const ParsedArguments& parsed, const ListingRange& range, const ProgramWords& program,
                            OutputSink& errors) {
    if (parsed.entrySwitches.empty() || range.endWord == 0) {
        return;  // the whole image
    }
    const auto& [name, value] = parsed.entrySwitches.back();
    if (const std::string below = entryBelowBaseWarning(name, value, range, program.wordCount); !below.empty()) {
        errors.write(below);
        if (range.startWord >= program.wordCount) {
            return;  // nothing is listed, and that is said
        }
    }
    std::string why;
    if (program.regions.empty()) {
        why = "the image is empty, so nothing is listed";
    } else {
        const std::string last =
            addressText(range.baseAddress + static_cast<std::uint32_t>(program.regions.back().byteEnd - 1));
        const bool holdsData = std::any_of(program.regions.begin(), program.regions.end(), [&](const RegionWords& r) {
            return r.firstWord < range.endWord && range.startWord < r.endWord();
        });
        if (range.startWord >= program.wordCount) {
            why = "the entry " + addressText(range.baseAddress + 2 * range.startWord) +
                  " lies past the image's last byte at " + last + ", so nothing is listed";
        } else if (!holdsData) {
            why = "the range holds none of the file's data";
        } else if (range.endWord > program.wordCount) {
            why = "the range runs past the image's last byte at " + last + "; the listing stops there";
        }
    }
    if (!why.empty()) {
        formatTo<"nervakol: %s %s: %s\n">(errors, name, value, std::string_view(why));
    }
}

}  // namespace

namespace {

// The reason beside a message of standard output: "nervakol: NAME: reason".
void reason(OutputSink& errors, std::string_view name, std::string_view why) {
    formatTo<"nervakol: %s: %s\n">(errors, name, why);
}

// A raw file that reads as an ELF file, or as HEX or S-record text from its
// first line to its last, was most likely meant to be read as one.
void hintAtFirmwareText(const ImageView& bytes, std::string_view typed, OutputSink& errors) {
    switch (guessProgramFormat(bytes.bytes, bytes.byteCount)) {
        case ProgramFormat::Elf:
            formatTo<"nervakol: %s: this looks like an ELF file; to list what it holds, give --format=elf\n">(errors,
                                                                                                              typed);
            return;
        case ProgramFormat::IntelHex:
            formatTo<"nervakol: %s: this looks like %s text; to list what it holds, give %s\n">(
                errors, typed, std::string_view("Intel HEX"), std::string_view("--format=ihex"));
            return;
        case ProgramFormat::SRecord:
            formatTo<"nervakol: %s: this looks like %s text; to list what it holds, give %s\n">(
                errors, typed, std::string_view("S-record"), std::string_view("--format=srec"));
            return;
        case ProgramFormat::Raw:
            return;
    }
}

// The image read from standard input ("-"), with the limits and messages of
// a file. Returns false after saying why.
// A buffer that grows in place: realloc moves a large block by remapping its
// pages rather than copying them, so reading an image of unknown length takes
// about its own size, not the three times that doubling a vector does.
class GrowingBuffer {
public:
    GrowingBuffer() = default;
    ~GrowingBuffer() { std::free(data_); }
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    bool resize(std::size_t size) {
        void* grown = std::realloc(data_, size == 0 ? 1 : size);
        if (grown == nullptr) {
            return false;
        }
        data_ = static_cast<std::uint8_t*>(grown);
        capacity_ = size;
        return true;
    }
    std::uint8_t* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

private:
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
};

bool readStandardInput(GrowingBuffer& image, std::uint32_t& size, OutputSink& out, OutputSink& errors) {
    std::size_t used = 0;
    if (!image.resize(std::size_t{1} << 20)) {
        out.write("Memory allocation error.\n");
        reason(errors, "-", "not enough memory for standard input");
        return false;
    }
    for (;;) {
        if (used == image.capacity() && !image.resize(image.capacity() + image.capacity() / 2)) {
            out.write("Memory allocation error.\n");
            reason(errors, "-", "not enough memory for standard input");
            return false;
        }
        std::string why;
        const long long n =
            platform::readRawInput(reinterpret_cast<char*>(image.data() + used), image.capacity() - used, why);
        if (n < 0) {
            out.write("File read error.\n");
            reason(errors, "-", why);
            return false;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
        if (used > UINT32_MAX) {
            out.write("File too large (4 GB or more).\n");
            reason(errors, "-", "standard input holds 4 GiB or more");
            return false;
        }
    }
    image.resize(used);  // giving back the rest cannot fail in a way that matters
    size = static_cast<std::uint32_t>(used);
    return true;
}

}  // namespace

namespace {

int runParsed(const ParsedArguments& parsed, OutputSink& messages, OutputSink& out, OutputSink& errors,
              CommandReader& commands);

}  // namespace

int runProgram(std::span<const std::string_view> arguments, OutputSink& out, OutputSink& errors,
               CommandReader& commands) {
    const ParsedArguments parsed = parseArguments(arguments);
    // With a format for programs on standard output, it holds that format
    // alone: the messages a plain run prints there go to standard error.
    const bool machineReadable = parsed.options.json || parsed.options.html || parsed.options.callGraph;
    OutputSink& messages = machineReadable ? errors : out;
    try {
        return runParsed(parsed, messages, out, errors, commands);
    } catch (const std::bad_alloc&) {
        // Whatever ran out (the image, the names, a listing's buffers), the
        // run ends as every allocation failure does.
        messages.write("Memory allocation error.\n");
        reason(errors, parsed.fileArgument, "not enough memory");
        return exitFailure;
    }
}

namespace {

// The file's bytes, from the file or from standard input, and the name
// every text shows; released in the reverse order: image, file, name.
struct InputBytes {
    std::optional<ZeroedBuffer> nameBuffer;
    std::string_view shownName;  // upper-cased, in nameBuffer
    platform::InputFile file;
    GrowingBuffer standardInput;
    std::optional<ZeroedBuffer> fileBuffer;
    ImageView bytes;
};

// Reads the file that `parsed` names into `input`; false after saying why.
bool readInputBytes(const ParsedArguments& parsed, InputBytes& input, OutputSink& messages, OutputSink& errors) {
    const std::string_view typed = parsed.fileArgument;
    input.nameBuffer.emplace(typed.size() + 1);
    if (!*input.nameBuffer) {
        messages.write("Memory allocation error.\n");
        reason(errors, typed, "not enough memory for the file's name");
        return false;
    }
    char* const fileName = static_cast<char*>(input.nameBuffer->get());
    if (!typed.empty()) {
        std::memcpy(fileName, typed.data(), typed.size());
    }
    platform::upperCase(fileName, typed.size());
    input.shownName = std::string_view(fileName, typed.size());
    const std::string_view shownName = input.shownName;
    GrowingBuffer& standardInput = input.standardInput;
    std::optional<ZeroedBuffer>& fileBuffer = input.fileBuffer;
    platform::InputFile& file = input.file;
    ImageView& bytes = input.bytes;
    if (typed == "-") {
        if (parsed.interactiveMode) {
            reason(errors, "-",
                   "interactive mode reads its commands from standard input, so the image cannot come from it");
            return false;
        }
        std::uint32_t inputSize = 0;
        if (!readStandardInput(standardInput, inputSize, messages, errors)) {
            return false;
        }
        bytes = {standardInput.data(), inputSize};
    } else {
        // The platform opens by a NUL-terminated name, so a name with a NUL
        // inside it cannot be the one the user meant.
        const std::string typedName(typed);
        const bool hasNul = typedName.find('\0') != std::string::npos;
        if (hasNul || !file.open(typedName.c_str(), fileName)) {
            formatTo<"Cannot open %s.\n">(messages, shownName);
            reason(errors, typed,
                   typedName.empty() ? std::string_view("no file name given")
                   : hasNul          ? std::string_view("the name holds a NUL byte")
                                     : std::string_view(file.failure()));
            return false;
        }
        std::uint64_t size = 0;
        if (!file.size(size)) {
            messages.write("File read error.\n");
            reason(errors, typed, file.failure());
            return false;
        }
        if (size > UINT32_MAX) {
            messages.write("File too large (4 GB or more).\n");
            reason(errors, typed, "the file holds 4 GiB or more");
            return false;
        }
        const auto fileSize = static_cast<std::uint32_t>(size);
        fileBuffer.emplace(fileSize);
        if (!*fileBuffer) {
            messages.write("Memory allocation error.\n");
            reason(errors, typed, "not enough memory for the image");
            return false;
        }
        std::uint32_t bytesRead = 0;
        std::string why;
        const unsigned readers = parsed.options.threads == 1 ? 1 : std::min(fileReaders, platform::usableProcessors());
        if (!readWholeFile(file, static_cast<char*>(fileBuffer->get()), fileSize, readers, bytesRead, why)) {
            messages.write("File read error.\n");
            reason(errors, typed, why);
            return false;
        }
        if (bytesRead != fileSize) {
            messages.write("Bytes read and file size mismatch.\n");
            formatTo<"nervakol: %s: read %lu bytes of the %lu the file system reported\n">(errors, typed, bytesRead,
                                                                                           fileSize);
            return false;
        }
        // A file that grew while it was read is no more the file measured.
        std::uint8_t beyond = 0;
        std::uint32_t more = 0;
        if (file.readAt(&beyond, 1, fileSize, more, why) && more != 0) {
            messages.write("Bytes read and file size mismatch.\n");
            formatTo<"nervakol: %s: the file grew past the %lu bytes the file system reported while it was read\n">(
                errors, typed, fileSize);
            return false;
        }
        bytes = {static_cast<const std::uint8_t*>(fileBuffer->get()), fileSize};
    }
    return true;
}

int runParsed(const ParsedArguments& parsed, OutputSink& messages, OutputSink& out, OutputSink& errors,
              CommandReader& commands) {
    switch (parsed.outcome) {
        case ParsedArguments::Outcome::Usage:
            printUsage(out);
            return exitSuccess;
        case ParsedArguments::Outcome::Help:
            printHelp(out);
            return exitSuccess;
        case ParsedArguments::Outcome::Version:
            formatTo<"NERVAKOL Version %s\n">(out, versionText);
            return exitSuccess;
        case ParsedArguments::Outcome::UnknownArgument:
            formatTo<"Unknown argument %s.\n">(messages, parsed.unknownArgument);
            reason(errors, parsed.unknownArgument, "no such switch; switches and options come before the file name");
            return exitFailure;
        case ParsedArguments::Outcome::BadOption:
            formatTo<"nervakol: %s\n">(errors, std::string_view(parsed.problem));
            return exitFailure;
        case ParsedArguments::Outcome::Run:
            break;
    }
    if (parsed.options.assemble) {
        return runAssembler(parsed.options, parsed.fileArgument, out, errors);
    }
    // A firmware file without -b places -e at its own lowest address: those
    // warnings wait until that is known.
    // HEX, S-record and ELF files place their bytes at addresses of their own.
    const bool placedByTheFile = parsed.options.format != LongOptions::Format::Raw;
    const bool rangeAwaitsBase = placedByTheFile && !parsed.baseGiven;
    if (!rangeAwaitsBase) {
        for (const std::string& warning : parsed.warnings) {
            errors.write(warning);
        }
    }

    // A names file is read before the image, so that a fault in it lists nothing.
    Annotations names;
    ListingView view;
    view.annotations.labels = parsed.options.labels;
    view.annotations.symbolic = parsed.options.symbolic;
    view.kind = parsed.options.json        ? ViewKind::Json
                : parsed.options.html      ? ViewKind::Html
                : parsed.options.callGraph ? ViewKind::CallGraph
                : parsed.options.asmSource ? ViewKind::Asm
                                           : ViewKind::Text;
    view.errors = &errors;
    view.parallel.threads = parsed.options.threads;
    view.parallel.outputIsFile = platform::standardOutputIsRegularFile();
    view.parallel.outputIsPipe = platform::standardOutputIsPipe();
    view.parallel.processors = platform::usableProcessors();
    platform::enlargeOutputPipe();
    if (parsed.options.hasNames) {
        if (parsed.options.namesFile == "-" && (parsed.fileArgument == "-" || parsed.interactiveMode)) {
            reason(errors, "--names=-",
                   parsed.interactiveMode ? "interactive mode reads its commands from standard input"
                                          : "the image is read from standard input already");
            return exitFailure;
        }
        if (!loadNames(parsed.options.namesFile, names, errors)) {
            return exitFailure;
        }
        view.annotations.names = &names;
    }

    // The bytes, then the program they hold: loaded, analysed, printed.
    InputBytes input;
    if (!readInputBytes(parsed, input, messages, errors)) {
        return exitFailure;
    }
    const std::string_view typed = parsed.fileArgument;
    const std::string_view shownName = input.shownName;
    const ImageView& bytes = input.bytes;

    LoadedImage image;
    image.view = &view;
    ListingRange range = parsed.range;
    const ProgramFormat format = parsed.options.format == LongOptions::Format::Elf        ? ProgramFormat::Elf
                                 : parsed.options.format == LongOptions::Format::IntelHex ? ProgramFormat::IntelHex
                                 : parsed.options.format == LongOptions::Format::SRecord  ? ProgramFormat::SRecord
                                                                                          : ProgramFormat::Raw;
    LoadedProgram loaded;
    LoadFault fault;
    if (!loadProgram(format, bytes.bytes, bytes.byteCount, loaded, fault)) {
        if (format == ProgramFormat::Elf) {
            formatTo<"Bad ELF file %s: %s.\n">(messages, shownName, std::string_view(fault.what));
            reason(errors, typed, fault.what);
        } else {
            formatTo<"Bad record in %s at line %lu: %s.\n">(messages, shownName, static_cast<std::uint32_t>(fault.line),
                                                            std::string_view(fault.what));
            formatTo<"nervakol: %s:%lu: %s\n">(errors, typed, static_cast<std::uint32_t>(fault.line),
                                               std::string_view(fault.what));
        }
        return exitFailure;
    }
    const MemoryMap& map = loaded.map;
    if (format == ProgramFormat::Raw) {
        hintAtFirmwareText(bytes, typed, errors);
    }
    // Without -b a file's lowest address is the base, so -e takes addresses.
    if (rangeAwaitsBase) {
        std::vector<std::string> warnings;
        range = rangeAtBase(parsed, map.origin, warnings);
        for (const std::string& warning : warnings) {
            errors.write(warning);
        }
    }
    // File addresses to listed ones: the symbols and the start address move
    // with the image when -b moves it.
    const std::uint32_t shift = range.baseAddress - map.origin;
    std::vector<PassedOverSymbol> passedOver;
    if (addFileSymbols(loaded.symbols, shift, names, passedOver)) {
        view.annotations.names = &names;
    }
    // The first few passed over are said, with their names escaped; the rest counted.
    constexpr std::size_t saidPassedOver = 5;
    for (std::size_t k = 0; k < passedOver.size() && k < saidPassedOver; ++k) {
        formatTo<"nervakol: %s: the ELF symbol at %s is passed over: %s\n">(
            errors, typed, std::string_view(addressText(passedOver[k].address)), std::string_view(passedOver[k].why));
    }
    if (passedOver.size() > saidPassedOver) {
        formatTo<"nervakol: %s: %lu more ELF symbols are passed over for their names\n">(
            errors, typed, static_cast<std::uint32_t>(passedOver.size() - saidPassedOver));
    }
    if (parsed.options.hasDisassemble) {
        std::string problem;
        if (!rangeOfName(names, parsed.options.disassembleName, programWords(map).wordCount, range, problem)) {
            formatTo<"nervakol: --disassemble=%s: %s\n">(
                errors, std::string_view(escapedText(parsed.options.disassembleName)), std::string_view(problem));
            return exitFailure;
        }
    }
    image.machine = loaded.machine;
    image.program = programWords(map);
    image.shownSize = map.dataBytes;
    image.entryPoint = map.entryPoint;
    // A CS:IP pair stays as the record gives it.
    if (loaded.start && !loaded.segmentedStart && shift != 0) {
        image.entryPoint = addressText(*loaded.start + shift);
    }
    if (image.entryPoint) {
        view.entry = *image.entryPoint;
    }
    view.editable = parsed.options.editable;
    if (!parsed.interactiveMode) {
        warnAboutRangeAndImage(parsed, range, image.program, errors);
    }
    // --follow: the walk from every entry point, once for the whole image.
    // Vector tables name their targets whatever the view; --follow starts
    // from them too.
    std::vector<FlowEntry> vectorEntries = vectorTargets(image.program, range.baseAddress, names);
    FlowResult flow;
    if (parsed.options.follow) {
        // From the start of the range (or of the image), the vectors and the given entries.
        vectorEntries.push_back(
            {range.baseAddress + 2 * (parsed.interactiveMode ? 0 : range.startWord),
             parsed.entrySwitches.empty() || parsed.interactiveMode ? "start of the image" : "start of the range"});
        flow = followProgram(image.program, range.baseAddress, loaded, shift, names, std::move(vectorEntries), names);
        view.annotations.labels = true;
        view.annotations.names = &names;
        view.annotations.flow = &flow;
    }
    // Every warning is out before the first line of the listing.
    errors.flush();

    if (parsed.interactiveMode) {
        // Each `e` prints a page or a graph of its own range.
        const RangeLister list = [&](const ListingRange& r, OutputSink& o) {
            if (view.kind == ViewKind::Html) {
                HtmlPage page(o);
                view.page = &page;
                page.begin(shownName);
                image.list(r, page);
                page.end();
                view.page = nullptr;
            } else {
                image.list(r, o);
            }
        };
        // A session ends at the first write that standard output refuses,
        // with status 1, also when its reader has gone.
        platform::failWritesToClosedPipes();
        // JSON Lines stay JSON Lines: the banner and prompts go to standard error.
        runInteractiveMode(range, image.program.wordCount, shownName, list, commands, out, errors,
                           view.kind == ViewKind::Json ? errors : out);
    } else if (view.kind == ViewKind::Html) {
        HtmlPage page(out);
        view.page = &page;
        page.begin(shownName);
        runBatch(image, range, shownName, parsed.options.bare, page);
        page.end();
    } else {
        // Source to assemble has a header of its own.
        runBatch(image, range, shownName, parsed.options.bare || view.kind != ViewKind::Text, out);
    }
    return exitSuccess;
}

}  // namespace

}  // namespace nervakol
