// The assembler over any text: errors or bytes, never a crash, a hang or a
// read past the text. What it assembles must also assemble the same way
// again, and every error names a line of the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assembly/assembler.h"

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
    return 0;
}
