#pragma once

// Code told apart from data by control flow (--follow): from every entry
// point the walk goes on with the next instruction unless the instruction
// ends the path, and follows every resolved target. Words reached as the
// start of an instruction are code; every other word is data. Conflicts are
// kept, never resolved silently; the first decoding reached wins: the
// trusted entries' in the order of their offsets from the base, then the
// guesses', so the result depends on nothing else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/program_words.h"
#include "names/annotations.h"

namespace nervakol {

struct FlowEntry {
    std::uint32_t address;
    std::string why;  // "start of the range", "start address", ...
    // Said by the file or the names file (a start address, a function symbol,
    // a code line), rather than guessed (the start of the range): trusted
    // entries are walked first, so that where a guess and a trusted entry
    // decode the same words differently, the trusted one wins.
    bool trusted = false;
    // Its comment line, "entry: " and why: the analysis places it.
    std::string comment = {};
};

struct FlowConflict {
    std::uint32_t address;
    std::string_view why;
    std::vector<std::uint32_t> referrers;  // in the order found; none for a path's own end
};

// What the walk says before a line: a recovered jump table or code pointer,
// a call that does not return.
struct FlowRemark {
    std::uint32_t address;
    std::string text;  // "jump table: 6 entries at 0008100h, bound from CMP at 0008010h"
};

// A table of code addresses the walk found behind a jump through a register.
struct JumpTable {
    std::uint32_t jump;     // the JMP (Rn) or CALL (Rn)
    std::uint32_t address;  // the table's first word
    std::uint32_t entries;  // its words, each the offset of a target from the base
    bool call;
};

// A code address the walk found in a register at a jump through it.
struct CodePointer {
    std::uint32_t jump;
    std::uint32_t target;
    bool call;
    // Where the pointer came from as an immediate (MOV Rn, imm16), or none
    // (a segment's jump).
    std::optional<std::uint32_t> loadedAt = {};
};

class FlowResult {
public:
    // The words no instruction reached, as inclusive word-index intervals.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dataWords() const;

    std::vector<FlowEntry> entries;       // in address order, each address once
    std::vector<FlowConflict> conflicts;  // in address order
    std::vector<FlowRemark> remarks;      // in the order found
    std::vector<JumpTable> tables;        // in the order found
    std::vector<CodePointer> pointers;    // in the order found

    // Whether the jump through a register at `address` had its targets found.
    bool resolvedJump(std::uint32_t address) const;
    std::size_t instructions = 0;
    std::size_t dataWordCount = 0;

private:
    friend FlowResult followControlFlow(const ProgramWords&, std::uint32_t, std::vector<FlowEntry>, const Annotations*);
    const ProgramWords* program_ = nullptr;
    std::uint32_t base_ = 0;
    std::vector<std::vector<std::uint64_t>> covered_;  // per region, a bit per word
    std::vector<std::uint32_t> resolved_;              // offsets of the jumps through a register resolved, sorted
};

// Follows the control flow of `program` (listed at `base`) from `entries`;
// a names file's data words are never decoded.
FlowResult followControlFlow(const ProgramWords& program, std::uint32_t base, std::vector<FlowEntry> entries,
                             const Annotations* names);

}  // namespace nervakol
