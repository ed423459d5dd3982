/*
 * Builds the index of lines, targets and comments that the printers read. The constructor splits
 * the range into code and data spans, then marks line starts and gathers references, then places
 * targets and last comments. That order is needed: the placing steps ask the bitmap of line
 * starts, and targets are grouped from the sorted references. Placed names and comments point into
 * the names data, which must outlive this object. StopCursor then steps through the two sorted
 * lists beside a printer.
 */
#include "views/cross_references.h"

#include <algorithm>
#include <atomic>

#include "engine/decode.h"
#include "engine/line_format.h"
#include "engine/parallel_walk.h"

namespace nervakol {
namespace {

// One resolved target of an instruction in the range, packed so that sorting
// the numbers orders them as the listing does: the target's offset from the
// base, then the referring instruction's word index (below 2^31), then
// whether it calls.
using Reference = std::uint64_t;

// Offset 10h called from word 5 packs to 10_0000000Bh: 5 shifted left is 0Ah, plus the call bit. A
// word index of 2^31 or more would spill into the offset.
Reference packReference(std::uint32_t targetOffset, std::uint32_t from, bool call) {
    return std::uint64_t{targetOffset} << 32 | std::uint64_t{from} << 1 | (call ? 1u : 0u);
}
std::uint32_t targetOffsetOf(Reference r) { return static_cast<std::uint32_t>(r >> 32); }
// The cast drops the target's half before the shift drops the call bit.
std::uint32_t referrerOf(Reference r) { return static_cast<std::uint32_t>(r) >> 1; }
bool callsOf(Reference r) { return (r & 1u) != 0; }

// The references arrive in the order of their referrers; a stable radix sort
// on the target's offset (two passes of 16 bits) keeps that order within a
// target and costs a fraction of a comparison sort.
void sortByTarget(std::vector<Reference>& references) {
    std::vector<Reference> other(references.size());
    // The low half of the offset is sorted first and the high half second; the second pass keeps
    // the first one's order among equal high halves.
    for (unsigned shift = 32; shift < 64; shift += 16) {
        std::vector<std::size_t> counts(65537, 0);
        for (Reference r : references) {
            // Counting one slot higher makes the running sum at a digit the place of its first
            // element. For digits 2, 0, 2 the sums put digit 0 at place 0 and digit 2 at place 1.
            ++counts[((r >> shift) & 0xFFFFu) + 1];
        }
        for (std::size_t i = 1; i < counts.size(); ++i) {
            counts[i] += counts[i - 1];
        }
        for (Reference r : references) {
            other[counts[(r >> shift) & 0xFFFFu]++] = r;
        }
        references.swap(other);
    }
}

}  // namespace

CrossReferences::CrossReferences(const ImageView& image, const ListingRange& range, const AnnotatedOptions& options,
                                 const ParallelOptions& parallel)
    : image_(image),
      base_(range.baseAddress),
      start_(range.startWord),
      end_(std::min(range.endWord, image.wordCount())),
      options_(options),
      names_(options.names) {
    // An empty range leaves every list empty, and isStart then rejects any index before it touches
    // the bitmap.
    if (start_ >= end_) {
        return;
    }
    makeSpans();
    collect(parallel);
    placeTargets();
    placeComments();
    // The targets without a line come in the order of their offsets from the
    // base: where the addresses wrap past 2^32, the lower ones go first.
    const auto wrapped =
        std::stable_partition(unplaced_.begin(), unplaced_.end(), [&](const Target& u) { return u.address >= base_; });
    // With base 1000h, offsets 2000h and FFFFF800h are addresses 3000h and 800h. The partition
    // puts those below the base last, and the rotation brings them to the front.
    std::rotate(unplaced_.begin(), wrapped, unplaced_.end());
}

const RegisterNames& CrossReferences::registerNames() const {
    return names_ != nullptr ? names_->registerNames : sfrNames;
}

std::uint32_t CrossReferences::referrerAddress(std::size_t k) const { return base_ + 2 * referrerOf(references_[k]); }

std::string CrossReferences::labelName(const Target& label) const {
    StringSink text;
    printLabelName(label, text);
    return text.text();
}

// A name from the names file wins. Otherwise one calling referrer is enough for the sub_ form,
// even if others only jump there.
void CrossReferences::printLabelName(const Target& label, OutputSink& out) const {
    if (label.name != nullptr) {
        out.write(*label.name);
    } else if (label.call) {
        formatTo<"sub_%07X">(out, label.address);
    } else {
        formatTo<"loc_%07X">(out, label.address);
    }
}

std::string CrossReferences::addressOrName(std::uint32_t address) const {
    StringSink text;
    printAddressOrName(address, text);
    return text.text();
}

void CrossReferences::printAddressOrName(std::uint32_t address, OutputSink& out) const {
    const std::string* name = names_ != nullptr ? names_->labelAt(address) : nullptr;
    if (name != nullptr) {
        out.write(*name);
    } else {
        formatTo<"%07Xh">(out, address);
    }
}

// Call this after at(index) or a seek past it. Only the entry under each cursor is examined, so
// one still waiting at or before the index would hide a later stop.
std::uint32_t StopCursor::nextAfter(std::uint32_t index, std::uint32_t end) const {
    std::uint32_t next = end;
    const auto& comments = references_.comments();
    if (nextComment_ < comments.size() && comments[nextComment_].index > index) {
        next = std::min(next, comments[nextComment_].index);
    }
    const auto& labels = references_.labels();
    if (nextLabel_ < labels.size() && labels[nextLabel_].index > index) {
        next = std::min(next, labels[nextLabel_].index);
    }
    return next;
}

// Works backwards as well as forwards, since both positions are searched afresh in the sorted
// lists.
void StopCursor::seek(std::uint32_t index) {
    const auto& comments = references_.comments();
    nextComment_ = static_cast<std::size_t>(
        std::lower_bound(comments.begin(), comments.end(), index,
                         [](const Comment& comment, std::uint32_t i) { return comment.index < i; }) -
        comments.begin());
    const auto& labels = references_.labels();
    nextLabel_ = static_cast<std::size_t>(
        std::lower_bound(labels.begin(), labels.end(), index,
                         [](const Target& label, std::uint32_t i) { return label.index < i; }) -
        labels.begin());
}

std::uint32_t CrossReferences::nextLineStart(std::uint32_t from, std::uint32_t to) const {
    for (std::uint32_t index = from; index < to; ++index) {
        if (isStart(index)) {
            return index;
        }
    }
    return to;
}

// The data words of the names file as merged word intervals [first, last].
void CrossReferences::makeSpans() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> data;
    if (names_ != nullptr) {
        for (const DataWords& words : names_->data) {
            std::uint32_t first = words.first - base_;
            const std::uint32_t last = words.last - base_;
            // Offsets are unsigned, so an address below the base wraps to a huge one. With base
            // 1000h, data from 0F00h to 1003h gives FFFFFF00h and 3, and is cut to words 0 and 1.
            if (first > last) {  // starts below the base
                first = 0;
            }
            data.emplace_back(first >> 1, last >> 1);
        }
    }
    std::sort(data.begin(), data.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
    for (const auto& interval : data) {
        // Adjacent intervals merge as well as overlapping ones: 0 to 3 and 4 to 6 become 0 to 6.
        // The spans built below can then assume gaps between intervals.
        if (!merged.empty() && interval.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, interval.second);
        } else {
            merged.push_back(interval);
        }
    }
    std::uint32_t cursor = start_;
    for (const auto& [first, last] : merged) {
        if (last < cursor) {
            continue;
        }
        if (first >= end_) {
            // Data past the range still bounds the code before it.
            spans_.push_back({cursor, end_, false, std::min(first, image_.wordCount())});
            // Keeps the code after the loop from adding the same tail a second time.
            cursor = end_;
            break;
        }
        // The limit is the first data word, so that an instruction just before the data does not
        // take its operand from it.
        if (first > cursor) {
            spans_.push_back({cursor, first, false, first});
        }
        const std::uint32_t dataEnd = last + 1 < end_ ? last + 1 : end_;
        spans_.push_back({std::max(first, cursor), dataEnd, true, dataEnd});
        cursor = dataEnd;
        if (cursor >= end_) {
            break;
        }
    }
    // The last code span may read up to the end of the image, so an instruction that begins inside
    // the range can have operand words beyond it.
    if (cursor < end_) {
        spans_.push_back({cursor, end_, false, image_.wordCount()});
    }
    // One bit per word of the range, rounded up: 65 words take two elements. It must be sized
    // before collect sets bits.
    lineStarts_.assign((std::size_t{end_ - start_} + 63) / 64, 0);
}

