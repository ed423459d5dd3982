#include "engine/parallel_walk.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/opcode_map.h"

namespace nervakol {
namespace {

// Whether the opcode byte of word `w` starts a one-word instruction.
bool isOneWordOpcode(const ImageView& image, std::uint32_t w) {
    return lookupOpcode(image.bytes[std::size_t{w} * 2]).words == 1;
}

// The start of the piece that nominally begins at `from`: w + 1 for the first
// w in [from, to) whose opcode is one word long. Whatever walk reaches w, the
// word after it is an instruction start: w is either that one-word
// instruction or the second word of one that began at w - 1. None (0) when
// no such word lies before `to`.
std::uint32_t pieceStart(const ImageView& image, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t w = from; w < to; ++w) {
        if (isOneWordOpcode(image, w)) {
            return w + 1;
        }
    }
    return 0;
}

// One buffer of the ring: filled by a worker, written and freed by the
// writer. Each slot has its own lock, so a change wakes only the two threads
// that share the slot.
struct Slot {
    std::unique_ptr<PieceSink> text;
    std::mutex lock;
    std::condition_variable changed;
    std::size_t piece = 0;  // which piece it holds or is to hold
    // `piece` once the writer has freed the slot for it, read without the
    // lock by a worker that waits for the slot.
    std::atomic<std::size_t> openFor{0};
    bool ready = false;
    bool stop = false;
    bool byWriter = false;  // the worker had no memory for it: the writer formats it
    bool finished = false;  // PieceFinishing::finish ran on it
    std::uint64_t after = 0;
};

// How many times a worker that waits for another thread yields before it sleeps.
constexpr unsigned yieldsBeforeSleep = 200;

// The measures of the pieces (PieceFinishing) summed in piece order as they
// come in: a piece's worker waits for the sum of those before its own.
class FinishingChain {
public:
    // `waiters`: how many pieces may wait at once (the slots), each woken on its own.
    FinishingChain(std::size_t pieces, std::size_t waiters)
        : measures_(pieces), known_(pieces), before_(pieces), whole_(pieces), summedPast_(waiters) {}

    // Gives piece `piece`'s measure (`whole`: false for a piece that is not
    // finished, which ends the finishing) and waits for the sum before it;
    // returns whether the piece is to be finished, with that sum.
    bool arrive(std::size_t piece, std::uint64_t measure, bool whole, std::uint64_t& before) {
        std::unique_lock<std::mutex> guard(lock_);
        measures_[piece] = measure;
        whole_[piece] = whole ? 1 : 0;
        known_[piece] = 1;
        std::size_t summed = summed_.load(std::memory_order_relaxed);
        while (summed < known_.size() && known_[summed] != 0) {
            before_[summed] = sum_;
            sum_ += measures_[summed];
            if (whole_[summed] == 0) {
                brokenFrom_ = std::min(brokenFrom_, summed);
            }
            summed_.store(summed + 1, std::memory_order_release);
            // Only the piece now summed may be waiting for this.
            summedPast_[summed % summedPast_.size()].notify_all();
            ++summed;
        }
        // The piece before is most often a few microseconds away, and waking
        // a sleeping thread costs its worker several more, under the lock:
        // yield a while before sleeping (as a worker waiting for its slot does).
        if (summed <= piece) {
            guard.unlock();
            for (unsigned spin = 0; spin < yieldsBeforeSleep && summed_.load(std::memory_order_acquire) <= piece &&
                                    !stopped_.load(std::memory_order_relaxed);
                 ++spin) {
                std::this_thread::yield();
            }
            guard.lock();
        }
        summedPast_[piece % summedPast_.size()].wait(guard, [&] { return summed_ > piece || stopped_; });
        before = before_[piece];
        return !stopped_ && whole && piece < brokenFrom_;
    }

    // Wakes every waiting worker for good: the writing has stopped.
    void stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopped_ = true;
        }
        for (std::condition_variable& waiting : summedPast_) {
            waiting.notify_all();
        }
    }

private:
    std::mutex lock_;
    std::vector<std::uint64_t> measures_;
    std::vector<char> known_;
    std::vector<std::uint64_t> before_;
    std::vector<char> whole_;
    std::vector<std::condition_variable> summedPast_;  // by piece, modulo the waiters
    // Pieces summed so far, in order; changed under the lock, read without
    // it by a worker that waits.
    std::atomic<std::size_t> summed_{0};
    std::uint64_t sum_ = 0;
    std::size_t brokenFrom_ = SIZE_MAX;  // the first piece not finished
    std::atomic<bool> stopped_{false};
};

}  // namespace

