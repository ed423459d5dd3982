// The ELF reader over arbitrary bytes, and the program it loads through every
// part that reads a file's symbols: whatever the file's numbers and names
// claim, nothing may crash or read past the file (the input is its own
// allocation, so AddressSanitizer catches an over-read), every fault says what
// it is, no name brings a control byte into a listing or source, and the
// --asm source of what is read assembles without an error (to the same bytes
// where every region is whole words).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "analysis/control_flow.h"
#include "analysis/file_symbols.h"
#include "analysis/program_words.h"
#include "assembly/assembler.h"
#include "image/loaded_program.h"
#include "names/identifier.h"
#include "views/annotated_listing.h"
#include "views/asm_listing.h"

namespace {

bool holdsControlBytes(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\n' && c != '\t') || b == 0x7F) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* copy = new std::uint8_t[size == 0 ? 1 : size];
    if (size != 0) {
        std::memcpy(copy, data, size);
    }
    nervakol::LoadedProgram loaded;
    nervakol::LoadFault fault;
    if (!nervakol::loadProgram(nervakol::ProgramFormat::Elf, copy, static_cast<std::uint32_t>(size), loaded, fault)) {
        if (fault.what.empty()) {
            std::abort();
        }
        delete[] copy;
        return 0;
    }
    const nervakol::ProgramWords program = nervakol::programWords(loaded.map);
    if (program.wordCount <= (1u << 16)) {
        const std::uint32_t base = loaded.map.origin;
        nervakol::Annotations names;
        std::vector<nervakol::PassedOverSymbol> passedOver;
        nervakol::addFileSymbols(loaded.symbols, 0, names, passedOver);
        std::vector<nervakol::FlowEntry> entries = {{base, "start of the image"}};
        for (nervakol::ProgramEntry& entry : loaded.entries(0, [](std::string_view name, std::uint32_t address) {
                 return nervakol::identifierFault(name, address).empty();
             })) {
            entries.push_back({entry.address, std::move(entry.why), true});
        }
        const nervakol::FlowResult flow = nervakol::followControlFlow(program, base, std::move(entries), &names);
        nervakol::ParallelOptions one;
        one.threads = 1;
        const nervakol::ListingRange range{base, 0, program.wordCount};
        for (const bool follow : {false, true}) {
            nervakol::AnalysisOptions options{true, &names};
            options.symbolic = true;
            options.flow = follow ? &flow : nullptr;
            nervakol::StringSink listing;
            nervakol::listAnnotated(program, range, options, one, listing);
            nervakol::StringSink source;
            nervakol::listAsm(program, range, options, one, source);
            if (holdsControlBytes(listing.text()) || holdsControlBytes(source.text())) {
                std::abort();
            }
            nervakol::TextSourceLines lines(source.text());
            const nervakol::AssemblyResult result = nervakol::assembleSource(lines);
            if (!result.errors.empty()) {
                std::abort();
            }
            bool wholeWords = true;
            for (const nervakol::Region& region : loaded.map.regions) {
                wholeWords = wholeWords && region.offset % 2 == 0 && region.size % 2 == 0;
            }
            if (wholeWords) {
                std::vector<std::uint8_t> placed;
                std::vector<std::uint8_t> given;
                for (const nervakol::AssembledRegion& region : result.regions) {
                    placed.insert(placed.end(), region.bytes.begin(), region.bytes.end());
                }
                for (const nervakol::Region& region : loaded.map.regions) {
                    given.insert(given.end(), region.bytes, region.bytes + region.size);
                }
                if (placed != given) {
                    std::abort();
                }
            }
        }
    }
    delete[] copy;
    return 0;
}
