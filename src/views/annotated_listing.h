#pragma once

// The listing with what a reader needs to follow control flow: a label line
// before every instruction that a branch or call in the range targets, with
// the addresses of the instructions that refer to it; the comments, names and
// data words of a names file; and, after the listing, the targets that have no
// line of their own. Instruction lines are exactly those of the plain listing.

#include "analysis/analysis.h"
#include "analysis/program_words.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"

namespace nervakol {

// The analysis and the listing run on the threads `parallel` asks for, as
// the plain listing does; the text is the same for any count.
void listAnnotated(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
                   const ParallelOptions& parallel, OutputSink& out);

// A raw image on one thread.
void listAnnotated(const ImageView& image, const ListingRange& range, const AnalysisOptions& options, OutputSink& out);
void listAnnotated(const ImageView& image, const ListingRange& range, const AnalysisOptions& options,
                   const ParallelOptions& parallel, OutputSink& out);

}  // namespace nervakol
