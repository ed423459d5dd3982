#include "analysis/control_flow.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <unordered_map>

#include "analysis/data_words.h"
#include "analysis/register_values.h"
#include "common/address_text.h"
#include "engine/opcode_map.h"

namespace nervakol {
namespace {

bool bitAt(const std::vector<std::uint64_t>& bits, std::uint32_t k) { return ((bits[k / 64] >> (k % 64)) & 1u) != 0; }
void setBit(std::vector<std::uint64_t>& bits, std::uint32_t k) { bits[k / 64] |= std::uint64_t{1} << (k % 64); }

class Walker {
public:
    Walker(const ProgramWords& program, std::uint32_t base, const Annotations* names, FlowResult& result,
           std::vector<std::vector<std::uint64_t>>& covered)
        : program_(program), base_(base), result_(result), covered_(covered), data_(names, base), names_(names) {
        for (const RegionWords& region : program.regions) {
            const std::size_t words = (std::size_t{region.image.wordCount()} + 63) / 64;
            covered_.emplace_back(words, 0);
            starts_.emplace_back(words, 0);
            tableWords_.emplace_back(words, 0);
        }
    }

    // Follows every path from `address`, reached from `from` (or from no
    // instruction: an entry).
    void follow(std::uint32_t address, bool fromEntry, std::uint32_t from) {
        pending_.push_back({address, fromEntry, from});
        // A path after a call whose callee's answer is not final yet (a jump
        // through a register in it not resolved yet) waits until the rest is
        // walked; when a round of them finds nothing more, the answers are
        // taken as they are.
        bool lastRound = false;
        for (;;) {
            while (!pending_.empty()) {
                const Pending next = pending_.back();
                pending_.pop_back();
                if (!next.afterCall) {
                    walkFrom(next);
                    continue;
                }
                uncertain_ = false;
                settling_ = lastRound;
                const bool returns = mayReturn(next.callee, 0);
                if (uncertain_ && !lastRound) {
                    waiting_.push_back(next);
                    continue;
                }
                if (!returns) {
                    result_.remarks.push_back({next.from, "no return from " + addressText(next.callee) +
                                                              ": each of its paths ends in a loop"});
                    continue;
                }
                walkFrom({next.address, true, 0});
            }
            if (waiting_.empty()) {
                break;
            }
            const std::size_t reached = result_.instructions;
            const std::size_t tables = result_.tables.size() + result_.pointers.size() + finalAnswers_;
            pending_.assign(waiting_.rbegin(), waiting_.rend());
            waiting_.clear();
            // The round before found nothing, or enough rounds have run: this one decides.
            lastRound = (reached == lastReached_ && tables == lastFound_) || ++rounds_ == maxRounds;
            lastReached_ = reached;
            lastFound_ = tables;
        }
    }

    std::vector<std::uint32_t> takeResolved() { return std::move(resolved_); }

    // The map is keyed by offset, so conflicts come out in address order from the base. Their
    // contents are moved out, so this runs once.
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
        // The path after a call, walked once the callee's code is: when the
        // callee may return. `from` is the call, `callee` its target.
        bool afterCall = false;
        std::uint32_t callee = 0;
        std::optional<std::uint32_t> referrer() const {
            return fromEntry ? std::nullopt : std::optional<std::uint32_t>(from);
        }
    };

    // A conflict at `address`, reached as the target of the instruction at
    // `referrer` (none for an entry or a path's own end).
    void conflict(std::uint32_t address, std::string_view why, std::optional<std::uint32_t> referrer) {
        // The first reason recorded for an address stays; later arrivals only add their referrers.
        const auto at = conflicts_.try_emplace(address - base_, FlowConflict{address, why, {}}).first;
        if (referrer) {
            at->second.referrers.push_back(*referrer);
        }
    }

    bool inData(std::uint32_t index) const { return data_.contains(index); }

    // The region of word `index` and the word's place in it, or null.
    const RegionWords* place(std::uint32_t index, std::size_t& r, std::uint32_t& local) const {
        const RegionWords* region = program_.regionOf(index);
        if (region != nullptr) {
            r = static_cast<std::size_t>(region - program_.regions.data());
            local = index - region->firstWord;
        }
        return region;
    }

