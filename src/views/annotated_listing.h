#pragma once

// The listing with what a reader needs to follow control flow: a label line
// before every instruction that a branch or call in the range targets, with
// the addresses of the instructions that refer to it; the comments, names and
// data words of a names file; and, after the listing, the targets that have no
// line of their own. Instruction lines are exactly those of the plain listing.

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"
#include "views/cross_references.h"

namespace nervakol {

// The second pass, the listing itself, runs on the threads `parallel` asks
// for, as the plain listing does; the text is the same for any count.
void listAnnotated(const ImageView& image, const ListingRange& range, const AnnotatedOptions& options,
                   const ParallelOptions& parallel, OutputSink& out);
inline void listAnnotated(const ImageView& image, const ListingRange& range, const AnnotatedOptions& options,
                          OutputSink& out) {
    ParallelOptions oneThread;
    oneThread.threads = 1;
    listAnnotated(image, range, options, oneThread, out);
}

}  // namespace nervakol
