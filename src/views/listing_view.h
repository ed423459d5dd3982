#pragma once

// Which printer lists a range: the plain listing, the listing with labels
// and names, JSON, the HTML page's lines, or the call graph's collector. The
// batch run and every interactive `e` go through it.

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"
#include "views/annotated_listing.h"
#include "views/call_graph.h"
#include "views/html_listing.h"
#include "views/json_listing.h"

namespace nervakol {

struct ListingView {
    AnnotatedOptions annotations;
    bool json = false;
    bool html = false;               // `out` is then the HtmlPage the lines go onto
    CallGraph* callGraph = nullptr;  // collects the calls of every range listed, and prints nothing
    ParallelOptions parallel;        // the plain listing of a long range uses every core

    // Whether the lines between a firmware file's runs belong in the output.
    bool showsGaps() const { return !json && callGraph == nullptr; }

    void list(const ImageView& image, const ListingRange& range, OutputSink& out) const {
        if (callGraph != nullptr) {
            callGraph->add(image, range);
        } else if (html) {
            const auto text = [&](OutputSink& lines) { listText(image, range, lines); };
            listHtml(image, range, text, annotations.names, dynamic_cast<HtmlPage&>(out));
        } else {
            listText(image, range, out);
        }
    }

private:
    void listText(const ImageView& image, const ListingRange& range, OutputSink& out) const {
        if (json) {
            listJson(image, range, annotations, out);
        } else if (annotations.labels || annotations.names != nullptr) {
            listAnnotated(image, range, annotations, parallel, out);
        } else {
            listRangeInParallel(image, range, sfrNames, parallel, out);
        }
    }
};

}  // namespace nervakol
