/*
 * Turns address ranges into word-index intervals and answers membership by binary search. Both the
 * constructor and add end in merge, because contains looks at a single interval and would miss
 * words if the list were unsorted or overlapping.
 */
#include "analysis/data_words.h"

#include <algorithm>

#include "common/address_offset.h"

namespace nervakol {

DataWordSet::DataWordSet(const Annotations* names, std::uint32_t base) {
    if (names == nullptr) {
        return;
    }
    merged_.reserve(names->data.size());
    for (const DataWords& words : names->data) {
        std::uint32_t first = offsetFrom(base, words.first);
        const std::uint32_t last = offsetFrom(base, words.last);
        if (first > last) {  // starts below the base
            first = 0;
        }
        merged_.emplace_back(first >> 1, last >> 1);
    }
    merge();
}

void DataWordSet::add(const std::vector<Interval>& more) {
    merged_.insert(merged_.end(), more.begin(), more.end());
    merge();
}

void DataWordSet::merge() {
    std::sort(merged_.begin(), merged_.end());
    std::size_t kept = 0;
    for (const Interval& interval : merged_) {
        // Word indices stay below 2^31, so `second + 1` cannot wrap.
        if (kept != 0 && interval.first <= merged_[kept - 1].second + 1) {
            // The interval may end inside the one before it: {0, 9} followed by {2, 3} must stay
            // {0, 9}, hence the larger end.
            merged_[kept - 1].second = std::max(merged_[kept - 1].second, interval.second);
        } else {
            merged_[kept++] = interval;
        }
    }
    merged_.resize(kept);
}

bool DataWordSet::contains(std::uint32_t index) const {
    // The largest possible second puts an interval starting at index itself before the bound, so
    // the one just before it is the only candidate.
    const auto after = std::upper_bound(merged_.begin(), merged_.end(), Interval{index, 0xFFFFFFFFu});
    return after != merged_.begin() && index <= std::prev(after)->second;
}

}  // namespace nervakol
