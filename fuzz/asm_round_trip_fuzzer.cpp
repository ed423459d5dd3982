// Any image at any base, listed with --asm and assembled: the same bytes at
// the same address, always. Input: the base as a little-endian 32-bit
// value, then the image.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/program_words.h"
#include "assembly/assembler.h"
#include "engine/output_sink.h"
#include "views/asm_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    std::uint32_t base = 0;
    std::memcpy(&base, data, 4);
    const std::vector<std::uint8_t> bytes(data + 4, data + size);
    const nervakol::ImageView image{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    nervakol::StringSink source;
    nervakol::ParallelOptions parallel;
    parallel.threads = 1;
    nervakol::listAsm(nervakol::programWords(image), {base, 0, image.wordCount()}, {}, parallel, source);
    nervakol::TextSourceLines lines(source.text());
    const nervakol::AssemblyResult result = nervakol::assembleSource(lines);
    if (!result.errors.empty()) {
        std::abort();
    }
    if (bytes.empty()) {
        return result.regions.empty() ? 0 : (std::abort(), 0);
    }
    if (result.regions.size() != 1 || result.regions.front().address != base || result.regions.front().bytes != bytes) {
        std::abort();
    }
    return 0;
}
