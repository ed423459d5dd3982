/*
 * Assembles a source file or standard input and writes the bytes as a raw image, Intel HEX,
 * S-records or ELF, with a names file of the labels on request. runAssembler settles the output
 * names and refuses clashes before it reads any source, then hands the assembler a SourceLines
 * that yields lines and opens includes. The result's messages are printed, and an error ends the
 * run before a file is written. Otherwise the regions become one string of bytes in the chosen
 * format, which is written first and the map after it.
 */
#include "front/assemble_command.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assembly/assembler.h"
#include "common/message_text.h"
#include "engine/line_format.h"
#include "image/firmware_writer.h"
#include "names/identifier.h"
#include "platform/platform.h"

namespace nervakol {
namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;

// A raw image wider than this (from the lowest byte to the highest) is
// refused: its regions lie too far apart to be one file of program memory.
constexpr std::uint64_t rawImageLimit = std::uint64_t{256} << 20;

// The source file's lines, read a piece at a time and read again for the
// second pass, so that the text is never held whole.
class FileSourceLines : public SourceLines {
public:
    // `upper_` copies the member and not the parameter, which has been moved from by then. That
    // relies on `name_` being declared before `upper_`, as members are initialised in the order of
    // their declaration.
    explicit FileSourceLines(std::string name) : name_(std::move(name)), upper_(name_) {
        platform::upperCase(upper_.data(), upper_.size());
    }

    // Serves the first opening and each rewind, so it resets everything that describes the reading
    // position. `failed_` is left alone: a read error from the first pass is still reported after
    // the second has begun.
    bool open() {
        file_ = std::make_unique<platform::InputFile>();
        buffer_.clear();
        at_ = 0;
        ended_ = false;
        return file_->open(name_.c_str(), upper_.c_str());
    }
    const std::string& failure() const { return file_->failure(); }

    // The line is a view into `buffer_` and holds until the next call, which may erase or enlarge
    // the buffer. False means the end of the text or a failed read, and failed() tells the two
    // apart.
    bool next(std::string_view& line) override {
        for (;;) {
            const std::size_t end = buffer_.find('\n', at_);
            if (end != std::string::npos || ended_) {
                // A last line without a newline still counts, but nothing after a final newline
                // does: "a\nb" and "a\nb\n" both give two lines.
                if (end == std::string::npos && at_ >= buffer_.size()) {
                    return false;
                }
                const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
                line = std::string_view(buffer_).substr(at_, stop - at_);
                // One carriage return is dropped, so files with CR LF line ends read like those
                // with LF alone.
                if (!line.empty() && line.back() == '\r') {
                    line.remove_suffix(1);
                }
                at_ = end == std::string::npos ? buffer_.size() : end + 1;
                return true;
            }
            // Keeps the unfinished line and reads on.
            buffer_.erase(0, at_);
            at_ = 0;
            const std::size_t kept = buffer_.size();
            // The buffer grows by a whole piece behind the kept text, so a line longer than one
            // piece is gathered over several turns of the loop.
            buffer_.resize(kept + chunk);
            std::uint32_t got = 0;
            // A failed read is treated as the end of the file so that the loop finishes. The flag
            // keeps the cut text from passing for a complete one.
            if (!file_->read(buffer_.data() + kept, static_cast<std::uint32_t>(chunk), got)) {
                failed_ = true;
                got = 0;
            }
            // Cuts off the part that the read did not fill; otherwise the zero bytes from the
            // resize would be taken as source text.
            buffer_.resize(kept + got);
            ended_ = got == 0;
        }
    }

    bool rewind() override {
        file_->close();
        return open();
    }
    bool failed() const override { return failed_; }

    std::string_view name() const override { return name_; }

    // A name as written, from this file's folder; an absolute one as it is.
    std::unique_ptr<SourceLines> include(std::string_view name, std::string& why) override {
        // An include found in src/main.asm as inc/a.asm opens src/inc/a.asm. The object returned
        // carries that path as its own name, so includes inside it start from src/inc in turn.
        const std::filesystem::path written(std::string{name});
        // With / between the folders on every system, as messages show it.
        const std::filesystem::path path =
            written.is_relative() ? std::filesystem::path(name_).parent_path() / written : written;
        return opened(path.generic_string(), why);
    }

