// The library's programs: a file loaded as the command line loads it, its
// names, entries and flow decided by the same calls, and every view printed
// by the same printers.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "analysis/control_flow.h"
#include "analysis/file_symbols.h"
#include "analysis/program_entries.h"
#include "analysis/program_words.h"
#include "common/address_text.h"
#include "common/message_text.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "image/loaded_program.h"
#include "names/annotations.h"
#include "names/named_range.h"
#include "names/names_file.h"
#include "nervakol/nervakol.h"
#include "nervakol/nervakol.hpp"
#include "views/html_listing.h"
#include "views/listing_view.h"

namespace nervakol::api {

// Loads a program once into a shared record and prints listings from it. Program::open and
// Program::load each put the bytes into a new Loaded and pass it to loadInto, which settles the
// base, names, entries, regions and warnings; the accessors then return references into that
// record. After loading, just the two flow fields change, filled under flowOnce by the first
// listing that follows the flow. A listing turns a name or an address range into words, sets up a
// ListingView and prints into a string. Failures found here are thrown as Error, with the status
// the C interface returns.
struct Program::Loaded {
    std::string title;                // the path or title, for messages and the HTML page
    std::vector<std::uint8_t> bytes;  // the file: a raw image's region and ELF names point into it
    LoadedProgram loaded;
    Annotations names;
    bool hasNames = false;  // a names file, or symbols from the file
    ProgramWords words;
    std::uint32_t base = 0;
    std::uint32_t shift = 0;  // listed minus file addresses
    std::string entryPoint;
    std::vector<FlowEntry> vectorEntries;
    std::vector<Region> regions;
    std::vector<Symbol> symbols;
    std::vector<Entry> entries;
    std::vector<std::string> warnings;

    // --follow's walk, made on the first listing that asks for it, and the
    // names with what it found named.
    mutable std::once_flag flowOnce;
    mutable FlowResult flow;
    mutable Annotations flowNames;

