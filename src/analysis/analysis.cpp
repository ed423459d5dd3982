#include "analysis/analysis.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <iterator>

#include "analysis/data_words.h"
#include "common/address_text.h"
#include "engine/decode.h"
#include "engine/line_format.h"
#include "engine/line_templates.h"
#include "engine/parallel_walk.h"

namespace nervakol {
namespace {

// One resolved target of an instruction in the range, packed so that sorting
// the numbers orders them as the listing does: the target's offset from the
// base, then the referring instruction's word index (below 2^31), then
// whether it calls.
using Reference = std::uint64_t;

Reference packReference(std::uint32_t targetOffset, std::uint32_t from, bool call) {
    return std::uint64_t{targetOffset} << 32 | std::uint64_t{from} << 1 | (call ? 1u : 0u);
}
std::uint32_t targetOffsetOf(Reference r) { return static_cast<std::uint32_t>(r >> 32); }
bool callsOf(Reference r) { return (r & 1u) != 0; }

// Sorts references that arrive in the order of their referrers by target,
// where the targets differ in their low `bits` bits only: a stable radix sort
// on those bits (digits of 8 bits, 16 for a long run) keeps the referrers'
// order within a target, and costs a fraction of a comparison sort.
void sortByTarget(Reference* first, std::size_t count, unsigned bits) {
    if (count < 32) {
        std::sort(first, first + count);  // the numbers are unique: the same order
        return;
    }
    const unsigned digit = count > (1u << 16) ? 16 : 8;
    const std::uint64_t mask = (std::uint64_t{1} << digit) - 1;
    std::vector<Reference> other(count);
    std::vector<std::size_t> counts((std::size_t{1} << digit) + 1);
    Reference* from = first;
    Reference* to = other.data();
    for (unsigned low = 0; low < bits; low += digit) {
        const unsigned shift = 32 + low;
        std::fill(counts.begin(), counts.end(), 0);
        for (std::size_t k = 0; k < count; ++k) {
            ++counts[((from[k] >> shift) & mask) + 1];
        }
        for (std::size_t i = 1; i < counts.size(); ++i) {
            counts[i] += counts[i - 1];
        }
        for (std::size_t k = 0; k < count; ++k) {
            to[counts[(from[k] >> shift) & mask]++] = from[k];
        }
        std::swap(from, to);
    }
    if (from != first) {
        std::copy(from, from + count, first);
    }
}

// A piece's references: in its slice of one block shared by all pieces
// (one allocation, however many pieces), then any beyond its room.
struct PieceFindings {
    Reference* slice = nullptr;
    std::size_t room = 0;
    std::size_t inSlice = 0;
    std::vector<Reference> beyond;
    std::vector<CallSite> calls;

    void add(Reference r) {
        if (inSlice < room) {
            slice[inSlice++] = r;
        } else {
            beyond.push_back(r);
        }
    }
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (std::size_t k = 0; k < inSlice; ++k) {
            visit(slice[k]);
        }
        for (const Reference r : beyond) {
            visit(r);
        }
    }
};

// References are sorted in buckets of target offsets, each bucket on a thread
// of its own: the buckets of the image's words, then those of the rest of the
// 32-bit offsets (targets before the image's base or past its end), so that
// a bucket's number grows with the offsets it holds.
class TargetBuckets {
public:
    static constexpr std::uint32_t imageBuckets = 1024;
    static constexpr std::uint32_t outerShift = 24;
    static constexpr std::uint32_t count = imageBuckets + (1u << (32 - outerShift));

    explicit TargetBuckets(std::uint32_t wordCount) {
        const std::uint64_t bytes = 2 * std::uint64_t{wordCount};
        while ((bytes >> shift_) >= imageBuckets) {
            ++shift_;
        }
        imageEnd_ = std::uint64_t{imageBuckets} << shift_;
    }

    std::uint32_t of(std::uint32_t offset) const {
        return offset < imageEnd_ ? offset >> shift_ : imageBuckets + (offset >> outerShift);
    }
    // How many low bits of their offsets the targets of bucket b differ in.
    unsigned bitsOf(std::uint32_t b) const { return b < imageBuckets ? shift_ : outerShift; }

private:
    unsigned shift_ = 0;
    std::uint64_t imageEnd_ = 0;
};

}  // namespace

