#pragma once

// Which printer lists a range: the plain listing, the listing with labels
// and names, JSON, the HTML page, the call graph, or source to assemble. The batch run and every
// interactive `e` go through it.

#include <cstddef>

#include "analysis/analysis.h"
#include "analysis/program_words.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"
#include "views/html_listing.h"

namespace nervakol {

// Beyond this many lines a page or a JSON listing is too long to be of use
// whole: a warning suggests -e.
inline constexpr std::size_t longListingLines = 1000000;

enum class ViewKind { Text, Json, Html, CallGraph, Asm };

struct ListingView {
    ViewKind kind = ViewKind::Text;
    AnalysisOptions annotations;
    ParallelOptions parallel;      // the text listing of a long range uses every core
    HtmlPage* page = nullptr;      // for the HTML view: the page the lines go onto
    OutputSink* errors = nullptr;  // where a warning about a very long page or JSON listing goes
    std::string_view entry;        // the file's start address as --asm's ENTRY writes it, or empty
    bool editable = false;         // --asm --editable: source without the address and bytes columns

    // Lists `range` of `program` to `out` (the page, for the HTML view).
    void list(const ProgramWords& program, const ListingRange& range, OutputSink& out) const;
};

}  // namespace nervakol