    // The source file at `path`, open, or null with `why` set.
    static std::unique_ptr<SourceLines> opened(const std::string& path, std::string& why) {
        // The file is opened through a C string, which ends at the first NUL: the name opened
        // would be shorter than the name written in the source.
        if (path.find('\0') != std::string::npos) {
            why = "the name holds a NUL byte";
            return nullptr;
        }
        auto lines = std::make_unique<FileSourceLines>(path);
        if (!lines->open()) {
            why = lines->failure();
            return nullptr;
        }
        return lines;
    }

private:
    static constexpr std::size_t chunk = std::size_t{1} << 20;
    std::string name_;
    std::string upper_;
    std::unique_ptr<platform::InputFile> file_;
    std::string buffer_;
    std::size_t at_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

// Source read from standard input: an INCLUDE names a file from the
// current folder.
class SourceText final : public TextSourceLines {
public:
    using TextSourceLines::TextSourceLines;
    // The files opened here are FileSourceLines, so includes inside them start from their own
    // folder and no longer from the current one.
    std::unique_ptr<SourceLines> include(std::string_view name, std::string& why) override {
        return FileSourceLines::opened(std::string(name), why);
    }
};

// The labels, the entry and the data as a names file: --names=FILE lists
// the bytes with the source's names, its tables as data and its start as
// code.
std::string mapText(const AssemblyResult& result, const std::vector<AssembledSymbol>& symbols,
                    std::string_view source) {
    StringSink map;
    // The source's name is escaped because a newline in it would end the comment, and the rest of
    // the name would stand as a line of the map.
    formatTo<"; the labels of %s, as nervakol --names=FILE reads them\n">(map, std::string_view(escapedText(source)));
    for (const AssembledSymbol& symbol : symbols) {
        // A generated name (sub_0008018) that an edit moved to another
        // address would read as that address's label: the listing makes
        // the label of its new address itself.
        if (const std::string fault = identifierFault(symbol.name, symbol.address); !fault.empty()) {
            formatTo<"; %s at %07Xh is left out: %s\n">(map, symbol.name, symbol.address, std::string_view(fault));
            continue;
        }
        formatTo<"label %07Xh %s\n">(map, symbol.address, symbol.name);
    }
    // A segmented start is a CS:IP pair and not a plain address, so it gets no code line.
    if (result.entry && !result.entrySegmented) {
        formatTo<"code %07Xh\n">(map, *result.entry);
    }
    // Sorted as a copy, since the result is handed in as constant.
    std::vector<AssemblyResult::DataSpan> data = result.data;
    std::sort(data.begin(), data.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    for (const AssemblyResult::DataSpan& span : data) {
        // Past FFFFFFFFh the bytes lie from 0 again, as the regions' do.
        const std::uint64_t last = span.address + span.size - 1;
        // The upper halves differ when a span crosses the 32-bit end. A span of 20h bytes at
        // FFFFFFF0h has its last byte at 10000000Fh and becomes two lines, FFFFFFF0h to FFFFFFFFh
        // and 0 to Fh. A span that lies wholly past the end has equal halves, and the casts bring
        // it down in one line.
        if ((span.address >> 32) == (last >> 32)) {
            formatTo<"data %07Xh %07Xh\n">(map, static_cast<std::uint32_t>(span.address),
                                           static_cast<std::uint32_t>(last));
        } else {
            formatTo<"data %07Xh %07Xh\n">(map, static_cast<std::uint32_t>(span.address), 0xFFFFFFFFu);
            formatTo<"data %07Xh %07Xh\n">(map, 0u, static_cast<std::uint32_t>(last));
        }
    }
    return map.text();
}

// The bytes as an ELF executable with the labels as symbols.
bool elfBytes(const AssemblyResult& result, const std::vector<AssembledSymbol>& labels,
              const std::vector<PlacedBytes>& placed, std::string_view source, std::string& bytes, OutputSink& errors) {
    std::uint64_t total = 0;
    for (const PlacedBytes& region : placed) {
        total += region.size;
    }
    const std::size_t pieces = wrappedRegionCount(placed);
    // F0000000h bytes are the 3840 MiB of the message. On refusal `bytes` stays untouched and the
    // message is already written, so the caller just returns its failure.
    if (pieces > elfRegionLimit || total > 0xF0000000u) {
        formatTo<
            "nervakol: %s: %lu regions and %lu MiB: an ELF32 file holds at most %lu regions and 3840 MiB; "
            "--format=ihex or --format=srec keeps them\n">(errors, source, static_cast<std::uint32_t>(pieces),
                                                           static_cast<std::uint32_t>(total >> 20),
                                                           static_cast<std::uint32_t>(elfRegionLimit));
        return false;
    }
    std::vector<ElfSymbolEntry> symbols;
    for (const AssembledSymbol& symbol : labels) {
        symbols.push_back({symbol.name, symbol.address, symbol.size,
                           symbol.kind == AssembledSymbol::Kind::Function ? ElfSymbolEntry::Kind::Function
                           : symbol.kind == AssembledSymbol::Kind::Object ? ElfSymbolEntry::Kind::Object
                                                                          : ElfSymbolEntry::Kind::Other});
    }
    // The start is passed on as a plain address; runAssembler has turned away a segmented one
    // before it calls this.
    std::optional<std::uint32_t> start;
    if (result.entry) {
        start = *result.entry;
    }
    bytes = elfExecutable(placed, start, symbols);
    return true;
}

std::string defaultOutputName(std::string_view source, LongOptions::Format format) {
    const std::string_view extension = format == LongOptions::Format::IntelHex  ? ".hex"
                                       : format == LongOptions::Format::SRecord ? ".srec"
                                       : format == LongOptions::Format::Elf     ? ".elf"
                                                                                : ".bin";
    const std::size_t slash = source.find_last_of("/\\");
    const std::size_t dot = source.rfind('.');
    // A dot counts as the start of an extension when it stands in the last part of the path and is
    // not that part's first character. With the raw format src/prog.asm becomes src/prog.bin,
    // a.b/prog becomes a.b/prog.bin because its dot belongs to the folder, and .asm becomes
    // .asm.bin.
    const bool hasExtension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) &&
                              dot != (slash == std::string_view::npos ? 0 : slash + 1);
    std::string name(hasExtension ? source.substr(0, dot) : source);
    name.append(extension);
    return name;
}

}  // namespace

// Returns the exit status. Messages go to `errors` alone, because `out` may be carrying the
// assembled bytes or the map.
int runAssembler(const LongOptions& options, std::string_view source, OutputSink& out, OutputSink& errors) {
    if (source.empty()) {
        errors.write("nervakol: --assemble needs a source file: nervakol --assemble [--output=FILE] SOURCE\n");
        return exitFailure;
    }
    // Without --output, beside the source; source from standard input goes to standard output.
    const std::string outputName = options.hasOutput ? std::string(options.outputFile)
                                   : source == "-"   ? std::string(1, '-')
                                                     : defaultOutputName(source, options.format);
    // A file that the default name would replace is replaced only when --output names it.
    std::error_code ignored;
    // The overload with an error code does not throw when the path cannot be examined; it returns
    // false, and the run goes on to the write, which reports its own failure.
    if (!options.hasOutput && outputName != "-" && std::filesystem::exists(outputName, ignored)) {
        formatTo<"nervakol: %s exists: --output=%s replaces it, or --output=FILE names another\n">(
            errors, std::string_view(outputName), std::string_view(outputName));
        return exitFailure;
    }
    // The same file under another spelling (./src.asm, an absolute path, a
    // link) is the source too.
    const std::string sourceName(source);
    // A dash names no file and is left out on both sides. Without that, reading standard input and
    // writing standard output, the default for such a source, would be refused as the same name.
    if (source != "-" && outputName != "-" &&
        (outputName == source || platform::sameFile(outputName.c_str(), sourceName.c_str()))) {
        formatTo<"nervakol: %s: the output would replace the source; --output=FILE names another file\n">(errors,
                                                                                                          source);
        return exitFailure;
    }

    if (options.hasMap && options.mapFile == "-" && outputName == "-") {
        errors.write("nervakol: --map=- and the bytes would both go to standard output; name a file for one\n");
        return exitFailure;
    }
    // The map is compared with both the source and the output, again by spelling and by file. It
    // would be written after the bytes, so with a shared name it would replace them.
    if (options.hasMap && options.mapFile != "-") {
        const std::string mapName(options.mapFile);
        if ((source != "-" && (mapName == sourceName || platform::sameFile(mapName.c_str(), sourceName.c_str()))) ||
            (outputName != "-" && (mapName == outputName || platform::sameFile(mapName.c_str(), outputName.c_str())))) {
            // The output is tested first, and the source is named when that test fails, as one of
            // the two must have matched to get here.
            formatTo<"nervakol: --map=%s: the map would replace the %s; name another file\n">(
                errors, options.mapFile,
                std::string_view(mapName == outputName || platform::sameFile(mapName.c_str(), outputName.c_str())
                                     ? "output"
                                     : "source"));
            return exitFailure;
        }
    }

    AssemblyResult result;
    if (source == "-") {
        // Standard input cannot be rewound for the second pass like a file, so its text is
        // gathered whole before the assembler starts.
        std::string text;
        std::string reason;
        char buffer[65536];
        for (;;) {
            // A negative count is a failure with `reason` set, zero is the end of the input, and
            // anything else is the number of bytes to append.
            const long long n = platform::readRawInput(buffer, sizeof buffer, reason);
            if (n < 0) {
                formatTo<"nervakol: -: %s\n">(errors, std::string_view(reason));
                return exitFailure;
            }
            if (n == 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        SourceText lines(text);
        result = assembleSource(lines);
    } else {
        FileSourceLines lines{std::string(source)};
        if (std::string(source).find('\0') != std::string::npos || !lines.open()) {
            formatTo<"nervakol: %s: %s\n">(errors, source, std::string_view(lines.failure()));
            return exitFailure;
        }
        result = assembleSource(lines);
    }
    // An included file's messages name it by its path, escaped: the name
    // comes from the source.
    const auto fileOf = [&](const AssemblyError& said) {
        // An empty file name in a message stands for the main source, which is shown as the user
        // typed it.
        return said.file.empty() ? std::string(source) : escapedText(said.file, said.file.size());
    };
    // Warnings are printed whether or not errors follow.
    for (const AssemblyError& warning : result.warnings) {
        formatTo<"%s:%lu: warning: %s\n">(errors, std::string_view(fileOf(warning)),
                                          static_cast<std::uint32_t>(warning.line), std::string_view(warning.message));
    }
    // Columns that disagree: errors with --strict, else the first few as
    // warnings and a count (an edit above moves every address after it).
    if (options.strict) {
        // The column faults are appended behind the other errors and then sorted into their common
        // order. The sort is stable, so where both have the same order value the ordinary error
        // stays in front of the column fault.
        result.errors.insert(result.errors.end(), result.columnFaults.begin(), result.columnFaults.end());
        std::stable_sort(result.errors.begin(), result.errors.end(),
                         [](const AssemblyError& a, const AssemblyError& b) { return a.order < b.order; });
    } else {
        constexpr std::size_t saidColumnFaults = 5;
        for (std::size_t k = 0; k < result.columnFaults.size() && k < saidColumnFaults; ++k) {
            formatTo<"%s:%lu: warning: %s\n">(errors, std::string_view(fileOf(result.columnFaults[k])),
                                              static_cast<std::uint32_t>(result.columnFaults[k].line),
                                              std::string_view(result.columnFaults[k].message));
        }
        // With eight faults, five are printed above and this line counts the remaining three.
        if (result.columnFaults.size() > saidColumnFaults) {
            formatTo<"%s: warning: %lu more lines whose columns disagree with them; --strict makes them errors\n">(
                errors, source, static_cast<std::uint32_t>(result.columnFaults.size() - saidColumnFaults));
        }
    }
    for (const AssemblyError& error : result.errors) {
        formatTo<"%s:%lu: %s\n">(errors, std::string_view(fileOf(error)), static_cast<std::uint32_t>(error.line),
                                 std::string_view(error.message));
    }
    // Column faults moved into the errors by --strict count here too, so they stop the run like
    // the others.
    if (!result.errors.empty()) {
        formatTo<"nervakol: %s: %lu %s, nothing written\n">(
            errors, source, static_cast<std::uint32_t>(result.errors.size()),
            std::string_view(result.errors.size() == 1 ? "error" : "errors"));
        return exitFailure;
    }

    // The labels as symbols, for the map and the ELF file alike.
    const std::vector<AssembledSymbol> symbols = options.hasMap || options.format == LongOptions::Format::Elf
                                                     ? assembledSymbols(result)
                                                     : std::vector<AssembledSymbol>{};
    std::string bytes;
    if (options.format == LongOptions::Format::Raw) {
        // The lost start address is worth a message but not a failure: the image is still written.
        if (result.entry) {
            formatTo<
                "nervakol: %s: a raw image holds no start address: the ENTRY of line %lu is not written; "
                "--format=ihex or --format=srec keeps it\n">(errors, std::string_view(outputName),
                                                             static_cast<std::uint32_t>(result.entryLine));
        }
        // A source that places no bytes leaves `bytes` empty and still goes on to the write. The
        // test also keeps front() and back() from being called on an empty vector.
        if (!result.regions.empty()) {
            // Relies on the regions being in ascending order, so that the first has the lowest
            // address and the last the highest end. Regions of 10h bytes at 8000h and 4 bytes at
            // 8020h give a width of 8024h - 8000h = 24h.
            const std::uint64_t lowest = result.regions.front().address;
            const std::uint64_t width = result.regions.back().address + result.regions.back().bytes.size() - lowest;
            // Tested before the image is allocated, as two small regions far apart could ask for
            // gigabytes. A width of exactly the limit passes.
            if (width > rawImageLimit) {
                formatTo<
                    "nervakol: %s: the regions lie %lu MiB apart, too far for one raw image; --format=ihex or "
                    "--format=srec keeps them apart\n">(errors, source, static_cast<std::uint32_t>(width >> 20));
                return exitFailure;
            }
            // The whole image starts out as fill bytes and the regions are copied over it, so the
            // gaps need no further work. Offset 0 of the file is the lowest address, with no fill
            // in front of it.
            bytes.assign(static_cast<std::size_t>(width), static_cast<char>(options.fill));
            std::uint64_t previousEnd = lowest;
            for (const AssembledRegion& region : result.regions) {
                // `previousEnd` is one past the last byte placed and starts at the lowest address,
                // so the first region reports no gap. In the example above the second one reports
                // 8010h to 801Fh.
                if (region.address > previousEnd) {
                    formatTo<"nervakol: %s: %07Xh to %07Xh filled with %02Xh: no line places bytes there\n">(
                        errors, std::string_view(outputName), static_cast<std::uint32_t>(previousEnd),
                        static_cast<std::uint32_t>(region.address - 1), unsigned{options.fill});
                }
                std::copy(region.bytes.begin(), region.bytes.end(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(region.address - lowest));
                previousEnd = region.address + region.bytes.size();
            }
        }
    } else {
        std::vector<PlacedBytes> placed;
        for (const AssembledRegion& region : result.regions) {
            // These entries point into the regions' own bytes, so `result` has to stay unchanged
            // until the output text has been made.
            placed.push_back({region.address, region.bytes.data(), region.bytes.size()});
        }
        std::optional<StartAddress> start;
        if (result.entry) {
            start = StartAddress{*result.entry, result.entrySegmented};
        }
        // Intel HEX is the one format here that takes a CS:IP start. Unlike the raw image, which
        // drops its start with a message, the others refuse the source, and they do so before the
        // file is built.
        if (start && start->segmented && options.format != LongOptions::Format::IntelHex) {
            formatTo<"nervakol: %s:%lu: an %s file holds no CS:IP start; ENTRY takes an address there\n">(
                errors, source, static_cast<std::uint32_t>(result.entryLine),
                std::string_view(options.format == LongOptions::Format::Elf ? "ELF" : "S-record"));
            return exitFailure;
        }
        if (options.format == LongOptions::Format::Elf) {
            if (!elfBytes(result, symbols, placed, source, bytes, errors)) {
                return exitFailure;
            }
        } else {
            bytes = options.format == LongOptions::Format::IntelHex ? intelHexText(placed, start)
                                                                    : sRecordText(placed, start);
        }
    }

    // HEX and S-record text may go to a terminal, raw and ELF bytes may not; redirected output
    // takes all four.
    if (outputName == "-") {
        // Bytes from the source are no text: at a terminal they could be
        // its control sequences. HEX and S-record text is hex digits.
        if ((options.format == LongOptions::Format::Raw || options.format == LongOptions::Format::Elf) &&
            platform::standardOutputIsTerminal()) {
            errors.write(
                "nervakol: the bytes are not written to a terminal; redirect standard output or give "
                "--output=FILE\n");
            return exitFailure;
        }
        out.write(bytes);
    } else if (std::string reason; !platform::replaceFile(outputName.c_str(), bytes.data(), bytes.size(), reason)) {
        formatTo<"nervakol: %s: %s\n">(errors, std::string_view(outputName), std::string_view(reason));
        return exitFailure;
    }
    // Comes after the bytes are out. If the map cannot be written, the exit status says failure
    // although the output file is already in place.
    if (options.hasMap) {
        const std::string text = mapText(result, symbols, source);
        // The bytes went to a file in this case, as a dash for both was refused at the start, so
        // the two cannot mix on standard output.
        if (options.mapFile == "-") {
            out.write(text);
        } else if (std::string reason;
                   !platform::replaceFile(std::string(options.mapFile).c_str(), text.data(), text.size(), reason)) {
            formatTo<"nervakol: %s: %s\n">(errors, options.mapFile, std::string_view(reason));
            return exitFailure;
        }
    }
    return exitSuccess;
}

}  // namespace nervakol
