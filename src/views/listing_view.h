#pragma once

// Which printer lists a range: the plain listing, or the listing with labels
// and names. The batch run and every interactive `e` go through it.

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"
#include "views/annotated_listing.h"
#include "views/json_listing.h"

namespace nervakol {

struct ListingView {
    AnnotatedOptions annotations;
    bool json = false;
    ParallelOptions parallel;  // the plain listing of a long range uses every core

    void list(const ImageView& image, const ListingRange& range, OutputSink& out) const {
        if (json) {
            listJson(image, range, annotations, out);
        } else if (annotations.labels || annotations.names != nullptr) {
            listAnnotated(image, range, annotations, out);
        } else {
            listRangeInParallel(image, range, sfrNames, parallel, out);
        }
    }
};

}  // namespace nervakol