namespace {

// A names file's register names, or the built-in table itself when they are
// the same: the line templates serve the built-in table only.
const RegisterNames& namesToList(const Annotations* names) {
    if (names == nullptr) {
        return sfrNames;
    }
    for (std::size_t i = 0; i < sfrNames.size(); ++i) {
        if (names->registerNames[i].view() != sfrNames[i].view()) {
            return names->registerNames;
        }
    }
    return sfrNames;
}

}  // namespace

Analysis::Analysis(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
                   const ParallelOptions& parallel)
    : program_(program),
      base_(range.baseAddress),
      start_(range.startWord),
      end_(std::min(range.endWord, program.wordCount)),
      rangeEnd_(range.endWord),
      options_(options),
      registerNames_(namesToList(options.names)) {
    if (start_ >= end_) {
        return;
    }
    makeSpans();
    // The passes run their rounds on threads started once.
    std::uint32_t words = 0;
    for (const Span& span : spans_) {
        words += span.data ? 0 : span.end - span.begin;
    }
    threads_ = chooseThreads(words, parallel);
    PieceRounds rounds(threads_);
    collect(parallel, words, rounds);
    placeTargets(rounds);
    placeComments();
    if (options_.labels && (options_.symbolic || options_.labelLookups)) {
        indexLabels();
    }
    // The targets without a line come in the order of their offsets from the
    // base: where the addresses wrap past 2^32, the lower ones go first.
    const auto wrapped =
        std::stable_partition(unplaced_.begin(), unplaced_.end(), [&](const Target& u) { return u.address >= base_; });
    std::rotate(unplaced_.begin(), wrapped, unplaced_.end());
}

const RegisterNames& Analysis::registerNames() const { return registerNames_; }

WalkBounds Analysis::bounds(const Span& span) const {
    const RegionWords& region = regionOf(span);
    WalkBounds bounds = region.bounds(base_, span.limit - region.firstWord, registerNames());
    // The views list the range in runs: the path is the whole range's.
    bounds.path = linePathFor(end_ - start_);
    return bounds;
}

// "sub_" and "%07X" written straight into the room (the digits' store
// writes eight bytes).
void Analysis::printLabelName(const Target& label, OutputSink& out) const {
    if (const std::string* name = nameOf(label)) {
        out.write(*name);
        return;
    }
    char* p = out.reserve(16);
    std::memcpy(p, label.call ? "sub_" : "loc_", 4);
    out.commit(putHexField(p + 4, label.address, width7(label.address)));
}

void Analysis::printAddressOrName(std::uint32_t address, OutputSink& out) const {
    const std::string* name = options_.names != nullptr ? options_.names->labelAt(address) : nullptr;
    if (name != nullptr) {
        out.write(*name);
        return;
    }
    char* p = putHexField(out.reserve(16), address, width7(address));
    *p++ = 'h';
    out.commit(p);
}

std::uint32_t StopCursor::nextAfter(std::uint32_t index, std::uint32_t end) const {
    std::uint32_t next = end;
    const auto& comments = analysis_.comments();
    if (nextComment_ < comments.size() && comments[nextComment_].index > index) {
        next = std::min(next, comments[nextComment_].index);
    }
    const auto& labels = analysis_.labels();
    if (nextLabel_ < labels.size() && analysis_.indexOf(labels[nextLabel_]) > index) {
        next = std::min(next, analysis_.indexOf(labels[nextLabel_]));
    }
    return next;
}

void StopCursor::seek(std::uint32_t index) {
    const auto& comments = analysis_.comments();
    nextComment_ = static_cast<std::size_t>(
        std::lower_bound(comments.begin(), comments.end(), index,
                         [](const Comment& comment, std::uint32_t i) { return comment.index < i; }) -
        comments.begin());
    const auto& labels = analysis_.labels();
    nextLabel_ = static_cast<std::size_t>(
        std::lower_bound(labels.begin(), labels.end(), index,
                         [&](const Target& label, std::uint32_t i) { return analysis_.indexOf(label) < i; }) -
        labels.begin());
}

const Span* Analysis::spanOf(std::uint32_t index) const {
    const auto after = std::upper_bound(spans_.begin(), spans_.end(), index,
                                        [](std::uint32_t i, const Span& span) { return i < span.begin; });
    if (after == spans_.begin()) {
        return nullptr;
    }
    const Span& span = *(after - 1);
    return index < span.end ? &span : nullptr;
}

