#pragma once

// What a names file adds to a listing: names for addresses, comment lines,
// words to show as data, and names for register-file locations.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/sfr_names.h"

namespace nervakol {

struct DataWords {
    std::uint32_t first;  // addresses, inclusive
    std::uint32_t last;
};

// A table of code pointers: `count` words from `address`, each the offset
// of a routine from the base (as a 16-bit absolute target is).
struct VectorTable {
    std::uint32_t address;
    std::uint32_t count;
};

struct Annotations {
    std::map<std::uint32_t, std::string> labels;         // address -> name
    std::multimap<std::uint32_t, std::string> comments;  // in the order given
    std::vector<DataWords> data;
    std::vector<std::uint32_t> code;         // addresses a user says are code: entries of --follow
    std::vector<std::uint32_t> codeSymbols;  // nm's code symbols (T, t, W, w): entries of --follow too
    std::vector<VectorTable> vectors;        // vectors ADDR COUNT: data words whose targets are entries
    // segment NN ADDR: where segment NN lies, so that SCALL and SJMP to it
    // have a target under --follow.
    std::map<std::uint8_t, std::uint32_t> segments;
    // Labels that name functions (ELF function and global symbols, nm's T
    // and W lines): routines of the call graph even where only branched to.
    std::set<std::uint32_t> functions;
    // The sizes in bytes the file gives its symbols (ELF st_size, nm -S).
    std::map<std::uint32_t, std::uint32_t> sizes;
    // The MOV Rn, imm16 instructions whose immediate --follow found to be a
    // code pointer: --asm writes the immediate as its target's label.
    std::set<std::uint32_t> pointerLoads;
    RegisterNames registerNames = sfrNames;

    // The name given to `address`, or null.
    const std::string* labelAt(std::uint32_t address) const {
        const auto found = labels.find(address);
        return found == labels.end() ? nullptr : &found->second;
    }
};

}  // namespace nervakol
