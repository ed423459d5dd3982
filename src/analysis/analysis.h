#pragma once

// What the views that help a reader follow control flow know about the
// listed words of a program: where its lines start, which of them are
// targets and who refers to them, what a names file adds, which targets have
// no line of their own, and every call. One pass over the decoded facts of
// every listed region builds it; the text, JSON and HTML printers and the call
// graph read it, and none of them walks the image on its own.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/control_flow.h"
#include "analysis/large_memory.h"
#include "analysis/program_words.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"
#include "names/annotations.h"

namespace nervakol {

struct AnalysisOptions {
    bool labels = false;                 // a label for every target in the range
    const Annotations* names = nullptr;  // from --names, or null
    bool symbolic = false;               // targets print the name at or before them (--symbolic)
    const FlowResult* flow = nullptr;    // --follow: what the control flow reached, or null
    bool calls = false;                  // keep every call (the call graph)
    bool anchors = false;                // with labels: a target inside a line labels that line too
    // With labels: a target's label is looked up for nearly every line
    // (--asm; --symbolic asks for it itself), so the labels are indexed.
    bool labelLookups = false;
};

// Word indices [begin, end) of one region, listed as instructions or as data words.
struct Span {
    std::uint32_t begin;
    std::uint32_t end;
    bool data;
    std::uint32_t limit;       // code: where its words stop being readable
    std::uint32_t region;      // into ProgramWords::regions
    std::size_t firstBit = 0;  // code: its first word's bit in the line-start bitmap
};

// Why a target has no line of its own.
enum class Unplaced : std::uint8_t {
    HasALine,  // placed: the target has a line of its own
    OddAddress,
    BeforeTheImage,
    PastTheImage,
    InAGap,
    OutsideTheRange,
    InsideAnInstruction,
};

// A target with a line of its own, or one listed after the listing. Kept
// small (16 bytes): a random image has a target every few lines. Its word
// index and its name are the analysis's to tell (Analysis::indexOf, nameOf).
// Trivial, so that the lists of them can be sized without being cleared
// first and then filled on several threads.
struct Target {
    std::uint32_t address;         // the target's address
    std::uint32_t firstReference;  // into the references
    std::uint32_t referenceCount;
    bool call;  // some referrer calls it
    Unplaced unplaced;