std::string Analysis::symbolFor(std::uint32_t target) const {
    std::string name;
    appendSymbol(target, name);
    return name;
}

// The label line at or before word `index`: by the rank of the label bits
// where they were made, else by a search.
const Target* Analysis::labelAtOrBefore(std::uint32_t index) const {
    if (!labelRanks_.empty() && index >= start_ && index < end_) {
        const std::uint32_t bit = index - start_;
        const std::uint64_t below = labelBits_[bit >> 6] & (~std::uint64_t{0} >> (63 - (bit & 63)));
        const std::uint32_t rank = labelRanks_[bit >> 6] + static_cast<std::uint32_t>(std::popcount(below));
        return rank == 0 ? nullptr : &labels_[rank - 1];
    }
    const auto after = std::upper_bound(labels_.begin(), labels_.end(), index,
                                        [&](std::uint32_t i, const Target& label) { return i < indexOf(label); });
    return after == labels_.begin() ? nullptr : &*std::prev(after);
}

// A bit for each listed word that has a label line, with the count of those
// before each 64 words: a target's label is found in constant time, as
// --symbolic looks one up for nearly every line with a target. Made where
// the bits stay small beside the image (a range of far-apart regions
// searches instead).
void Analysis::indexLabels() {
    constexpr std::uint32_t largest = 1u << 26;  // words: 8 MiB of bits, 4 MiB of counts
    const std::uint32_t words = end_ - start_;
    if (labels_.empty() || words > largest) {
        return;
    }
    labelBits_.assign((words + 63) / 64, 0);
    for (const Target& label : labels_) {
        const std::uint32_t bit = indexOf(label) - start_;
        labelBits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
    labelRanks_.resize(labelBits_.size());
    std::uint32_t count = 0;
    for (std::size_t k = 0; k < labelBits_.size(); ++k) {
        labelRanks_[k] = count;
        count += static_cast<std::uint32_t>(std::popcount(labelBits_[k]));
    }
    if (count != labels_.size()) {  // one label a line, in line order, or no index
        labelBits_ = {};
        labelRanks_ = {};
    }
}

bool Analysis::appendSymbol(std::uint32_t target, std::string& out) const {
    const std::uint32_t offset = target - base_;
    const RegionWords* region = program_.regionOf(offset >> 1);
    if (region == nullptr) {
        return false;
    }
    // The nearest name at or before the target, in the target's region.
    const std::uint32_t regionStart = 2 * region->firstWord;
    const std::string* given = nullptr;
    std::uint32_t at = 0;  // its offset from the base
    if (options_.names != nullptr && !options_.names->labels.empty()) {
        const auto& named = options_.names->labels;
        // Names are kept by address; a region whose addresses wrap past 2^32
        // is searched in its two parts.
        const auto after = named.upper_bound(target);
        const auto* candidate = after == named.begin() ? nullptr : &*std::prev(after);
        if (candidate == nullptr && base_ + regionStart > target) {
            candidate = &*std::prev(named.end());  // the part before the wrap
        }
        if (candidate != nullptr) {
            const std::uint32_t candidateOffset = candidate->first - base_;
            if (candidateOffset <= offset && candidateOffset >= regionStart) {
                given = &candidate->second;
                at = candidateOffset;
            }
        }
    }
    const Target* label = nullptr;
    if (options_.labels) {
        if (const Target* before = labelAtOrBefore(offset >> 1)) {
            const std::uint32_t labelOffset = 2 * indexOf(*before);
            if (labelOffset >= regionStart && (given == nullptr || labelOffset > at)) {
                label = before;
                at = labelOffset;
            }
        }
    }
    if (label != nullptr) {
        if (const std::string* name = nameOf(*label)) {
            out.append(*name);
        } else {
            // "sub_0008042", as printLabelName writes it.
            char text[16];
            std::memcpy(text, label->call ? "sub_" : "loc_", 4);
            const char* end = putHexField(text + 4, label->address, width7(label->address));
            out.append(text, static_cast<std::size_t>(end - text));
        }
    } else if (given != nullptr) {
        out.append(*given);
    } else {
        return false;
    }
    if (at != offset) {
        // "+Nh", N in as few hex digits as it needs.
        char text[12];
        char* p = text + sizeof text;
        *--p = 'h';
        for (std::uint32_t n = offset - at; n != 0; n >>= 4) {
            *--p = "0123456789ABCDEF"[n & 0xFu];
        }
        *--p = '+';
        out.append(p, text + sizeof text);
    }
    return true;
}

std::size_t Analysis::lineCount() const {
    std::size_t lines = 0;
    for (const std::uint64_t word : lineStarts_) {
        lines += static_cast<std::size_t>(std::popcount(word));
    }
    for (const Span& span : spans_) {
        lines += span.data ? span.end - span.begin : 0;
    }
    return lines;
}

bool Analysis::isLineStart(std::uint32_t index) const {
    const Span* span = nullptr;
    return isLineStart(index, span);
}

bool Analysis::isLineStart(std::uint32_t index, const Span*& span) const {
    if (span == nullptr || index < span->begin || index >= span->end) {
        span = spanOf(index);
        if (span == nullptr) {
            return false;
        }
    }
    if (span->data) {
        return true;
    }
    const std::size_t bit = span->firstBit + (index - span->begin);
    return ((lineStarts_[bit / 64] >> (bit % 64)) & 1u) != 0;
}

bool Analysis::hasLineAt(std::uint32_t address) const {
    const std::uint32_t offset = address - base_;
    return (offset & 1u) == 0 && isLineStart(offset >> 1);
}

std::uint32_t Analysis::nextLineStart(const Span& span, std::uint32_t from, std::uint32_t to) const {
    if (span.data) {
        return from < to ? from : to;
    }
    for (std::uint32_t index = from; index < to; ++index) {
        const std::size_t bit = span.firstBit + (index - span.begin);
        if (((lineStarts_[bit / 64] >> (bit % 64)) & 1u) != 0) {
            return index;
        }
    }
    return to;
}

// The listed words of every region, cut where the names file's data words
// begin and end. Data outside the range still bounds the code before it.
void Analysis::makeSpans() {
    DataWordSet data(options_.names, base_);
    if (options_.flow != nullptr) {
        // Words the control flow did not reach are data.
        data.add(options_.flow->dataWords());
    }
    const std::vector<DataWordSet::Interval>& merged = data.intervals();
    std::size_t nextData = 0;
    std::size_t bits = 0;
    const auto addCode = [&](std::uint32_t begin, std::uint32_t end, std::uint32_t limit, std::uint32_t region) {
        spans_.push_back({begin, end, false, limit, region, bits});
        bits += end - begin;
    };
    for (std::uint32_t r = 0; r < program_.regions.size(); ++r) {
        const RegionWords& region = program_.regions[r];
        const std::uint32_t lo = std::max(start_, region.firstWord);
        const std::uint32_t hi = std::min(end_, region.endWord());
        if (lo >= hi) {
            continue;
        }
        while (nextData < merged.size() && merged[nextData].second < lo) {
            ++nextData;
        }
        std::uint32_t cursor = lo;
        for (std::size_t k = nextData; cursor < hi; ++k) {
            if (k == merged.size()) {
                addCode(cursor, hi, region.endWord(), r);
                break;
            }
            const auto [first, last] = merged[k];
            if (first >= hi) {
                addCode(cursor, hi, std::min(first, region.endWord()), r);
                break;
            }
            if (first > cursor) {
                addCode(cursor, first, first, r);
            }
            const std::uint32_t dataEnd = std::min(last + 1, hi);
            spans_.push_back({std::max(first, cursor), dataEnd, true, dataEnd, r, 0});
            cursor = dataEnd;
        }
    }
    lineStarts_.assign((bits + 63) / 64, 0);
}

// Where every line starts, every resolved target and every call. A long
// stretch of code is walked in pieces on several threads; each piece keeps
// its own findings, joined in order afterwards, so the result is the same.
void Analysis::collect(const ParallelOptions& parallel, std::uint32_t words, PieceRounds& rounds) {
    struct Piece {
        const Span* span;
        std::uint32_t begin;  // local to the span's region
        std::uint32_t end;
    };
    const unsigned threads = threads_;
    // Pieces of about an eighth of a thread's share: each keeps its findings
    // in a few large blocks rather than many small ones.
    const std::uint32_t size = std::max(pieceWords(parallel), words / (threads * 8));
    std::vector<Piece> pieces;
    for (const Span& span : spans_) {
        if (span.data) {
            continue;
        }
        const RegionWords& region = regionOf(span);
        const std::uint32_t begin = span.begin - region.firstWord;
        const std::uint32_t end = span.end - region.firstWord;
        const std::vector<std::uint32_t> starts = pieceStarts(region.image, begin, end, size);
        for (std::size_t k = 0; k < starts.size(); ++k) {
            pieces.push_back({&span, starts[k], k + 1 < starts.size() ? starts[k + 1] : end});
        }
    }
    std::vector<PieceFindings> found(pieces.size());
    // Only labels and names place targets; the other views need only the
    // line starts (and the calls).
    const bool keepsReferences = options_.labels || options_.names != nullptr;
    // About one word in six is a branch or a call: room for one in four, in
    // pages that stay untouched where there are fewer.
    LargeArray<Reference> block;
    if (keepsReferences) {
        std::size_t room = 0;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            found[k].room = (pieces[k].end - pieces[k].begin) / 4 + 16;
            room += found[k].room;
        }
        block = LargeArray<Reference>(room);
        for (std::size_t k = 0, at = 0; k < pieces.size(); at += found[k++].room) {
            found[k].slice = block.get() + at;
        }
    }
    rounds.run(pieces.size(), [&](std::size_t k) {
        const Piece& piece = pieces[k];
        const Span& span = *piece.span;
        const RegionWords& region = regionOf(span);
        PieceFindings& mine = found[k];
        const std::size_t bitOfLocal0 = span.firstBit - (span.begin - region.firstWord);
        // Two pieces may share the word that holds the bits of their edges:
        // those two words take their bits atomically.
        const std::size_t firstShared = (bitOfLocal0 + piece.begin) / 64;
        const std::size_t lastShared = (bitOfLocal0 + piece.end - 1) / 64;
        const WalkBounds bounds = region.bounds(base_, span.limit - region.firstWord, sfrNames);
        // The bits of one word of the bitmap gather in `held` and are stored
        // when the walk leaves it.
        std::size_t heldWord = (bitOfLocal0 + piece.begin) / 64;
        std::uint64_t held = 0;
        const auto store = [&] {
            if (threads > 1 && (heldWord == firstShared || heldWord == lastShared)) {
                std::atomic_ref<std::uint64_t>(lineStarts_[heldWord]).fetch_or(held, std::memory_order_relaxed);
            } else {
                lineStarts_[heldWord] |= held;
            }
        };
        const auto lineStart = [&](std::uint32_t local) {
            const std::size_t bit = bitOfLocal0 + local;
            if (bit / 64 != heldWord) {
                store();
                heldWord = bit / 64;
                held = 0;
            }
            held |= std::uint64_t{1} << (bit % 64);
        };
        if (!keepsReferences && !options_.calls) {
            // Only where lines start (JSON and HTML without labels).
            forEachLineStart(region.image, bounds, piece.begin, piece.end, lineStart);
            store();
            return;
        }
        const auto transfer = [&](std::uint32_t local, const InstructionFacts& facts) {
            const std::uint32_t index = region.firstWord + local;
            const bool call = facts.kind == InstructionKind::Call;
            if (facts.hasTarget && keepsReferences) {
                mine.add(packReference(facts.target - base_, index, call));
            }
            if (call && options_.calls) {
                mine.calls.push_back({base_ + 2 * index, facts.hasTarget, facts.target});
            }
        };
        std::uint32_t local = piece.begin;
        if (!options_.calls) {
            // The references straight from the facts table, with no call and
            // no branch on whether a line has a target (random code mixes
            // them), up to the last readable word; the walk takes the rest.
            const std::uint8_t* const bytes = region.image.bytes;
            const CodeView code{bytes, bounds.baseAddress, bounds.targetShift};
            const std::uint32_t targetBase = bounds.baseAddress + bounds.targetShift;
            const std::uint32_t whole = std::min(piece.end, bounds.limit > 0 ? bounds.limit - 1 : 0);
            // Kept in registers across lines, and in `mine` around a call.
            const std::uint32_t firstWord = region.firstWord;
            const std::uint32_t base = base_;
            Reference* const slice = mine.slice;
            const std::size_t room = mine.room;
            std::size_t inSlice = mine.inSlice;
            while (local < whole) {
                std::uint32_t words;
                std::memcpy(&words, bytes + std::size_t{local} * 2, 4);
                const std::uint8_t* const entry = lineFactsTable + std::size_t{words & 0xFFFFu} * line_facts::size;
                lineStart(local);
                if ((entry[line_facts::flags] & line_facts::byFormFlag) != 0) [[unlikely]] {
                    const OpcodeEntry& opcode = lookupOpcode(words & 0xFFu);
                    if (opcode.transfers()) {
                        mine.inSlice = inSlice;
                        transfer(local, factsOf(opcode, code, local));
                        inSlice = mine.inSlice;
                    }
                } else {
                    // Written whether the line has a target or not, and
                    // counted when it has, while there is room.
                    const std::uint32_t target = factsEntryTarget(entry, code.address(local), words >> 16, targetBase);
                    const bool call = entry[line_facts::kind] == static_cast<std::uint8_t>(InstructionKind::Call);
                    const bool keep = (entry[line_facts::flags] & line_facts::targetFlag) != 0;
                    const Reference reference = packReference(target - base, firstWord + local, call);
                    if (inSlice < room) [[likely]] {
                        slice[inSlice] = reference;
                        inSlice += keep ? 1 : 0;
                    } else if (keep) {
                        mine.beyond.push_back(reference);
                    }
                }
                local += opcodeWords[words & 0xFFu];
            }
            mine.inSlice = inSlice;
        }
        forEachTransfer(region.image, bounds, local, piece.end, lineStart, transfer);
        store();
    });
    std::size_t totalCalls = 0;
    for (const PieceFindings& part : found) {
        totalCalls += part.calls.size();
    }
    calls_.reserve(totalCalls);
    for (PieceFindings& part : found) {
        calls_.insert(calls_.end(), part.calls.begin(), part.calls.end());
        part.calls = {};
    }

    if (!keepsReferences) {
        return;
    }
    // The references by target: each group of pieces counts its references
    // per bucket, then copies them to their places (a group's references stay
    // in the order of their referrers within a bucket); placeTargets sorts
    // each bucket on its own.
    const TargetBuckets buckets(program_.wordCount);
    const std::size_t groups = std::min<std::size_t>(found.size(), std::size_t{threads} * 4);
    const auto firstPieceOf = [&](std::size_t g) { return g * found.size() / groups; };
    std::vector<std::uint32_t> counts(groups * TargetBuckets::count);
    rounds.run(groups, [&](std::size_t g) {
        std::uint32_t* mine = &counts[g * TargetBuckets::count];
        for (std::size_t k = firstPieceOf(g); k < firstPieceOf(g + 1); ++k) {
            found[k].forEach([&](Reference r) { ++mine[buckets.of(targetOffsetOf(r))]; });
        }
    });
    // Each group's place in each bucket; bucketStarts_ keeps where buckets begin.
    std::vector<std::size_t> places(counts.size());
    bucketStarts_.assign(TargetBuckets::count + 1, 0);
    std::size_t total = 0;
    for (std::uint32_t b = 0; b < TargetBuckets::count; ++b) {
        bucketStarts_[b] = total;
        for (std::size_t g = 0; g < groups; ++g) {
            places[g * TargetBuckets::count + b] = total;
            total += counts[g * TargetBuckets::count + b];
        }
    }
    bucketStarts_[TargetBuckets::count] = total;
    references_ = LargeArray<Reference>(total);
    referenceCount_ = total;
    rounds.run(groups, [&](std::size_t g) {
        std::size_t* mine = &places[g * TargetBuckets::count];
        for (std::size_t k = firstPieceOf(g); k < firstPieceOf(g + 1); ++k) {
            found[k].forEach([&](Reference r) { references_[mine[buckets.of(targetOffsetOf(r))]++] = r; });
            found[k].beyond = {};
        }
    });
    // The placement sorts each bucket before it counts the bucket's targets.
}

