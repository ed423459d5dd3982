#pragma once

// Who calls whom in the listed range, as Graphviz DOT text: a node for every
// call target and every routine a names file names, an edge from the routine
// that holds each call to what it calls, counted when a pair repeats.

#include <cstdint>
#include <vector>

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "views/annotations.h"

namespace nervakol {

class CallGraph {
public:
    explicit CallGraph(const Annotations* names = nullptr) : names_(names) {}

    // Adds the calls of `range`; several ranges (the runs of a firmware file)
    // make one graph.
    void add(const ImageView& image, const ListingRange& range);
    void print(OutputSink& out) const;
    void clear() { *this = CallGraph(names_); }

private:
    struct Call {
        std::uint32_t address;
        bool resolved;
        std::uint32_t target;
    };
    struct Span {
        std::uint32_t first;  // addresses, the last inclusive
        std::uint32_t last;
    };

    const Annotations* names_;
    std::vector<Call> calls_;
    std::vector<Span> listed_;
};

}  // namespace nervakol
