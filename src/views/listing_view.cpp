#include "views/listing_view.h"

#include "views/annotated_listing.h"
#include "views/call_graph.h"
#include "views/json_listing.h"
#include "views/program_listing.h"

namespace nervakol {

void ListingView::list(const ProgramWords& program, const ListingRange& range, OutputSink& out) const {
    switch (kind) {
        case ViewKind::CallGraph:
            printCallGraph(program, range, annotations.names, out);
            return;
        case ViewKind::Html:
            listHtml(program, range, annotations, parallel, *page);
            return;
        case ViewKind::Json:
            listJson(program, range, annotations, parallel, out);
            return;
        case ViewKind::Text:
            break;
    }
    if (annotations.labels || annotations.names != nullptr) {
        listAnnotated(program, range, annotations, parallel, out);
    } else {
        listPlain(program, range, sfrNames, parallel, out);
    }
}

}  // namespace nervakol