namespace {

// Pieces of 4 Ki words (about 110 KiB of text) keep the ring small for many
// threads; to a file, writes of about 1 MiB go faster.
constexpr std::uint32_t shortPieceWords = 1u << 12;
constexpr std::uint32_t filePieceWords = 1u << 15;

}  // namespace

std::uint32_t pieceWords(const ParallelOptions& options) {
    if (options.pieceWords != 0) {
        return std::max<std::uint32_t>(options.pieceWords, 2);
    }
    return options.outputIsFile ? filePieceWords : shortPieceWords;
}

namespace {

// A piece's buffer starts with room for about this much text per word (a
// random image takes 28) and grows when a piece needs more.
constexpr std::size_t typicalBytesPerWord = 32;

}  // namespace

namespace {

// The threads `words` words get when each needs `wordsPerThread` and the
// output keeps up with at most `mostUseful`, within the processors there are.
unsigned threadsFor(std::uint32_t words, const ParallelOptions& options, std::uint32_t wordsPerThread,
                    unsigned mostUseful) {
    if (options.threads != 0) {
        return options.threads;
    }
    const unsigned cores =
        options.processors != 0 ? options.processors : std::max(1u, std::thread::hardware_concurrency());
    return std::max(1u, std::min<unsigned>(std::min(cores, mostUseful), words / wordsPerThread));
}

}  // namespace

unsigned chooseThreads(std::uint32_t words, const ParallelOptions& options) {
    // Starting a thread costs about what listing 32 Ki words does, so each
    // thread gets at least that much. To a file more than eight gain nothing
    // and only add buffers of 1 MiB each.
    return threadsFor(words, options, 1u << 15, options.outputIsFile ? 8u : 16u);
}

unsigned chooseListingThreads(std::uint32_t words, const ParallelOptions& options) {
    // The plain listing formats a line in a few nanoseconds, and the writer
    // bounds what more threads gain: to a file the kernel's copy into the
    // page cache keeps up with one formatting thread beside the writer, a
    // pipe's reader with about four; a device (a terminal, /dev/null) takes
    // what sixteen make. Each thread gets 128 Ki words at least, so that it
    // pays for the processor time it takes.
    return threadsFor(words, options, 1u << 17, options.outputIsFile ? 2u : options.outputIsPipe ? 4u : 16u);
}

void listRangeInParallel(const ImageView& image, const ListingRange& range, const RegisterNames& names,
                         const ParallelOptions& options, OutputSink& out, std::uint32_t targetShift) {
    const std::uint32_t wordCount = image.wordCount();
    const std::uint32_t end = std::min(range.endWord, wordCount);
    if (range.startWord >= end) {
        return;
    }
    const unsigned threads = chooseListingThreads(end - range.startWord, options);
    const WalkBounds bounds{range.baseAddress, wordCount, names, targetShift, linePathFor(end - range.startWord)};
    if (threads <= 1) {
        listInstructions(image, bounds, range.startWord, end, out);
        return;
    }

    // Fewer threads take longer pieces (up to the pieces of a file), so that
    // the writer hands fewer over while the ring of two buffers a thread
    // holds about as much text as with sixteen threads; but every thread
    // still gets eight pieces or more, or the writer waits long for the first.
    std::uint32_t size = pieceWords(options);
    if (options.pieceWords == 0 && !options.outputIsFile) {
        const std::uint32_t longer = std::min(size * std::max(1u, 16u / threads), filePieceWords);
        size = std::max(size, std::min(longer, (end - range.startWord) / (8 * threads)));
    }
    const std::vector<std::uint32_t> starts = pieceStarts(image, range.startWord, end, size);
    const auto pieceEnd = [&](std::size_t piece) { return piece + 1 < starts.size() ? starts[piece + 1] : end; };
    formatInOrder(
        starts.size(), threads, std::size_t{size} * typicalBytesPerWord,
        [&](std::size_t piece, OutputSink& text) {
            listInstructions(image, bounds, starts[piece], pieceEnd(piece), text);
        },
        out,
        // A stretch with no cut point (two-word opcodes only) joins its
        // pieces into one: that one is streamed rather than buffered.
        [&](std::size_t piece) { return pieceEnd(piece) - starts[piece] > 4 * std::uint64_t{size}; });
}