    const FlowResult& followed() const;
};

namespace {

std::string readFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    // The system takes the path as a C string, so "a.hex", a NUL and more text would open "a.hex".
    if (path.find('\0') != std::string::npos) {
        throw Error(NERVAKOL_ERROR_FILE, escapedText(path) + ": the name holds a NUL byte");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw Error(NERVAKOL_ERROR_FILE, escapedText(path) + ": cannot open the file");
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 when the position cannot be had, as with a file that does not seek.
    if (size < 0) {
        throw Error(NERVAKOL_ERROR_FILE, escapedText(path) + ": cannot read the file");
    }
    if (static_cast<std::uint64_t>(size) > UINT32_MAX) {
        throw Error(NERVAKOL_ERROR_TOO_BIG, escapedText(path) + ": the file holds 4 GiB or more");
    }
    file.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    // An empty file skips the read and is not an error here. A read that ends before `size` bytes
    // makes the stream fail.
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        throw Error(NERVAKOL_ERROR_FILE, escapedText(path) + ": cannot read the file");
    }
    // Handed back so that Program::open can read the file and set the title in one step.
    return path;
}

std::string readNames(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    readFile(path, bytes);
    return {bytes.begin(), bytes.end()};
}

ProgramFormat programFormatOf(Format format, const std::vector<std::uint8_t>& bytes) {
    switch (format) {
        case Format::Raw:
            return ProgramFormat::Raw;
        case Format::IntelHex:
            return ProgramFormat::IntelHex;
        case Format::SRecord:
            return ProgramFormat::SRecord;
        case Format::Elf:
            return ProgramFormat::Elf;
        case Format::Auto:
            break;
    }
    // Reached for Format::Auto alone: a format the caller names is taken without looking at the
    // bytes.
    return detectProgramFormat(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

void addNames(Program::Loaded& program, std::string_view text, const std::string& source) {
    NamesFileError fault;
    // Parses straight into the program's names, so a names file and names text given together add
    // to the same set. An error reads like "names text:3: " and the reason.
    if (!parseNamesFile(text, program.names, fault)) {
        throw Error(NERVAKOL_ERROR_FORMAT, escapedText(source) + ":" + std::to_string(fault.line) + ": " + fault.what);
    }
    program.hasNames = true;
}

// Loads `program.bytes` as the command line does: the names file first, then
// the file, its symbols moved to the base, the vectors' targets named.
void loadInto(Program::Loaded& program, const OpenOptions& options) {
    // The casts to 32 bits below depend on this limit.
    if (program.bytes.size() > UINT32_MAX) {
        throw Error(NERVAKOL_ERROR_TOO_BIG, "an image of 4 GiB or more");
    }
    if (!options.namesFile.empty()) {
        addNames(program, readNames(options.namesFile), options.namesFile);
    }
    if (!options.namesText.empty()) {
        addNames(program, options.namesText, "names text");
    }
    const ProgramFormat format = programFormatOf(options.format, program.bytes);
    LoadFault fault;
    // From here on the loaded parts may point into program.bytes, so that vector must not be
    // resized any more.
    if (!loadProgram(format, program.bytes.data(), static_cast<std::uint32_t>(program.bytes.size()), program.loaded,
                     fault)) {
        std::string what = escapedText(program.title);
        // The line number is left out for ELF, which has no lines: a bad hex file reads
        // "prog.hex:12: " and the reason.
        if (format != ProgramFormat::Elf) {
            what.append(":").append(std::to_string(fault.line));
        }
        throw Error(NERVAKOL_ERROR_FORMAT, what.append(": ").append(fault.what));
    }
    const MemoryMap& map = program.loaded.map;
    // A base from the options wins; otherwise a raw image starts at 0 and the other formats at the
    // address the file gives.
    program.base = options.base.value_or(format == ProgramFormat::Raw ? 0 : map.origin);
    // Unsigned, so moving down wraps and still adds up: origin 0x8000 and base 0 give 0xFFFF8000,
    // and file address 0x8010 plus that is 0x10.
    program.shift = program.base - map.origin;

    std::vector<PassedOverSymbol> passedOver;
    if (addFileSymbols(program.loaded.symbols, program.shift, program.names, passedOver)) {
        program.hasNames = true;
    }
    for (const PassedOverSymbol& symbol : passedOver) {
        program.warnings.push_back("the ELF symbol at " + addressText(symbol.address) +
                                   " is passed over: " + symbol.why);
    }
    program.words = programWords(map);
    // Has to come before the labels are copied into symbols below, so that the names given to the
    // vectors' targets are among them.
    program.vectorEntries = vectorTargets(program.words, program.base, program.names);

    if (map.entryPoint) {
        program.entryPoint = *map.entryPoint;
        // A CS:IP pair stays as the record gives it.
        if (program.loaded.start && !program.loaded.segmentedStart && program.shift != 0) {
            // The start is a file address, so it moves with the image when the base differs from
            // the origin.
            program.entryPoint = addressText(*program.loaded.start + program.shift);
        }
    }
    for (const nervakol::Region& region : map.regions) {
        program.regions.push_back({program.base + region.offset, region.size});
    }
    for (const auto& [address, name] : program.names.labels) {
        Symbol symbol;
        symbol.address = address;
        symbol.name = name;
        // A label without a recorded size keeps `size` unset, which the C interface reports as
        // has_size 0.
        if (const auto size = program.names.sizes.find(address); size != program.names.sizes.end()) {
            symbol.size = size->second;
        }
        symbol.function = program.names.functions.count(address) != 0;
        program.symbols.push_back(std::move(symbol));
    }
    std::vector<FlowEntry> entries = givenEntries(program.loaded, program.shift, program.names);
    entries.insert(entries.end(), program.vectorEntries.begin(), program.vectorEntries.end());
    // Sorts by distance from the base, which stays right when the image wraps past the top
    // address: with base 0xFFFFFF00, address 0x10 lies 0x110 in and comes after 0xFFFFFF80. Being
    // stable, it keeps a given entry ahead of a vector's at the same address.
    std::stable_sort(entries.begin(), entries.end(), [&](const FlowEntry& a, const FlowEntry& b) {
        return a.address - program.base < b.address - program.base;
    });
    for (FlowEntry& entry : entries) {
        program.entries.push_back({entry.address, std::move(entry.why)});
    }
}

// Puts a new record in the caller's pointer and returns it for filling, before the pointer is
// handed to Program.
Program::Loaded& made(std::shared_ptr<Program::Loaded>& program) {
    program = std::make_shared<Program::Loaded>();
    return *program;
}

ViewKind viewKindOf(View view) {
    switch (view) {
        case View::Json:
            return ViewKind::Json;
        case View::Html:
            return ViewKind::Html;
        case View::CallGraph:
            return ViewKind::CallGraph;
        case View::Asm:
            return ViewKind::Asm;
        case View::Text:
            break;
    }
    return ViewKind::Text;
}

}  // namespace

const FlowResult& Program::Loaded::followed() const {
    // Threads that ask at the same time wait for the first one to finish. If the walk throws, the
    // flag stays unset and the next listing tries again.
    std::call_once(flowOnce, [this] {
        std::vector<FlowEntry> start = vectorEntries;
        start.push_back({base, "start of the image"});
        // The walk adds its names to a copy, so listings that do not follow the flow print the
        // same before and after it.
        flowNames = names;
        flow = followProgram(words, base, loaded, shift, names, std::move(start), flowNames);
    });
    return flow;
}

Program Program::open(const std::string& path, const OpenOptions& options) {
    std::shared_ptr<Loaded> program;
    Loaded& loaded = made(program);
    loaded.title = readFile(path, loaded.bytes);
    // Throws before a Program exists, so callers do not get one that is half loaded.
    loadInto(loaded, options);
    return Program(std::move(program));
}

Program Program::load(std::span<const std::uint8_t> bytes, const OpenOptions& options, const std::string& title) {
    std::shared_ptr<Loaded> program;
    Loaded& loaded = made(program);
    loaded.title = title;
    // Checked ahead of the copy, so an oversized span costs no memory.
    if (bytes.size() > UINT32_MAX) {
        throw Error(NERVAKOL_ERROR_TOO_BIG, "an image of 4 GiB or more");
    }
    loaded.bytes.assign(bytes.begin(), bytes.end());
    loadInto(loaded, options);
    return Program(std::move(program));
}

Format Program::format() const {
    // Reports the format the file was loaded as, so the result is not Auto.
    switch (loaded_->loaded.format) {
        case ProgramFormat::IntelHex:
            return Format::IntelHex;
        case ProgramFormat::SRecord:
            return Format::SRecord;
        case ProgramFormat::Elf:
            return Format::Elf;
        case ProgramFormat::Raw:
            break;
    }
    return Format::Raw;
}

std::uint32_t Program::base() const { return loaded_->base; }
const std::string& Program::entryPoint() const { return loaded_->entryPoint; }
const std::vector<Region>& Program::regions() const { return loaded_->regions; }
const std::vector<Symbol>& Program::symbols() const { return loaded_->symbols; }
const std::vector<Entry>& Program::entries() const { return loaded_->entries; }
const std::vector<std::string>& Program::warnings() const { return loaded_->warnings; }

std::string Program::listing(const ListingOptions& options) const {
    const Loaded& program = *loaded_;
    const std::uint32_t wordCount = program.words.wordCount;
    ListingRange range{program.base, 0, wordCount};
    if (!options.name.empty()) {
        std::string problem;
        if (!rangeOfName(program.names, options.name, wordCount, range, problem)) {
            throw Error(NERVAKOL_ERROR_NAME, escapedText(options.name) + ": " + problem);
        }
    } else if (options.start || options.length) {
        const std::uint32_t start = options.start.value_or(program.base);
        // Without a length the range runs to the end of the image. Bytes become words by halving:
        // base 0x8000 and start 0x8010 give word 8. A start below the base wraps to a huge word,
        // 0x7FFE giving 0x7FFFFFFF, which the next check turns away.
        range = options.length ? entryRange(program.base, start, *options.length)
                               : ListingRange{program.base, (start - program.base) >> 1, wordCount};
        if (range.startWord > wordCount) {
            throw Error(NERVAKOL_ERROR_RANGE, "the start " + addressText(start) + " lies past the image");
        }
    }
    ListingView view;
    view.kind = viewKindOf(options.view);
    view.annotations.labels = options.labels;
    view.annotations.symbolic = options.symbolic;
    // Without names the pointer is left unset and not aimed at an empty set.
    if (program.hasNames) {
        view.annotations.names = &program.names;
    }
    if (options.follow) {
        // Following turns labels on even if the options left them off, and replaces the plain
        // names with those the walk has added to.
        view.annotations.labels = true;
        view.annotations.flow = &program.followed();
        view.annotations.names = &program.flowNames;
    }
    view.parallel.threads = options.threads;
    // hardware_concurrency may return 0 when the number is not known.
    view.parallel.processors = std::max(1u, std::thread::hardware_concurrency());
    view.entry = program.entryPoint;
    view.editable = options.editable;
    StringSink out;
    if (view.kind == ViewKind::Html) {
        // The page wraps the same sink: begin and end write what goes around the lines, so the
        // listing has to run between them.
        HtmlPage page(out);
        view.page = &page;
        page.begin(program.title);
        view.list(program.words, range, page);
        page.end();
    } else {
        view.list(program.words, range, out);
    }
    // Flushed before the text is taken, so that output still held by the sink is included.
    out.flush();
    return out.text();
}

}  // namespace nervakol::api
