#pragma once

// Who calls whom in the listed range, as Graphviz DOT text: a node for every
// call target and every routine a names file names, an edge from the routine
// that holds each call to what it calls, counted when a pair repeats.

#include <cstdint>

#include "analysis/analysis.h"
#include "analysis/program_words.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "names/annotations.h"

namespace nervakol {

// The graph of the analysed range; several ranges of one program (the runs
// of a firmware file) are one analysis and so one graph.
void printCallGraph(const Analysis& analysis, OutputSink& out);

}  // namespace nervakol
