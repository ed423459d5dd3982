#pragma once

// The plain listing of a long range with every core formatting: the range is
// cut into pieces at instruction starts found without a sequential pass,
// workers format the pieces into buffers of their own, and the caller's
// thread writes them strictly in order. The text is byte for byte that of
// listRange.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/listing.h"
#include "engine/output_sink.h"

namespace nervakol {

struct ParallelOptions {
    unsigned threads = 0;          // formatting threads; 0 chooses by the range and the output
    unsigned processors = 0;       // processors the process may use; 0 asks the standard library
    bool outputIsFile = false;     // a regular file: fewer threads, larger pieces
    bool outputIsPipe = false;     // a pipe or socket: fewer threads than to a device
    std::uint32_t pieceWords = 0;  // words per piece; 0 chooses (4 Ki words, 32 Ki to a file)
};

// How many words a piece holds.
std::uint32_t pieceWords(const ParallelOptions& options);

// How many formatting threads a range of `words` words gets: one below 64 Ki
// words, where starting threads costs more than it saves.
unsigned chooseThreads(std::uint32_t words, const ParallelOptions& options);

// The same for the plain listing, whose lines cost so little that the
// output bounds what threads gain: fewer to a pipe, fewer still to a file,
// and each with 128 Ki words at least.
unsigned chooseListingThreads(std::uint32_t words, const ParallelOptions& options);

// Lists `range` as listRange does, absolute targets moved by `targetShift`
// (see CodeView). A failed write (out.failed()) stops every
// worker; all threads have ended when this returns.
void listRangeInParallel(const ImageView& image, const ListingRange& range, const RegisterNames& names,
                         const ParallelOptions& options, OutputSink& out, std::uint32_t targetShift = 0);

// Where the pieces of a walk over the words [from, end) start, about every
// `size` words: `from`, then starts found near each boundary that are
// instruction starts in every walk from `from` (see the .cpp).
std::vector<std::uint32_t> pieceStarts(const ImageView& image, std::uint32_t from, std::uint32_t end,
                                       std::uint32_t size);

// Rounds of pieces run one after another on threads started once, for a
// computation of several short rounds (starting threads for each round would
// cost about as much as the round). The constructing thread works in every
// round too; a thread that cannot start means fewer threads.
class PieceRounds {
public:
    explicit PieceRounds(unsigned threads);
    ~PieceRounds();
    PieceRounds(const PieceRounds&) = delete;
    PieceRounds& operator=(const PieceRounds&) = delete;

    // Runs `work(piece)` for pieces 0 to `pieces` - 1, in no set order; all
    // have run when this returns. What one of them throws is thrown here
    // (the pieces not yet started are left).
    void run(std::size_t pieces, const std::function<void(std::size_t)>& work);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Work on formatted pieces for output in which a piece's bytes depend on
// everything before it (the HTML page's blocks of lines): `measure(text)` on
// the piece's worker; `finish(text, before)` on that worker too, once the
// measures of all pieces before it are known, `before` being their sum; and
// `write(text, after)` on the writing thread in place of writing the text,
// `after` being `before` plus the piece's own measure. After a piece that the
// writer formats itself, no piece is finished: the writer writes them as
// they are, in order, and `out` takes them as it takes the writer's own.
struct PieceFinishing {
    std::function<std::uint64_t(std::string_view text)> measure;
    std::function<void(PieceSink& text, std::uint64_t before)> finish;
    std::function<void(std::string_view text, std::uint64_t after)> write;
};

// Formats pieces 0 to `pieces` - 1, each by `format(piece, text)`, on up to
// `threads` workers into buffers of their own (about `pieceBytes` each, grown
// as needed), and writes them to `out` strictly in order, each as one write.
// With one thread, formats them in order straight into `out`. A piece for
// which `direct(piece)` is true (one too long for a buffer) is formatted by
// the writing thread straight into `out` when its turn comes, so memory stays
// bounded whatever the pieces hold; so is a piece whose worker ran out of
// memory for it. A failed write stops every worker; all
// threads have ended when this returns. With `finishing`, pieces are
// finished as PieceFinishing says.
void formatInOrder(std::size_t pieces, unsigned threads, std::size_t pieceBytes,
                   const std::function<void(std::size_t, OutputSink&)>& format, OutputSink& out,
                   const std::function<bool(std::size_t)>& direct = {}, const PieceFinishing* finishing = nullptr);

}  // namespace nervakol
