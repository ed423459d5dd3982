/*
 * Turns a raw image into program words, analyses the requested range, then has listProgram print
 * it through plain-text printers that share that one finished analysis. The overloads only adapt
 * their arguments and end in the first.
 */
#include "views/annotated_listing.h"

#include <memory>

#include "views/program_listing.h"

namespace nervakol {

void listAnnotated(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
                   const ParallelOptions& parallel, OutputSink& out) {
    const Analysis analysis(program, range, options, parallel);
    // The printers refer to the local analysis, so it must outlive this call.
    listProgram(
        analysis, [&] { return std::make_unique<PlainTextPrinter>(analysis); }, true, textBytesPerWord, parallel, out);
}

void listAnnotated(const ImageView& image, const ListingRange& range, const AnalysisOptions& options,
                   const ParallelOptions& parallel, OutputSink& out) {
    listAnnotated(programWords(image), range, options, parallel, out);
}

void listAnnotated(const ImageView& image, const ListingRange& range, const AnalysisOptions& options, OutputSink& out) {
    ParallelOptions oneThread;
    oneThread.threads = 1;
    listAnnotated(image, range, options, oneThread, out);
}

}  // namespace nervakol
