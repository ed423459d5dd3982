#pragma once

// The listing for programs: JSON Lines, one object per line of the listing
// (instructions, and data words from a names file), nothing else. The schema
// is in the README; every object carries "schema": 1.

#include "analysis/analysis.h"
#include "analysis/program_words.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"

namespace nervakol {

inline constexpr unsigned jsonSchemaVersion = 1;

// Objects made on the threads `parallel` asks for, written in order.
void listJson(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
              const ParallelOptions& parallel, OutputSink& out);
void listJson(const Analysis& analysis, const ParallelOptions& parallel, OutputSink& out);
void listJson(const ImageView& image, const ListingRange& range, const AnalysisOptions& options, OutputSink& out);

}  // namespace nervakol
