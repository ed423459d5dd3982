#pragma once

// The listing as source that assembles back to the same bytes (--asm): the
// text listing's lines with their address and bytes columns, a BASE and ORG
// header, a label line before every target and targets written as labels,
// register-file locations spelled so that each reads as one location, and DW
// or DB for what no instruction line gives back exactly. Every instruction
// line is assembled as it is printed; a line that would not give back its
// bytes is printed as DW instead.

#include <string>

#include "analysis/analysis.h"
#include "analysis/program_words.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"

namespace nervakol {

// What a test may do to each instruction line before it is checked: plant a
// fault that a changed printer could make, to see the check catch it.
struct AsmListingHooks {
    void (*alterLine)(std::string& line) = nullptr;
};

// What the source says besides the lines: the ENTRY directive's operand (the
// file's start address, "0008000h" or a CS:IP pair "0000h:8000h"), or empty.
struct AsmSourceHeader {
    std::string_view entry;
    // Source for editing: every line without its address and bytes columns.
    bool editable = false;
};

void listAsm(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
             const ParallelOptions& parallel, OutputSink& out, const AsmListingHooks& hooks = {},
             const AsmSourceHeader& header = {});

}  // namespace nervakol
