#pragma once

// What the views that help a reader follow control flow know about a range:
// where its lines start, which of them are targets and who refers to them,
// what a names file adds, and which targets have no line of their own. Built
// by one pass over the decoded facts; the text, JSON and HTML printers read it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/listing.h"
#include "engine/output_sink.h"
#include "engine/parallel_walk.h"
#include "views/annotations.h"

namespace nervakol {

struct AnnotatedOptions {
    bool labels = false;                 // a label for every target in the range
    const Annotations* names = nullptr;  // from --names, or null
};

// Word indices [begin, end) listed as instructions or as data words.
struct Span {
    std::uint32_t begin;
    std::uint32_t end;
    bool data;
    std::uint32_t limit;  // code: where its words stop being readable
};

// A target with a line of its own, or one listed after the listing.
struct Target {
    std::uint32_t index;                // word index (for a placed label)
    std::uint32_t address;              // the target's address
    bool call = false;                  // some referrer calls it
    const std::string* name = nullptr;  // from the names file
    std::size_t firstReference = 0;     // into referrers()
    std::size_t referenceCount = 0;
    std::string_view whyUnplaced;  // for a target without a line
};

struct Comment {
    std::uint32_t index;
    const std::string* text;
};

// At most this many referrers are shown on one label line; the rest are counted.
inline constexpr std::size_t shownReferrers = 8;

class CrossReferences {
public:
    // The first pass runs on the threads `parallel` asks for (one by default).
    CrossReferences(const ImageView& image, const ListingRange& range, const AnnotatedOptions& options,
                    const ParallelOptions& parallel = ParallelOptions{1});

    std::uint32_t baseAddress() const { return base_; }
    const std::vector<Span>& spans() const { return spans_; }
    // Label lines, in the order of their lines.
    const std::vector<Target>& labels() const { return labels_; }
    // Targets without a line of their own, in address order.
    const std::vector<Target>& unplaced() const { return unplaced_; }
    // Comment lines, in the order of their lines.
    const std::vector<Comment>& comments() const { return comments_; }
    const RegisterNames& registerNames() const;

    // The first index in [from, to) where a line starts, or `to`.
    std::uint32_t nextLineStart(std::uint32_t from, std::uint32_t to) const;

    // The address of reference k of a target's [firstReference, +count).
    std::uint32_t referrerAddress(std::size_t k) const;
    // The name of a label line: the names file's, or sub_/loc_ and the address.
    std::string labelName(const Target& label) const;
    void printLabelName(const Target& label, OutputSink& out) const;
    // An address as a cross-reference shows it: its name, or "%07Xh".
    std::string addressOrName(std::uint32_t address) const;
    void printAddressOrName(std::uint32_t address, OutputSink& out) const;

private:
    void makeSpans();
    void collect(const ParallelOptions& parallel);
    void placeTargets();
    void placeComments();
    void markStart(std::uint32_t index);
    bool isStart(std::uint32_t index) const;
    std::string_view whyUnplaced(std::uint32_t offset) const;

    const ImageView& image_;
    const std::uint32_t base_;
    const std::uint32_t start_;
    const std::uint32_t end_;
    const AnnotatedOptions options_;
    const Annotations* names_;

    std::vector<Span> spans_;
    std::vector<std::uint64_t> lineStarts_;
    std::vector<std::uint64_t> references_;
    std::vector<Target> labels_;
    std::vector<Target> unplaced_;
    std::vector<Comment> comments_;
};

// Walks the label and comment lines alongside a printer's walk over the lines.
class StopCursor {
public:
    explicit StopCursor(const CrossReferences& references) : references_(references) {}

    // Calls comment(const Comment&) and label(const Target&) for what stands
    // before the line at `index`; indices must come in ascending order.
    template <class OnComment, class OnLabel>
    void at(std::uint32_t index, OnComment&& comment, OnLabel&& label) {
        const auto& comments = references_.comments();
        while (nextComment_ < comments.size() && comments[nextComment_].index <= index) {
            if (comments[nextComment_].index == index) {
                comment(comments[nextComment_]);
            }
            ++nextComment_;
        }
        const auto& labels = references_.labels();
        while (nextLabel_ < labels.size() && labels[nextLabel_].index <= index) {
            if (labels[nextLabel_].index == index) {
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
    const CrossReferences& references_;
    std::size_t nextLabel_ = 0;
    std::size_t nextComment_ = 0;
};

}  // namespace nervakol