    // Why it has no line, in words: "inside an instruction".
    std::string_view whyUnplaced() const;
};

// Leaves the elements a vector grows by uninitialised (they are written
// next), instead of clearing them first.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    // A long list from the large arrays' memory.
    T* allocate(std::size_t n) { return static_cast<T*>(allocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { releaseLarge(p, n * sizeof(T)); }
};
using TargetList = std::vector<Target, UninitialisedAllocator<Target>>;

struct Comment {
    std::uint32_t index;
    const std::string* text;
};

// A call instruction of the listed code.
struct CallSite {
    std::uint32_t address;
    bool resolved;
    std::uint32_t target;
};

// At most this many referrers are shown on one label line; the rest are counted.
inline constexpr std::size_t shownReferrers = 8;

class Analysis {
public:
    // The pass runs on the threads `parallel` asks for (one by default); the
    // result is the same for any count.
    Analysis(const ProgramWords& program, const ListingRange& range, const AnalysisOptions& options,
             const ParallelOptions& parallel = ParallelOptions{1});

    const ProgramWords& program() const { return program_; }
    std::uint32_t baseAddress() const { return base_; }
    std::uint32_t startWord() const { return start_; }
    std::uint32_t endWord() const { return end_; }
    // The range's end as given, which may lie past the last region.
    std::uint32_t rangeEnd() const { return rangeEnd_; }
    // The listed words, in address order.
    const std::vector<Span>& spans() const { return spans_; }
    const RegionWords& regionOf(const Span& span) const { return program_.regions[span.region]; }
    WalkBounds bounds(const Span& span) const;
    // Label lines, in the order of their lines.
    const TargetList& labels() const { return labels_; }
    // Targets without a line of their own, in address order.
    const TargetList& unplaced() const { return unplaced_; }
    // Comment lines, in the order of their lines.
    const std::vector<Comment>& comments() const { return comments_; }
    // Every call of the listed code, in address order (with options.calls).
    const std::vector<CallSite>& calls() const { return calls_; }
    const RegisterNames& registerNames() const;
    const Annotations* names() const { return options_.names; }
    bool symbolic() const { return options_.symbolic; }
    const FlowResult* flow() const { return options_.flow; }

    // What an instruction's line ends with beyond its text: following the
    // code, a jump or call through a register or to a segment ends its path,
    // and its line says so ("\t; target not known"). Empty for every other
    // line. Every view's text takes it from here.
    // A jump through a register whose targets the walk found (a code pointer,
    // a jump table) has its remark line before it instead.
    std::string_view lineRemark(const InstructionFacts& facts, std::uint32_t address) const {
        const bool transfers = facts.kind == InstructionKind::Jump || facts.kind == InstructionKind::ConditionalJump ||
                               facts.kind == InstructionKind::Call;
        return options_.flow != nullptr && transfers && !facts.hasTarget && !options_.flow->resolvedJump(address)
                   ? std::string_view("\t; target not known")
                   : std::string_view();
    }

    // Whether a line of the listing starts at word `index`.
    bool isLineStart(std::uint32_t index) const;
    // The instruction and data lines the listing has.
    std::size_t lineCount() const;
    // Whether the listing covers the word that holds `address`.
    bool isListed(std::uint32_t address) const { return spanOf((address - base_) >> 1) != nullptr; }
    // Whether a line of the listing starts at `address`.
    bool hasLineAt(std::uint32_t address) const;
    // The first index in [from, to) of `span` where a line starts, or `to`.
    std::uint32_t nextLineStart(const Span& span, std::uint32_t from, std::uint32_t to) const;

    // A target's word index from the base (a label's, its line's).
    std::uint32_t indexOf(const Target& target) const { return (target.address - base_) >> 1; }
    // A target's name from the names file, or null.
    const std::string* nameOf(const Target& target) const {
        return options_.names != nullptr ? options_.names->labelAt(target.address) : nullptr;
    }
    // The address of reference k of a target's [firstReference, +count).
    // (A reference holds its referrer's word index in bits 1-31, see the .cpp.)
    std::uint32_t referrerAddress(std::size_t k) const {
        return base_ + 2 * (static_cast<std::uint32_t>(references_[k]) >> 1);
    }
    // The name of a label line: the names file's, or sub_/loc_ and the address.
    void printLabelName(const Target& label, OutputSink& out) const;
    // The name a target prints with under --symbolic: the nearest name at or
    // before it in its region (a names-file or ELF label, or with --labels a
    // generated label of a line), with "+N" when it lies past it; empty when
    // there is none.
    std::string symbolFor(std::uint32_t target) const;
    // The same appended to `out`; false (and nothing appended) when there is none.
    bool appendSymbol(std::uint32_t target, std::string& out) const;
    // The label line at or before word `index` (in constant time where the
    // labels are indexed), or null.
    const Target* labelAtOrBefore(std::uint32_t index) const;
    // An address as a cross-reference shows it: its name, or "%07Xh".
    void printAddressOrName(std::uint32_t address, OutputSink& out) const;

private:
    void makeSpans();
    void collect(const ParallelOptions& parallel, std::uint32_t words, PieceRounds& rounds);
    void placeTargets(PieceRounds& rounds);
    void placeComments();
    void addAnchor(std::uint32_t index, const Target* lastLabel, TargetList& anchors) const;
    void mergeAnchors();
    const Span* spanOf(std::uint32_t index) const;
    // isLineStart for indices that mostly lie in the span of the one before:
    // `span` keeps the span last found.
    bool isLineStart(std::uint32_t index, const Span*& span) const;
    Unplaced whyUnplaced(std::uint32_t offset) const;
    void indexLabels();

    const ProgramWords& program_;
    const std::uint32_t base_;
    const std::uint32_t start_;
    const std::uint32_t end_;
    const std::uint32_t rangeEnd_;
    const AnalysisOptions options_;
    const RegisterNames& registerNames_;

    std::vector<Span> spans_;
    std::vector<std::uint64_t> lineStarts_;
    // Every resolved reference, sorted by target (see the .cpp), and where
    // each bucket of targets begins in them.
    LargeArray<std::uint64_t> references_;
    std::size_t referenceCount_ = 0;
    std::vector<std::size_t> bucketStarts_;
    unsigned threads_ = 1;
    TargetList labels_;
    std::vector<std::uint64_t> labelBits_;   // with --symbolic: a bit per listed word with a label line
    std::vector<std::uint32_t> labelRanks_;  // the labels before each 64 of those bits
    TargetList unplaced_;
    TargetList anchors_;
    std::vector<Comment> comments_;
    std::vector<CallSite> calls_;
};

// Walks the label and comment lines alongside a printer's walk over the lines.
class StopCursor {
public:
    explicit StopCursor(const Analysis& analysis) : analysis_(analysis) {}

    // Calls comment(const Comment&) and label(const Target&) for what stands
    // before the line at `index`; indices must come in ascending order.
    template <class OnComment, class OnLabel>
    void at(std::uint32_t index, OnComment&& comment, OnLabel&& label) {
        const auto& comments = analysis_.comments();
        while (nextComment_ < comments.size() && comments[nextComment_].index <= index) {
            if (comments[nextComment_].index == index) {
                comment(comments[nextComment_]);
            }
            ++nextComment_;
        }
        const auto& labels = analysis_.labels();
        while (nextLabel_ < labels.size() && analysis_.indexOf(labels[nextLabel_]) <= index) {
            if (analysis_.indexOf(labels[nextLabel_]) == index) {
                label(labels[nextLabel_]);
            }
            ++nextLabel_;
        }
    }

    // The first index after `index` and before `end` at which something stands.
    std::uint32_t nextAfter(std::uint32_t index, std::uint32_t end) const;

    // Starts over at `index`, as if every index before it had been passed.
    void seek(std::uint32_t index);

private:
    const Analysis& analysis_;
    std::size_t nextLabel_ = 0;
    std::size_t nextComment_ = 0;
};

}  // namespace nervakol
