/*
 * Chooses the printer for one range from the view kind and the annotations asked for. The call
 * graph, HTML and JSON views build one Analysis here and hand it on, while the asm and text
 * printers are given the program and its options. The HTML view writes its lines to `page`, not to
 * `out`.
 */
#include "views/listing_view.h"

#include "engine/line_format.h"
#include "views/annotated_listing.h"
#include "views/asm_listing.h"
#include "views/call_graph.h"
#include "views/json_listing.h"
#include "views/program_listing.h"

namespace nervakol {

void ListingView::list(const ProgramWords& program, const ListingRange& range, OutputSink& out) const {
    switch (kind) {
        case ViewKind::CallGraph: {
            // With --follow, only the code that is reached.
            AnalysisOptions graph = annotations;
            // Set on a copy, since list() is const and `annotations` serves later calls too.
            graph.calls = true;
            printCallGraph(Analysis(program, range, graph, parallel), out);
            return;
        }
        case ViewKind::Html:
        case ViewKind::Json: {
            const Analysis analysis(program, range, annotations, parallel);
            // The listing follows whether or not the warning is given: 1000000 lines pass in
            // silence, 1000001 warn.
            if (errors != nullptr && analysis.lineCount() > longListingLines) {
                formatTo<
                    "nervakol: %s: %lu lines; a page or listing that long is slow to use whole, -e lists a part\n">(
                    *errors, kind == ViewKind::Html ? std::string_view("--html") : std::string_view("--json"),
                    static_cast<std::uint32_t>(analysis.lineCount()));
                errors->flush();
            }
            if (kind == ViewKind::Html) {
                // This kind needs `page` set by the caller; it is null by default.
                listHtml(analysis, parallel, *page);
            } else {
                listJson(analysis, parallel, out);
            }
            return;
        }
        case ViewKind::Asm:
            listAsm(program, range, annotations, parallel, out, {}, {entry, editable});
            return;
        case ViewKind::Text:
            break;
    }
    if (annotations.labels || annotations.names != nullptr || annotations.symbolic || annotations.flow != nullptr) {
        listAnnotated(program, range, annotations, parallel, out);
    } else {
        listPlain(program, range, sfrNames, parallel, out);
    }
}

}  // namespace nervakol