    bool inTable(std::uint32_t index) const {
        std::size_t r = 0;
        std::uint32_t local = 0;
        return place(index, r, local) != nullptr && bitAt(tableWords_[r], local);
    }

    // The instruction's bytes at word `local` of `region`, `words` long.
    static InstructionBytes bytesAt(const RegionWords& region, std::uint32_t local, unsigned words,
                                    std::uint32_t address) {
        const std::uint8_t* p = region.image.bytes + std::size_t{local} * 2;
        const auto extension = static_cast<std::uint16_t>(words == 2 ? p[2] | p[3] << 8 : 0);
        return {p[0], p[1], extension, address};
    }

    // A CALL or CALR that always calls.
    static bool alwaysCalls(const InstructionBytes& at) {
        return (at.opcode >> 4) == 0xA || (at.opcode == 0xE0 && (at.operand >> 4) == 8);
    }

    // Whether a routine at `target` may return: false when every path from it,
    // within a few dozen instructions, ends in a loop or in a call or jump to
    // another routine that does not return. Anything unknown (a jump through
    // a register, an invalid opcode, the image's end, data) may return.
    // An answer is kept only when it is final: one that met a jump through a
    // register the walk has not resolved yet, a routine being looked into
    // (recursion), or the step limit is worked out again when asked again.
    bool mayReturn(std::uint32_t target, unsigned depth) {
        enum : std::uint8_t { exploring, returns, neverReturns };
        if (depth == 0) {
            steps_ = 0;
        }
        const auto [known, fresh] = returns_.try_emplace(target - base_, exploring);
        if (!fresh) {
            if (known->second == exploring) {
                uncertain_ = true;
                return true;
            }
            return known->second == returns;
        }
        const bool outer = uncertain_;
        uncertain_ = false;
        // An answer that is not final yet is the same while nothing it reads
        // has changed: what the walk resolved, the tables, the answers kept.
        const std::size_t world = finalAnswers_ + worldChanges_;
        if (depth == 0) {
            if (const auto held = notFinal_.find(target - base_);
                held != notFinal_.end() && held->second.world == world) {
                returns_.erase(target - base_);
                uncertain_ = true;
                return held->second.returns;
            }
        }
        const bool result = explore(target, depth);
        if (uncertain_ && depth == 0 && settling_) {
            // The round that takes answers as they are: this one stands for
            // every later call of the routine, which would find the same.
            returns_[target - base_] = result ? returns : neverReturns;
            ++worldChanges_;
        } else if (uncertain_) {
            returns_.erase(target - base_);
            if (depth == 0) {
                notFinal_[target - base_] = {world, result};
            }
        } else {
            returns_[target - base_] = result ? returns : neverReturns;
            ++finalAnswers_;
        }
        uncertain_ = uncertain_ || outer;
        return result;
    }