std::string_view Target::whyUnplaced() const {
    switch (unplaced) {
        case Unplaced::OddAddress:
            return "at an odd address";
        case Unplaced::BeforeTheImage:
            return "before the start of the image";
        case Unplaced::PastTheImage:
            return "past the end of the image";
        case Unplaced::InAGap:
            return "where the file holds no data";
        case Unplaced::OutsideTheRange:
            return "outside the listed range";
        case Unplaced::InsideAnInstruction:
            return "inside an instruction";
        case Unplaced::HasALine:
            break;
    }
    return {};
}

Unplaced Analysis::whyUnplaced(std::uint32_t offset) const {
    if ((offset & 1u) != 0) {
        return Unplaced::OddAddress;
    }
    const std::uint32_t index = offset >> 1;
    if (index >= program_.wordCount) {
        return offset >= 0x80000000u ? Unplaced::BeforeTheImage : Unplaced::PastTheImage;
    }
    if (program_.regionOf(index) == nullptr) {
        return Unplaced::InAGap;
    }
    if (index < start_ || index >= end_) {
        return Unplaced::OutsideTheRange;
    }
    return Unplaced::InsideAnInstruction;
}

// Every target gets a label line where a line starts there, or a place in
// the list after the listing; names from the names file join them.
void Analysis::placeTargets(PieceRounds& rounds) {
    const Annotations* names = options_.names;
    // Each task places the targets of a run of buckets (a target's
    // references are all in one bucket). A first round sorts the task's
    // buckets and counts its labels and targets without a line, a second
    // writes them straight to their places, so that the lists need not be
    // joined.
    const std::size_t tasks = referenceCount_ == 0 ? 0 : std::min<std::size_t>(TargetBuckets::count, threads_ * 4u);
    std::vector<std::uint32_t> firstBucket(tasks + 1, TargetBuckets::count);
    for (std::size_t t = 0, b = 0; t < tasks; ++t) {
        while (b < TargetBuckets::count && bucketStarts_[b] < referenceCount_ * t / tasks) {
            ++b;
        }
        firstBucket[t] = static_cast<std::uint32_t>(b);
    }
    struct Counts {
        std::size_t labels = 0;
        std::size_t unplaced = 0;
    };
    std::vector<Counts> counts(tasks + 1);
    std::vector<TargetList> anchors(options_.anchors ? tasks : 0);
    // Calls placed(hasLine, target) for each target of task t that gets a
    // label or a place after the listing; target() makes its record, which
    // the counting round does not need.
    const auto forEachTarget = [&](std::size_t t, auto&& placed) {
        const Span* span = nullptr;  // the targets come in order: mostly in the span of the one before
        const std::size_t end = bucketStarts_[firstBucket[t + 1]];
        for (std::size_t i = bucketStarts_[firstBucket[t]]; i < end;) {
            std::size_t j = i;
            bool call = false;
            const std::uint32_t offset = targetOffsetOf(references_[i]);
            while (j < end && targetOffsetOf(references_[j]) == offset) {
                call = call || callsOf(references_[j]);
                ++j;
            }
            const std::uint32_t address = base_ + offset;
            const std::string* name = names != nullptr ? names->labelAt(address) : nullptr;
            const bool hasLine = (offset & 1u) == 0 && isLineStart(offset >> 1, span);
            if (hasLine ? options_.labels || name != nullptr : options_.labels) {
                placed(hasLine, [&] {
                    return Target{address, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j - i), call,
                                  hasLine ? Unplaced::HasALine : whyUnplaced(offset)};
                });
            }
            i = j;
        }
    };
    // The first round sorts each bucket of the task, then counts.
    const TargetBuckets buckets(program_.wordCount);
    rounds.run(tasks, [&](std::size_t t) {
        for (std::uint32_t b = firstBucket[t]; b < firstBucket[t + 1]; ++b) {
            sortByTarget(&references_[bucketStarts_[b]], bucketStarts_[b + 1] - bucketStarts_[b], buckets.bitsOf(b));
        }
        forEachTarget(t, [&](bool hasLine, auto&&) { ++(hasLine ? counts[t].labels : counts[t].unplaced); });
    });
