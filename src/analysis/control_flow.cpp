#include "analysis/control_flow.h"

#include <algorithm>
#include <map>
#include <optional>

#include "analysis/data_words.h"
#include "engine/opcode_map.h"

namespace nervakol {
namespace {

bool bitAt(const std::vector<std::uint64_t>& bits, std::uint32_t k) { return ((bits[k / 64] >> (k % 64)) & 1u) != 0; }
void setBit(std::vector<std::uint64_t>& bits, std::uint32_t k) { bits[k / 64] |= std::uint64_t{1} << (k % 64); }

class Walker {
public:
    Walker(const ProgramWords& program, std::uint32_t base, const Annotations* names, FlowResult& result,
           std::vector<std::vector<std::uint64_t>>& covered)
        : program_(program), base_(base), result_(result), covered_(covered), data_(names, base) {
        for (const RegionWords& region : program.regions) {
            const std::size_t words = (std::size_t{region.image.wordCount()} + 63) / 64;
            covered_.emplace_back(words, 0);
            starts_.emplace_back(words, 0);
        }
    }

    // Follows every path from `address`, reached from `from` (or from no
    // instruction: an entry).
    void follow(std::uint32_t address, bool fromEntry, std::uint32_t from) {
        pending_.push_back({address, fromEntry, from});
        while (!pending_.empty()) {
            const Pending next = pending_.back();
            pending_.pop_back();
            walkFrom(next);
        }
    }

    void finish() {
        for (auto& [address, conflict] : conflicts_) {
            result_.conflicts.push_back(std::move(conflict));
        }
    }

private:
    struct Pending {
        std::uint32_t address;
        bool fromEntry;
        std::uint32_t from;
        std::optional<std::uint32_t> referrer() const {
            return fromEntry ? std::nullopt : std::optional<std::uint32_t>(from);
        }
    };

    // A conflict at `address`, reached as the target of the instruction at
    // `referrer` (none for an entry or a path's own end).
    void conflict(std::uint32_t address, std::string_view why, std::optional<std::uint32_t> referrer) {
        const auto at = conflicts_.try_emplace(address - base_, FlowConflict{address, why, {}}).first;
        if (referrer) {
            at->second.referrers.push_back(*referrer);
        }
    }

    bool inData(std::uint32_t index) const { return data_.contains(index); }

    void walkFrom(const Pending& start) {
        const std::uint32_t offset = start.address - base_;
        if ((offset & 1u) != 0) {
            conflict(start.address, "at an odd address", start.referrer());
            return;
        }
        std::uint32_t index = offset >> 1;
        std::optional<std::uint32_t> by = start.referrer();  // only the first instruction's
        for (;;) {
            const RegionWords* region = program_.regionOf(index);
            const std::uint32_t address = base_ + 2 * index;
            if (region == nullptr) {
                conflict(address, index >= program_.wordCount ? "off the image" : "where the file holds no data", by);
                return;
            }
            const auto r = static_cast<std::size_t>(region - program_.regions.data());
            const std::uint32_t local = index - region->firstWord;
            if (bitAt(starts_[r], local)) {
                return;  // reached before
            }
            if (bitAt(covered_[r], local)) {
                conflict(address, "inside an instruction already reached", by);
                return;
            }
            if (inData(index)) {
                conflict(address, "in a names file's data words", by);
                return;
            }
            const OpcodeEntry& entry = lookupOpcode(region->image.bytes[std::size_t{local} * 2]);
            if (local + entry.words > region->image.wordCount()) {
                setBit(starts_[r], local);
                setBit(covered_[r], local);
                ++result_.instructions;
                conflict(address, "cut off at the end of the image", by);
                return;
            }
            if (entry.words == 2 && (bitAt(covered_[r], local + 1) || inData(index + 1))) {
                conflict(address, "overlaps an instruction already reached", by);
                return;
            }
            setBit(starts_[r], local);
            for (unsigned k = 0; k < entry.words; ++k) {
                setBit(covered_[r], local + k);
            }
            ++result_.instructions;
            const WalkBounds bounds = region->bounds(base_, region->image.wordCount(), sfrNames);
            const InstructionFacts facts =
                factsOf(entry, {region->image.bytes, bounds.baseAddress, bounds.targetShift}, local);
            if (facts.kind == InstructionKind::Invalid) {
                conflict(address, "an invalid opcode on a path", std::nullopt);
                return;
            }
            if (facts.hasTarget) {
                pending_.push_back({facts.target, false, address});
            }
            if (facts.kind == InstructionKind::Return || facts.kind == InstructionKind::Jump) {
                return;  // the path goes on elsewhere, or nowhere known
            }
            index += entry.words;
            by.reset();  // the next one is reached by falling through
        }
    }

    const ProgramWords& program_;
    const std::uint32_t base_;
    FlowResult& result_;
    std::vector<std::vector<std::uint64_t>>& covered_;
    std::vector<std::vector<std::uint64_t>> starts_;
    const DataWordSet data_;
    std::vector<Pending> pending_;
    std::map<std::uint32_t, FlowConflict> conflicts_;  // by offset from the base
};

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint32_t>> FlowResult::dataWords() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> data;
    for (std::size_t r = 0; r < covered_.size(); ++r) {
        const RegionWords& region = program_->regions[r];
        std::uint32_t k = 0;
        const std::uint32_t words = region.image.wordCount();
        while (k < words) {
            if (bitAt(covered_[r], k)) {
                ++k;
                continue;
            }
            const std::uint32_t first = k;
            while (k < words && !bitAt(covered_[r], k)) {
                ++k;
            }
            data.emplace_back(region.firstWord + first, region.firstWord + k - 1);
        }
    }
    return data;
}

FlowResult followControlFlow(const ProgramWords& program, std::uint32_t base, std::vector<FlowEntry> entries,
                             const Annotations* names) {
    FlowResult result;
    result.program_ = &program;
    // Entries in address order (from the base), each address said once: a
    // trusted one before a guess at the same address.
    std::stable_sort(entries.begin(), entries.end(), [&](const FlowEntry& a, const FlowEntry& b) {
        return a.address - base != b.address - base ? a.address - base < b.address - base : a.trusted > b.trusted;
    });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const FlowEntry& a, const FlowEntry& b) { return a.address == b.address; }),
                  entries.end());
    Walker walker(program, base, names, result, result.covered_);
    for (const bool trusted : {true, false}) {
        for (const FlowEntry& entry : entries) {
            if (entry.trusted == trusted) {
                walker.follow(entry.address, true, 0);
            }
        }
    }
    walker.finish();
    for (FlowEntry& entry : entries) {
        entry.comment = "entry: " + entry.why;
    }
    result.entries = std::move(entries);
    for (const auto& [first, last] : result.dataWords()) {
        result.dataWordCount += last - first + 1;
    }
    return result;
}

}  // namespace nervakol