    bool explore(std::uint32_t start, unsigned depth) {
        constexpr std::size_t budget = 256;
        // Each depth keeps its own lists, which keep their room from call to call.
        std::vector<std::uint32_t>& todo = exploring_[depth].todo;
        SeenAddresses& seen = exploring_[depth].seen;
        todo.assign(1, start);
        seen.clear();
        while (!todo.empty()) {
            const std::uint32_t address = todo.back();
            todo.pop_back();
            if (seen.size() == budget) {
                return true;
            }
            if (!seen.insert(address)) {
                continue;  // a loop: no way out found here
            }
            if (++steps_ > stepLimit) {
                uncertain_ = true;
                return true;
            }
            const std::uint32_t offset = address - base_;
            std::size_t r = 0;
            std::uint32_t local = 0;
            const RegionWords* region = (offset & 1u) == 0 ? place(offset >> 1, r, local) : nullptr;
            if (region == nullptr || inData(offset >> 1) || bitAt(tableWords_[r], local)) {
                return true;
            }
            const OpcodeEntry& entry = lookupOpcode(region->image.bytes[std::size_t{local} * 2]);
            if (local + entry.words > region->image.wordCount()) {
                return true;
            }
            const WalkBounds bounds = region->bounds(base_, region->image.wordCount(), sfrNames);
            const InstructionFacts facts =
                factsOf(entry, {region->image.bytes, bounds.baseAddress, bounds.targetShift}, local);
            const std::uint32_t next = address + 2 * entry.words;
            switch (facts.kind) {
                case InstructionKind::Return:
                case InstructionKind::ConditionalReturn:
                case InstructionKind::Invalid:
                case InstructionKind::CutOff:
                    return true;
                case InstructionKind::Jump:
                    if (!facts.hasTarget) {
                        // Through a register or to a segment: what the walk found there, if it did.
                        const auto found = registerTargets_.find(offset);
                        if (found == registerTargets_.end()) {
                            uncertain_ = true;  // the walk may resolve it later
                            return true;
                        }
                        todo.insert(todo.end(), found->second.begin(), found->second.end());
                        break;
                    }
                    todo.push_back(facts.target);
                    break;
                case InstructionKind::ConditionalJump:
                    if (!facts.hasTarget) {
                        return true;
                    }
                    todo.push_back(facts.target);
                    todo.push_back(next);
                    break;
                case InstructionKind::Call: {
                    // A call to a known routine, or an SCALL the walk resolved.
                    const InstructionBytes bytes = bytesAt(*region, local, entry.words, address);
                    std::optional<std::uint32_t> callee;
                    if (facts.hasTarget && alwaysCalls(bytes)) {
                        callee = facts.target;
                    } else if (bytes.opcode == 0xE2) {
                        if (const auto found = registerTargets_.find(offset); found != registerTargets_.end()) {
                            callee = found->second.front();
                        }
                    }
                    if (callee && depth + 1 == exploring_.size()) {
                        uncertain_ = true;  // too deep to look into: an answer for now
                    }
                    if (!(callee && depth + 1 < exploring_.size() && !mayReturn(*callee, depth + 1))) {
                        todo.push_back(next);
                    }
                    break;
                }
                case InstructionKind::Plain:
                    todo.push_back(next);
                    break;
            }
        }
        return false;
    }

    // Reads on from word `index` (reached before) with what `track` knows,
    // through a few plain instructions, to a jump through a register that
    // this knowledge resolves and no path has resolved yet.
    void lookAhead(std::uint32_t index, RegisterTrack& track) {
        constexpr unsigned reach = 8;
        for (unsigned k = 0; k < reach; ++k) {
            std::size_t r = 0;
            std::uint32_t local = 0;
            const RegionWords* region = place(index, r, local);
            if (region == nullptr || !bitAt(starts_[r], local)) {
                return;
            }
            const OpcodeEntry& entry = lookupOpcode(region->image.bytes[std::size_t{local} * 2]);
            if (local + entry.words > region->image.wordCount()) {
                return;
            }
            const std::uint32_t address = base_ + 2 * index;
            const InstructionBytes bytes = bytesAt(*region, local, entry.words, address);
            if (bytes.opcode == 0xE1 || bytes.opcode == 0xE4) {
                if (registerTargets_.count(address - base_) == 0 && followRegisterJump(track, bytes)) {
                    std::sort(resolved_.begin(), resolved_.end());
                }
                return;
            }
            const WalkBounds bounds = region->bounds(base_, region->image.wordCount(), sfrNames);
            const InstructionFacts facts =
                factsOf(entry, {region->image.bytes, bounds.baseAddress, bounds.targetShift}, local);
            if (facts.kind != InstructionKind::Plain) {
                return;
            }
            track.step(bytes);
            index += entry.words;
        }
    }

    // SCALL and SJMP to a segment the names file places: the target is the
    // segment's address plus the offset.
    std::optional<std::uint32_t> followSegmentJump(const InstructionBytes& at) {
        if (names_ == nullptr) {
            return std::nullopt;
        }
        const auto segment = names_->segments.find(at.operand);
        if (segment == names_->segments.end()) {
            return std::nullopt;
        }
        const std::uint32_t target = segment->second + at.extension;
        pending_.push_back({target, false, at.address});
        result_.pointers.push_back({at.address, target, at.opcode == 0xE2});
        registerTargets_[at.address - base_].push_back(target);
        ++worldChanges_;
        static constexpr char digits[] = "0123456789ABCDEF";
        const char number[] = {digits[at.operand >> 4], digits[at.operand & 15], 'h', '\0'};
        result_.remarks.push_back({at.address, std::string("segment ") + number + " at " +
                                                   addressText(segment->second) + ": " + addressText(target)});
        resolved_.push_back(at.address - base_);
        return target;
    }