#ifndef NDEBUG
    // The placement relies on this order: by target, then by referrer.
    for (std::size_t k = 1; k < referenceCount_; ++k) {
        assert(references_[k - 1] < references_[k]);
    }
#endif
    Counts total;
    for (Counts& c : counts) {  // each task's first place
        total.labels += std::exchange(c.labels, total.labels);
        total.unplaced += std::exchange(c.unplaced, total.unplaced);
    }
    labels_.resize(total.labels);
    unplaced_.resize(total.unplaced);
    rounds.run(tasks, [&](std::size_t t) {
        Target* label = labels_.data() + counts[t].labels;
        Target* unplaced = unplaced_.data() + counts[t].unplaced;
        const Target* const firstLabel = label;
        forEachTarget(t, [&](bool hasLine, auto&& target) {
            if (hasLine) {
                *label++ = target();
            } else {
                *unplaced = target();
                if (options_.anchors) {
                    addAnchor(indexOf(*unplaced), label == firstLabel ? nullptr : label - 1, anchors[t]);
                }
                ++unplaced;
            }
        });
    });
    for (const TargetList& part : anchors) {
        anchors_.insert(anchors_.end(), part.begin(), part.end());
    }
    if (names == nullptr) {
        mergeAnchors();
        return;
    }
    // Named addresses in the listed words that no instruction refers to.
    const std::size_t referenced = labels_.size();
    for (const auto& [address, name] : names->labels) {
        const std::uint32_t offset = address - base_;
        const std::uint32_t index = offset >> 1;
        if (spanOf(index) == nullptr) {
            continue;
        }
        const Reference* begin = references_.get();
        const Reference* end = begin + referenceCount_;
        const Reference* first = std::lower_bound(begin, end, packReference(offset, 0, false));
        if (first != end && targetOffsetOf(*first) == offset) {
            continue;
        }
        if ((offset & 1u) == 0 && isLineStart(index)) {
            labels_.push_back({address, 0, 0, false, Unplaced::HasALine});
        } else {
            unplaced_.push_back({address, 0, 0, false, whyUnplaced(offset)});
        }
    }
    if (labels_.size() != referenced) {
        std::sort(labels_.begin(), labels_.end(),
                  [&](const Target& a, const Target& b) { return indexOf(a) < indexOf(b); });
    }
    mergeAnchors();
}

