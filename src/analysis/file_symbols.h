#pragma once

// A file's symbols as names: code symbols as labels, sized objects as data
// words with their labels. Where several share an address, a global one is
// taken before a local one, and then the first in the table; a names file's
// label for an address wins over them all, and a name already given to
// another address is not given again. A symbol whose name breaks the
// identifier rule (an ELF file is written by whoever made it) is passed over.

#include <cstdint>
#include <string>
#include <vector>

#include "image/elf_file.h"
#include "names/annotations.h"

namespace nervakol {

struct PassedOverSymbol {
    std::uint32_t address;  // listed
    std::string why;        // the identifier rule's words, the name escaped
};

// Adds `symbols` (at file addresses, moved by `shift` to listed ones) to
// `names`; the symbols whose names it passes over go to `passedOver`, in the
// table's order. Returns whether anything was added.
bool addFileSymbols(const std::vector<ElfSymbol>& symbols, std::uint32_t shift, Annotations& names,
                    std::vector<PassedOverSymbol>& passedOver);

}  // namespace nervakol