std::vector<std::uint32_t> pieceStarts(const ImageView& image, std::uint32_t from, std::uint32_t end,
                                       std::uint32_t size) {
    // The range's start, then one start found near every nominal boundary (a
    // boundary with none before the next one joins its piece to the one
    // before).
    std::vector<std::uint32_t> starts = {from};
    for (std::uint64_t nominal = std::uint64_t{from} + size; nominal < end; nominal += size) {
        const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(nominal + size, end));
        const std::uint32_t start = pieceStart(image, static_cast<std::uint32_t>(nominal), to);
        if (start != 0 && start < end && start > starts.back()) {
            starts.push_back(start);
        }
    }
    return starts;
}

namespace {

// The first failure of any thread (out of memory, most likely), to be thrown
// again on the caller's thread once every thread has ended.
class FirstFailure {
public:
    void keep(std::exception_ptr failure) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!failure_) {
            failure_ = std::move(failure);
        }
        failed_.store(true, std::memory_order_relaxed);
    }
    bool happened() const { return failed_.load(std::memory_order_relaxed); }
    void rethrow() {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

private:
    std::mutex lock_;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
};

// Starts up to `count` threads running `body`; a thread that cannot start
// means fewer threads. Returns them (possibly none).
std::vector<std::thread> startThreads(unsigned count, const std::function<void()>& body) {
    std::vector<std::thread> threads;
    try {
        threads.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            threads.emplace_back(body);
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return threads;
}

}  // namespace

struct PieceRounds::State {
    std::mutex lock;
    std::condition_variable wake;  // a round has begun, or the end
    std::condition_variable done;  // every worker has left the round
    std::vector<std::thread> workers;
    // The round, set under the lock before it begins.
    const std::function<void(std::size_t)>* work = nullptr;
    std::size_t pieces = 0;
    FirstFailure* failure = nullptr;
    std::uint64_t round = 0;
    unsigned busy = 0;  // workers still in the round
    bool ending = false;
    std::atomic<std::size_t> next{0};

    void claim(const std::function<void(std::size_t)>& job, std::size_t count, FirstFailure& failed) {
        try {
            for (std::size_t piece = next.fetch_add(1); piece < count && !failed.happened();
                 piece = next.fetch_add(1)) {
                job(piece);
            }
        } catch (...) {
            failed.keep(std::current_exception());
        }
    }

    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            const std::function<void(std::size_t)>* job = nullptr;
            std::size_t count = 0;
            FirstFailure* failed = nullptr;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [&] { return ending || round != seen; });
                if (ending) {
                    return;
                }
                seen = round;
                job = work;
                count = pieces;
                failed = failure;
            }
            claim(*job, count, *failed);
            const std::lock_guard<std::mutex> guard(lock);
            if (--busy == 0) {
                done.notify_one();
            }
        }
    }
};

PieceRounds::PieceRounds(unsigned threads) : state_(std::make_unique<State>()) {
    if (threads > 1) {
        state_->workers = startThreads(threads - 1, [this] { state_->serve(); });
    }
}

PieceRounds::~PieceRounds() {
    {
        const std::lock_guard<std::mutex> guard(state_->lock);
        state_->ending = true;
    }
    state_->wake.notify_all();
    for (std::thread& worker : state_->workers) {
        worker.join();
    }
}

void PieceRounds::run(std::size_t pieces, const std::function<void(std::size_t)>& work) {
    State& state = *state_;
    FirstFailure failure;
    if (state.workers.empty() || pieces <= 1) {
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            work(piece);
        }
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(state.lock);
        state.work = &work;
        state.pieces = pieces;
        state.failure = &failure;
        state.next.store(0);
        state.busy = static_cast<unsigned>(state.workers.size());
        ++state.round;
    }
    state.wake.notify_all();
    state.claim(work, pieces, failure);
    {
        std::unique_lock<std::mutex> guard(state.lock);
        state.done.wait(guard, [&] { return state.busy == 0; });
    }
    failure.rethrow();
}