    // A jump through a register at `at` whose value the path knows: its
    // targets are walked. Returns whether it was resolved.
    bool followRegisterJump(const RegisterTrack& track, const InstructionBytes& at) {
        const RegisterJump jump = track.jumpThrough(at);
        if (jump.kind == RegisterJump::Kind::Pointer) {
            const std::uint32_t target = base_ + jump.value;
            pending_.push_back({target, false, at.address});
            result_.pointers.push_back({at.address, target, jump.call, jump.loadedAt});
            registerTargets_[at.address - base_].push_back(target);
            ++worldChanges_;
            result_.remarks.push_back({at.address, "code pointer: " + addressText(target)});
            resolved_.push_back(at.address - base_);
            return true;
        }
        if (jump.kind != RegisterJump::Kind::Table) {
            if (jump.unbounded) {
                conflict(at.address, unboundedTable, std::nullopt);
            }
            return false;
        }
        const std::uint32_t table = base_ + jump.value;
        std::uint32_t entries = 0;
        for (; entries < jump.entries; ++entries) {
            const std::uint32_t offset = table + 2 * entries - base_;
            std::size_t r = 0;
            std::uint32_t local = 0;
            const RegionWords* region = (offset & 1u) == 0 ? place(offset >> 1, r, local) : nullptr;
            if (region == nullptr || bitAt(covered_[r], local)) {
                break;  // off the image, or over code already reached: the table ends before
            }
            setBit(tableWords_[r], local);
            ++worldChanges_;
            const std::uint8_t* word = region->image.bytes + std::size_t{local} * 2;
            const std::uint32_t target = base_ + static_cast<std::uint32_t>(word[0] | word[1] << 8);
            pending_.push_back({target, false, base_ + offset});
            registerTargets_[at.address - base_].push_back(target);
            ++worldChanges_;
        }
        if (entries == 0) {
            conflict(table, "a jump table with no word in the image", at.address);
            return false;
        }
        result_.tables.push_back({at.address, table, entries, jump.call});
        // A path that knew less may have said it was not resolved.
        if (const auto said = conflicts_.find(at.address - base_);
            said != conflicts_.end() && said->second.why == unboundedTable) {
            conflicts_.erase(said);
        }
        std::string text = jump.call ? "call table: " : "jump table: ";
        text.append(std::to_string(entries))
            .append(entries == 1 ? " entry at " : " entries at ")
            .append(addressText(table))
            .append(", bound from CMP at ")
            .append(addressText(jump.boundAt));
        result_.remarks.push_back({at.address, std::move(text)});
        resolved_.push_back(at.address - base_);
        return true;
    }

