#pragma once

// Words listed as data, as word indices from the base: a names file's data
// ranges (and ELF objects folded into them), and what the control flow did
// not reach. Kept sorted and merged, so that a range inside another, or one
// that touches it, is one interval: the flow walk and the spans ask the same
// set, and a word is data in both or in neither.

#include <cstdint>
#include <utility>
#include <vector>

#include "names/annotations.h"

namespace nervakol {

class DataWordSet {
public:
    using Interval = std::pair<std::uint32_t, std::uint32_t>;  // inclusive word indices

    DataWordSet() = default;
    // The data ranges of `names` (may be null) at `base`. A range that starts
    // below the base and ends at or above it keeps its words from the base on.
    DataWordSet(const Annotations* names, std::uint32_t base);

    // Adds intervals (in any order) and merges them with those there.
    void add(const std::vector<Interval>& more);

    bool contains(std::uint32_t index) const;
    const std::vector<Interval>& intervals() const { return merged_; }

private:
    void merge();
    std::vector<Interval> merged_;
};

}  // namespace nervakol
