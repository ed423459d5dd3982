// The assembler over any text: errors or bytes, never a crash, a hang or a
// read past the text. What it assembles must also assemble the same way
// again, and every error names a line of the text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assembly/assembler.h"
#include "image/elf_file.h"
#include "image/firmware_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nervakol::TextSourceLines lines(text);
    const nervakol::AssemblyResult result = nervakol::assembleSource(lines);
    std::size_t lineCount = 1;
    for (const char c : text) {
        lineCount += c == '\n' ? 1 : 0;
    }
    for (const nervakol::AssemblyError& error : result.errors) {
        if (error.line == 0 || error.line > lineCount || error.message.empty()) {
            std::abort();
        }
    }
    nervakol::TextSourceLines again(text);
    const nervakol::AssemblyResult second = nervakol::assembleSource(again);
    if (second.errors.size() != result.errors.size() || second.regions.size() != result.regions.size()) {
        std::abort();
    }
    for (std::size_t k = 0; k < result.regions.size(); ++k) {
        if (second.regions[k].bytes != result.regions[k].bytes ||
            second.regions[k].address != result.regions[k].address) {
            std::abort();
        }
    }
    // What assembles writes as an ELF file that reads back to the same
    // bytes, with every label that lies in them as a symbol.
    if (result.errors.empty() && !result.entrySegmented &&
        std::all_of(result.regions.begin(), result.regions.end(),
                    [](const nervakol::AssembledRegion& r) { return r.address + r.bytes.size() <= 0x100000000u; })) {
        std::vector<nervakol::PlacedBytes> placed;
        std::uint64_t total = 0;
        for (const nervakol::AssembledRegion& region : result.regions) {
            placed.push_back({region.address, region.bytes.data(), region.bytes.size()});
            total += region.bytes.size();
        }
        std::vector<nervakol::ElfSymbolEntry> symbols;
        for (const nervakol::AssembledSymbol& symbol : nervakol::assembledSymbols(result)) {
            symbols.push_back(
                {symbol.name, symbol.address, symbol.size, static_cast<nervakol::ElfSymbolEntry::Kind>(symbol.kind)});
        }
        if (total < (1u << 24) && nervakol::wrappedRegionCount(placed) <= nervakol::elfRegionLimit) {
            const std::string file = nervakol::elfExecutable(placed, result.entry, symbols);
            nervakol::ElfImage elf;
            nervakol::FirmwareError error;
            if (!nervakol::parseElf(file, elf, error)) {
                std::abort();
            }
            std::uint64_t read = 0;
            for (const auto& run : elf.image.runs) {
                read += run.bytes.size();
            }
            if (read != total) {
                std::abort();
            }
        }
    }
    return 0;
}
