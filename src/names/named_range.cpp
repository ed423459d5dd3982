/*
 * Turns a name into the range of words to list, or into a message that suggests similar names. The
 * caller sets the base address in the range beforehand; only the start and end words are written,
 * and only on success.
 */
#include "names/named_range.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace nervakol {

namespace {

// The edit distance of `a` and `b` (insertions, deletions, replacements).
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row serves the whole table: before each pass it holds the distances from the previous
    // prefix of `a`, and `diagonal` saves the entry about to be overwritten.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

bool rangeOfName(const Annotations& names, std::string_view name, std::uint32_t wordCount, ListingRange& range,
                 std::string& problem) {
    const auto found =
        std::find_if(names.labels.begin(), names.labels.end(), [&](const auto& label) { return label.second == name; });
    if (found == names.labels.end()) {
        // Names of up to 8 characters allow 2 edits, one of 12 allows 4.
        const std::size_t within = std::max<std::size_t>(2, name.size() / 3);
        std::vector<std::pair<std::size_t, std::string_view>> near;
        for (const auto& [address, label] : names.labels) {
            const std::size_t apart =
                label.size() > name.size() ? label.size() - name.size() : name.size() - label.size();
            // The difference in length is a lower bound of the edit distance, so hopeless labels
            // skip the costlier computation.
            if (apart <= within) {
                if (const std::size_t d = editDistance(name, label); d <= within) {
                    near.emplace_back(d, label);
                }
            }
        }
        // Orders by distance, then alphabetically among equals.
        std::sort(near.begin(), near.end());
        problem = names.labels.empty() ? "no such name: the file and the names file name nothing" : "no such name";
        for (std::size_t k = 0; k < near.size() && k < 3; ++k) {
            problem.append(k == 0 ? "; the closest: " : ", ").append(near[k].second);
        }
        return false;
    }
    const std::uint32_t base = range.baseAddress;
    const std::uint32_t offset = found->first - base;
    std::uint64_t end = std::uint64_t{wordCount} * 2;  // the image's end
    if (const auto size = names.sizes.find(found->first); size != names.sizes.end()) {
        end = std::uint64_t{offset} + size->second;
    } else {
        // Lowers the end to the nearest higher name: from offset 100h, names at 180h and 140h
        // leave 140h.
        for (const auto& [address, label] : names.labels) {
            const std::uint32_t other = address - base;
            if (other > offset && std::uint64_t{other} < end) {
                end = other;
            }
        }
    }
    range.startWord = offset >> 1;
    // An odd end rounds up to keep its last byte: 105h gives word 83h, exclusive. The cap is 2^32
    // bytes in words.
    range.endWord = static_cast<std::uint32_t>(std::min<std::uint64_t>((end + 1) >> 1, 0x80000000u));
    return true;
}

}  // namespace nervakol