// The line that holds word `index`, when it is listed, gets a label of its own.
void Analysis::addAnchor(std::uint32_t index, const Target* lastLabel, TargetList& anchors) const {
    if (spanOf(index) == nullptr) {
        return;
    }
    std::uint32_t line = index;
    while (!isLineStart(line)) {
        --line;  // an instruction is at most two words, and a span starts with a line
    }
    // Targets come in order, so a line's anchor is the last one made, or
    // the line is a target's own.
    if ((!anchors.empty() && indexOf(anchors.back()) == line) ||
        (lastLabel != nullptr && indexOf(*lastLabel) == line)) {
        return;
    }
    const std::uint32_t address = base_ + 2 * line;
    anchors.push_back({address, 0, 0, false, Unplaced::HasALine});
}

// Anchors join the labels, one label per line.
void Analysis::mergeAnchors() {
    if (anchors_.empty()) {
        return;
    }
    // Both are in line order (an anchor is the line of a target, and the
    // targets come in order); a label with referrers goes before an anchor
    // on the same line, and stays.
    assert(std::is_sorted(anchors_.begin(), anchors_.end(),
                          [&](const Target& a, const Target& b) { return indexOf(a) < indexOf(b); }));
    TargetList merged;
    merged.reserve(labels_.size() + anchors_.size());
    std::merge(labels_.begin(), labels_.end(), anchors_.begin(), anchors_.end(), std::back_inserter(merged),
               [&](const Target& a, const Target& b) { return indexOf(a) < indexOf(b); });
    merged.erase(std::unique(merged.begin(), merged.end(),
                             [&](const Target& a, const Target& b) { return indexOf(a) == indexOf(b); }),
                 merged.end());
    labels_ = std::move(merged);
    anchors_ = {};
}

// Comments go before the line that holds their address.
// The names file's comments and, following the code, each entry's
// ("; entry: start of the range") and the walk's remarks ("; jump table:
// ..."): at one address in that order; before the line that holds their
// address.
void Analysis::placeComments() {
    struct Placed {
        std::uint32_t offset;
        const std::string* text;
    };
    std::vector<Placed> placed;
    if (options_.names != nullptr) {
        for (const auto& [address, text] : options_.names->comments) {
            placed.push_back({address - base_, &text});
        }
    }
    if (options_.flow != nullptr) {
        for (const FlowEntry& entry : options_.flow->entries) {
            placed.push_back({entry.address - base_, &entry.comment});
        }
        for (const FlowRemark& remark : options_.flow->remarks) {
            placed.push_back({remark.address - base_, &remark.text});
        }
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.offset < b.offset; });
    for (const Placed& comment : placed) {
        std::uint32_t index = comment.offset >> 1;
        if (spanOf(index) == nullptr) {
            continue;
        }
        if (!isLineStart(index)) {
            --index;
        }
        comments_.push_back({index, comment.text});
    }
    std::stable_sort(comments_.begin(), comments_.end(),
                     [](const Comment& a, const Comment& b) { return a.index < b.index; });
}

}  // namespace nervakol