void CrossReferences::markStart(std::uint32_t index) {
    if (index >= start_ && index < end_) {
        const std::size_t bit = index - start_;
        lineStarts_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

bool CrossReferences::isStart(std::uint32_t index) const {
    if (index < start_ || index >= end_) {
        return false;
    }
    const std::size_t bit = index - start_;
    return ((lineStarts_[bit / 64] >> (bit % 64)) & 1u) != 0;
}

// First pass: where every line starts, and every resolved target. A long
// range is walked in pieces on several threads; each piece keeps its own
// references, joined in order afterwards, so the result is the same.
void CrossReferences::collect(const ParallelOptions& parallel) {
    struct Piece {
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t limit;
    };
    std::vector<Piece> pieces;
    for (const Span& span : spans_) {
        // Each data word is a line of its own. These bits are set before the pieces are walked, so
        // a plain write is enough.
        if (span.data) {
            for (std::uint32_t i = span.begin; i < span.end; ++i) {
                markStart(i);
            }
            continue;
        }
        const std::vector<std::uint32_t> starts = pieceStarts(image_, span.begin, span.end, pieceWords(parallel));
        for (std::size_t k = 0; k < starts.size(); ++k) {
            // A piece ends where the next begins but keeps the limit of its whole span, so an
            // instruction at the cut can still read its remaining words.
            pieces.push_back({starts[k], k + 1 < starts.size() ? starts[k + 1] : span.end, span.limit});
        }
    }
    const unsigned threads = chooseThreads(end_ - start_, parallel);
    std::vector<std::vector<Reference>> found(pieces.size());
    forEachPiece(pieces.size(), threads, [&](std::size_t k) {
        const Piece& piece = pieces[k];
        // With one thread the references go straight to the final list and the joining step is
        // skipped.
        std::vector<Reference>& references = threads <= 1 ? references_ : found[k];
        // Two pieces may share the word that holds the bits of their edges:
        // those two words take their bits atomically.
        const std::size_t firstShared = (piece.begin - start_) / 64;
        // A piece covering bits 100 to 199 touches elements 1 to 3. Element 2 is wholly its own,
        // while 1 and 3 may also hold a neighbour's bits.
        const std::size_t lastShared = (piece.end - 1 - start_) / 64;
        forEachTransfer(
            image_, base_, piece.limit, piece.begin, piece.end,
            [&](std::uint32_t index) {
                const std::size_t bit = index - start_;
                const std::size_t word = bit / 64;
                const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
                if (threads > 1 && (word == firstShared || word == lastShared)) {
                    // A plain read and write here could lose a bit set by another thread. Relaxed
                    // order is enough, as the bits do not depend on one another.
                    std::atomic_ref<std::uint64_t>(lineStarts_[word]).fetch_or(mask, std::memory_order_relaxed);
                } else {
                    lineStarts_[word] |= mask;
                }
            },
            [&](std::uint32_t index, const InstructionFacts& facts) {
                if (facts.hasTarget) {
                    references.push_back(
                        packReference(facts.target - base_, index, facts.kind == InstructionKind::Call));
                }
            });
    });
    if (threads > 1) {
        std::size_t total = 0;
        for (const auto& part : found) {
            total += part.size();
        }
        references_.reserve(total);
        // Joining in piece order restores ascending referrers, which the stable sort below then
        // keeps within each target.
        for (const auto& part : found) {
            references_.insert(references_.end(), part.begin(), part.end());
        }
    }
    sortByTarget(references_);
}

// Meant for offsets already found to have no line start, which is why the last case needs no test
// of its own.
std::string_view CrossReferences::whyUnplaced(std::uint32_t offset) const {
    if ((offset & 1u) != 0) {
        return "at an odd address";
    }
    const std::uint32_t index = offset >> 1;
    if (index >= image_.wordCount()) {
        // Offsets in the upper half count as negative: with base 1000h, target 0F00h has offset
        // FFFFFF00h and lies before the image.
        return offset >= 0x80000000u ? "before the start of the image" : "past the end of the image";
    }
    if (index < start_ || index >= end_) {
        return "outside the listed range";
    }
    return "inside an instruction";
}

// Every target gets a label line where a line starts there, or a place in
// the list after the listing; names from the names file join them.
void CrossReferences::placeTargets() {
    for (std::size_t i = 0; i < references_.size();) {
        std::size_t j = i;
        bool call = false;
        const std::uint32_t offset = targetOffsetOf(references_[i]);
        // Takes all references to one target as a slice. Offsets 10h, 10h and 24h give a slice at
        // 0 of length 2 and one at 2 of length 1.
        while (j < references_.size() && targetOffsetOf(references_[j]) == offset) {
            call = call || callsOf(references_[j]);
            ++j;
        }
        const std::uint32_t address = base_ + offset;
        const std::string* name = names_ != nullptr ? names_->labelAt(address) : nullptr;
        if ((offset & 1u) == 0 && isStart(offset >> 1)) {
            // Without the labels option, only targets that have a name get a line.
            if (options_.labels || name != nullptr) {
                labels_.push_back({offset >> 1, address, call, name, i, j - i, {}});
            }
        } else if (options_.labels) {
            unplaced_.push_back({offset >> 1, address, call, name, i, j - i, whyUnplaced(offset)});
        }
        i = j;
    }
    if (names_ == nullptr) {
        return;
    }
    // Named addresses that no instruction of the range refers to.
    const std::size_t referenced = labels_.size();
    for (const auto& [address, name] : names_->labels) {
        const std::uint32_t offset = address - base_;
        const std::uint32_t index = offset >> 1;
        if (index < start_ || index >= end_) {
            continue;
        }
        // A zero referrer without the call bit is the smallest number for this offset, so the
        // search lands on its first reference if there is one.
        const auto first = std::lower_bound(references_.begin(), references_.end(), packReference(offset, 0, false));
        const bool known = first != references_.end() && targetOffsetOf(*first) == offset;
        // The loop above has already dealt with this target and its name; adding it again would
        // repeat the label.
        if (known) {
            continue;
        }
        if ((offset & 1u) == 0 && isStart(index)) {
            labels_.push_back({index, address, false, &name, 0, 0, {}});
        } else {
            unplaced_.push_back({index, address, false, &name, 0, 0, whyUnplaced(offset)});
        }
    }
    // Labels from references are already in line order, so sorting is needed only when names were
    // added.
    if (labels_.size() != referenced) {
        std::sort(labels_.begin(), labels_.end(), [](const Target& a, const Target& b) { return a.index < b.index; });
    }
}

// Comments go before the line that holds their address.
void CrossReferences::placeComments() {
    if (names_ == nullptr) {
        return;
    }
    for (const auto& [address, text] : names_->comments) {
        std::uint32_t index = (address - base_) >> 1;
        if (index < start_ || index >= end_) {
            continue;
        }
        // A word that starts no line is taken as the second word of an instruction, so the comment
        // moves one word back: from word 7 to a line at word 6.
        if (!isStart(index)) {
            --index;
        }
        comments_.push_back({index, &text});
    }
    // Stability keeps several comments on one line in the order the names data gives them.
    std::stable_sort(comments_.begin(), comments_.end(),
                     [](const Comment& a, const Comment& b) { return a.index < b.index; });
}

}  // namespace nervakol