    void walkFrom(const Pending& start) {
        const std::uint32_t offset = start.address - base_;
        if ((offset & 1u) != 0) {
            conflict(start.address, "at an odd address", start.referrer());
            return;
        }
        std::uint32_t index = offset >> 1;
        std::optional<std::uint32_t> by = start.referrer();  // only the first instruction's
        RegisterTrack track;                                 // what this path knows of the registers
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
                // Reached before, perhaps by a path that knew less of the
                // registers: what this one knows may resolve a jump ahead.
                if (track.knowsSomething()) {
                    lookAhead(index, track);
                }
                return;
            }
            if (bitAt(covered_[r], local)) {
                conflict(address, "inside an instruction already reached", by);
                return;
            }
            if (inData(index)) {
                conflict(address, "in a names file's data words", by);
                return;
            }
            if (bitAt(tableWords_[r], local)) {
                conflict(address, "in a jump table", by);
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
            if (entry.words == 2 &&
                (bitAt(covered_[r], local + 1) || inData(index + 1) || bitAt(tableWords_[r], local + 1))) {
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
            const InstructionBytes bytes = bytesAt(*region, local, entry.words, address);
            if (facts.hasTarget) {
                pending_.push_back({facts.target, false, address});
            } else if (bytes.opcode == 0xE1 || bytes.opcode == 0xE4) {
                followRegisterJump(track, bytes);
            } else if (bytes.opcode == 0xE2 || bytes.opcode == 0xE5) {
                const std::optional<std::uint32_t> target = followSegmentJump(bytes);
                if (target && bytes.opcode == 0xE2) {
                    pending_.insert(pending_.end() - 1, {address + 4, true, address, true, *target});
                    return;
                }
            }
            if (facts.kind == InstructionKind::Return || facts.kind == InstructionKind::Jump) {
                return;  // the path goes on elsewhere, or nowhere known
            }
            if (facts.kind == InstructionKind::Call && facts.hasTarget && alwaysCalls(bytes)) {
                // The callee first (its target, pushed above, is walked
                // before this), then the path on if the callee may return.
                pending_.insert(pending_.end() - 1, {address + 2 * entry.words, true, address, true, facts.target});
                return;
            }
            track.step(bytes);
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
    static constexpr std::string_view unboundedTable = "a jump through a register loaded from a table without a bound";
    const Annotations* names_;
    std::vector<Pending> pending_;
    std::map<std::uint32_t, FlowConflict> conflicts_;          // by offset from the base
    std::vector<std::vector<std::uint64_t>> tableWords_;       // per region, a bit per word of a jump table
    std::unordered_map<std::uint32_t, std::uint8_t> returns_;  // by offset: whether a routine may return
    std::vector<Pending> waiting_;                             // paths after calls whose answer is not final
    std::size_t lastReached_ = SIZE_MAX;                       // what the walk had reached at the last round
    std::size_t lastFound_ = SIZE_MAX;
    bool settling_ = false;  // the answers asked now are taken as they are
    // Answers not final yet, with the state they were found in.
    struct NotFinal {
        std::size_t world;
        bool returns;
    };
    std::unordered_map<std::uint32_t, NotFinal> notFinal_;
    std::size_t worldChanges_ = 0;  // targets resolved, table words marked, answers settled
    std::size_t finalAnswers_ = 0;  // answers kept: a round that keeps more has made progress
    std::size_t rounds_ = 0;
    static constexpr std::size_t maxRounds = 8;
    bool uncertain_ = false;  // the answer being made is not final
    std::size_t steps_ = 0;   // instructions looked at for one answer
    static constexpr std::size_t stepLimit = 4096;
    // By the offset of a jump or call through a register or to a segment:
    // the targets the walk found for it.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> registerTargets_;
    // The addresses one look into a routine has met: at most `budget`, in a
    // table twice that size, emptied by a new stamp.
    class SeenAddresses {
    public:
        void clear() {
            ++stamp_;
            size_ = 0;
        }
        std::size_t size() const { return size_; }
        // False when `address` is there already.
        bool insert(std::uint32_t address) {
            for (std::size_t k = (address * 2654435761u) >> 23;; k = (k + 1) & (slots - 1)) {
                if (stamps_[k] != stamp_) {
                    stamps_[k] = stamp_;
                    addresses_[k] = address;
                    ++size_;
                    return true;
                }
                if (addresses_[k] == address) {
                    return false;
                }
            }
        }

    private:
        static constexpr std::size_t slots = 512;
        std::array<std::uint32_t, slots> addresses_{};
        std::array<std::uint32_t, slots> stamps_{};
        std::uint32_t stamp_ = 0;
        std::size_t size_ = 0;
    };
    struct Exploring {
        std::vector<std::uint32_t> todo;
        SeenAddresses seen;
    };
    std::array<Exploring, 5> exploring_;   // a routine's callees are looked into four deep
    std::vector<std::uint32_t> resolved_;  // offsets of the jumps through a register resolved
};

}  // namespace

bool FlowResult::resolvedJump(std::uint32_t address) const {
    const std::uint32_t offset = address - base_;
    return std::binary_search(resolved_.begin(), resolved_.end(), offset);
}

// Ranges are inclusive word indices from the base and do not join across regions. If a region
// starting at word 100 has only its words 2 to 4 uncovered, it yields {102, 104}.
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
    result.base_ = base;
    result.resolved_ = walker.takeResolved();
    std::sort(result.resolved_.begin(), result.resolved_.end());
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