void formatInOrder(std::size_t pieces, unsigned threads, std::size_t pieceBytes,
                   const std::function<void(std::size_t, OutputSink&)>& format, OutputSink& out,
                   const std::function<bool(std::size_t)>& direct, const PieceFinishing* finishing) {
    const auto isDirect = [&](std::size_t piece) { return direct && direct(piece); };
    if (threads <= 1 || pieces <= 1) {
        for (std::size_t piece = 0; piece < pieces && !out.failed(); ++piece) {
            format(piece, out);
        }
        return;
    }
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, pieces));
    const std::size_t slotCount = std::size_t{threads} * 2;
    std::vector<Slot> slots(slotCount);
    for (std::size_t i = 0; i < slotCount; ++i) {
        slots[i].piece = i;
        slots[i].openFor.store(i, std::memory_order_relaxed);
    }
    std::atomic<std::size_t> nextPiece{0};
    FirstFailure failure;
    std::optional<FinishingChain> chain;
    if (finishing != nullptr) {
        chain.emplace(pieces, slotCount);
    }

    const auto work = [&] {
        for (;;) {
            const std::size_t piece = nextPiece.fetch_add(1);
            if (piece >= pieces) {
                return;
            }
            Slot& slot = slots[piece % slotCount];
            {
                // The slot is free once the writer has taken the piece that
                // used it before. The writer frees one every few
                // microseconds, and waking a sleeping thread would cost it
                // several more each time (most of its time with every core
                // busy): a worker yields a while before it sleeps.
                for (unsigned spin = 0;
                     spin < yieldsBeforeSleep && slot.openFor.load(std::memory_order_acquire) != piece; ++spin) {
                    std::this_thread::yield();
                }
                std::unique_lock<std::mutex> guard(slot.lock);
                slot.changed.wait(guard, [&] { return slot.stop || (slot.piece == piece && !slot.ready); });
                if (slot.stop) {
                    return;
                }
            }
            try {
                slot.byWriter = isDirect(piece);
                if (!slot.byWriter) {
                    if (!slot.text) {
                        // Made by the worker, so that the threads fault in
                        // their buffers' pages side by side.
                        slot.text = std::make_unique<PieceSink>(pieceBytes + OutputSink::lineLimit);
                    }
                    slot.text->clear();
                    format(piece, *slot.text);
                }
            } catch (const std::bad_alloc&) {
                // Short of memory (threads' stacks take it too): the writer,
                // whose buffer is there already, formats the piece itself.
                slot.text.reset();
                slot.byWriter = true;
            } catch (...) {
                // The writer sees the failure at this slot and stops everyone.
                failure.keep(std::current_exception());
            }
            slot.finished = false;
            if (chain) {
                try {
                    const bool whole = !slot.byWriter && slot.text && !failure.happened();
                    const std::uint64_t measure = whole ? finishing->measure(slot.text->text()) : 0;
                    std::uint64_t before = 0;
                    if (chain->arrive(piece, measure, whole, before)) {
                        finishing->finish(*slot.text, before);
                        slot.after = before + measure;
                        slot.finished = true;
                    }
                } catch (const std::bad_alloc&) {
                    // Left as it was formatted, the writer takes it as it is.
                    slot.finished = false;
                } catch (...) {
                    failure.keep(std::current_exception());
                }
            }
            {
                std::lock_guard<std::mutex> guard(slot.lock);
                slot.ready = true;
            }
            slot.changed.notify_all();
        }
    };

    std::vector<std::thread> workers = startThreads(threads, work);
    if (workers.empty()) {
        // No thread could start: format in order on this one.
        for (std::size_t piece = 0; piece < pieces && !out.failed(); ++piece) {
            format(piece, out);
        }
        return;
    }
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        Slot& slot = slots[piece % slotCount];
        {
            std::unique_lock<std::mutex> guard(slot.lock);
            slot.changed.wait(guard, [&] { return slot.ready; });
        }
        if (!failure.happened()) {
            try {
                if (slot.byWriter) {
                    format(piece, out);
                } else if (slot.finished) {
                    finishing->write(slot.text->text(), slot.after);
                } else {
                    out.writeThrough(slot.text->text());
                }
            } catch (...) {
                failure.keep(std::current_exception());
            }
        }
        if (out.failed() || failure.happened()) {
            if (chain) {
                chain->stop();
            }
            // Every worker waiting for a slot, or about to, sees the stop.
            for (Slot& each : slots) {
                {
                    std::lock_guard<std::mutex> guard(each.lock);
                    each.stop = true;
                }
                each.changed.notify_all();
            }
            break;
        }
        {
            std::lock_guard<std::mutex> guard(slot.lock);
            slot.ready = false;
            slot.piece = piece + slotCount;
        }
        slot.openFor.store(piece + slotCount, std::memory_order_release);
        slot.changed.notify_all();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    failure.rethrow();
}

}  // namespace nervakol
