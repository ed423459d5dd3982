// The parallel listing gives listRange's text byte for byte, whatever the
// thread count, the piece size and the image, and stops at a failed write.

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/opcode_map.h"
#include "engine/parallel_walk.h"
#include "listing_helpers.h"

namespace nervakol::testing {
namespace {

std::vector<std::uint8_t> opcodeBytesOfLength(unsigned words) {
    std::vector<std::uint8_t> bytes;
    for (unsigned b = 0; b < 256; ++b) {
        if (lookupOpcode(b).words == words) {
            bytes.push_back(static_cast<std::uint8_t>(b));
        }
    }
    return bytes;
}

std::vector<std::uint8_t> randomImage(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image(size);
    for (auto& b : image) {
        b = static_cast<std::uint8_t>(random());
    }
    return image;
}

// Units of `words` words, each opening with a two-word opcode byte, the rest
// random. With 2: instructions of two words only, whose extension words
// often hold one-word opcode bytes. With 1: every word opens a two-word
// instruction, so no piece boundary can be found and the pieces join.
std::vector<std::uint8_t> twoWordOpcodesEvery(std::size_t words, std::size_t units, std::uint32_t seed) {
    const std::vector<std::uint8_t> opcodes = opcodeBytesOfLength(2);
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image;
    for (std::size_t i = 0; i < units; ++i) {
        image.push_back(opcodes[random() % opcodes.size()]);
        for (std::size_t k = 1; k < 2 * words; ++k) {
            image.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    return image;
}

std::string listInParallel(const std::vector<std::uint8_t>& bytes, const ListingRange& range, unsigned threads,
                           std::uint32_t pieceWords) {
    StringSink out;
    ParallelOptions options;
    options.threads = threads;
    options.pieceWords = pieceWords;
    listRangeInParallel(ImageView{bytes.data(), static_cast<std::uint32_t>(bytes.size())}, range, sfrNames, options,
                        out);
    return out.text();
}

// Where two listings part, for a failure message short enough to read.
std::string firstDifference(const std::string& actual, const std::string& expected) {
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    const std::size_t lineStart = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at) + 1;
    return "first difference at byte " + std::to_string(at) + ": expected line \"" +
           expected.substr(lineStart, expected.find('\n', lineStart) - lineStart) + "\", got \"" +
           actual.substr(lineStart, actual.find('\n', lineStart) - lineStart) + "\"";
}

struct ImageCase {
    const char* what;
    std::vector<std::uint8_t> image;
    ListingRange range;
};

TEST(ParallelWalk, SameTextAsTheSingleWalkForEveryThreadCountAndPieceSize) {
    std::vector<std::uint8_t> cutOff = randomImage(20001 * 2, 7);
    cutOff[cutOff.size() - 2] = opcodeBytesOfLength(2).front();  // the last word opens a two-word instruction
    const std::vector<std::uint8_t> twoWords = twoWordOpcodesEvery(2, 5000, 3);
    // Word 1 is the second word of the instruction at word 0 in twoWords.
    const std::vector<ImageCase> images = {
        {"random", randomImage(64 * 1024, 1), {0x8000, 0, 0xFFFFFFFFu}},
        {"random, odd length", randomImage(40001, 2), {0, 0, 0xFFFFFFFFu}},
        {"two-word instructions only", twoWords, {0x10000, 0, 0xFFFFFFFFu}},
        {"starts inside a two-word instruction", twoWords, {0, 1, 0xFFFFFFFFu}},
        {"ends inside a two-word instruction", twoWords, {0, 0, 8001}},
        {"no one-word opcode byte", twoWordOpcodesEvery(1, 30000, 4), {0xFFFF0000u, 0, 0xFFFFFFFFu}},
        {"cut off at the end", cutOff, {0x8000, 0, 0xFFFFFFFFu}},
        {"a middle part", randomImage(64 * 1024, 5), {0, 1234, 23456}},
    };
    for (const ImageCase& c : images) {
        const std::string expected = list(c.image, c.range);
        ASSERT_FALSE(expected.empty()) << c.what;
        for (const unsigned threads : {1u, 2u, 3u, 8u, 0u}) {
            for (const std::uint32_t pieceWords : {2u, 7u, 300u, 0u}) {
                const std::string actual = listInParallel(c.image, c.range, threads, pieceWords);
                EXPECT_TRUE(actual == expected) << firstDifference(actual, expected) << "; " << c.what << ", "
                                                << threads << " threads, pieces of " << pieceWords << " words";
            }
        }
    }
}

// Rounds on threads started once: every piece of every round runs once, on
// any thread count, rounds of none or one piece included; what a piece
// throws comes out of its round, and the rounds after it still run.
TEST(ParallelWalk, RoundsOnTheSameThreadsRunEveryPieceOnce) {
    for (const unsigned threads : {1u, 2u, 5u}) {
        PieceRounds rounds(threads);
        for (const std::size_t pieces : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
            std::vector<std::atomic<int>> runs(pieces);
            rounds.run(pieces, [&](std::size_t piece) { runs[piece].fetch_add(1); });
            for (std::size_t piece = 0; piece < pieces; ++piece) {
                ASSERT_EQ(runs[piece].load(), 1) << threads << " threads, piece " << piece << " of " << pieces;
            }
        }
        EXPECT_THROW(rounds.run(100,
                                [](std::size_t piece) {
                                    if (piece == 37) {
                                        throw std::runtime_error("piece 37");
                                    }
                                }),
                     std::runtime_error);
        std::atomic<std::size_t> sum{0};
        rounds.run(100, [&](std::size_t piece) { sum.fetch_add(piece); });
        EXPECT_EQ(sum.load(), 4950u) << threads << " threads";
    }
}

TEST(ParallelWalk, AutomaticChoiceKeepsShortRangesOnOneThread) {
    ParallelOptions options;
    options.processors = 15;
    EXPECT_EQ(chooseThreads(100, options), 1u);
    EXPECT_EQ(chooseThreads(1u << 15, options), 1u);  // a 64 KiB image
    EXPECT_EQ(chooseThreads(1u << 17, options), 4u);
    EXPECT_EQ(chooseThreads(1u << 23, options), 15u);
    options.processors = 2;
    EXPECT_EQ(chooseThreads(1u << 23, options), 2u);
    options.outputIsFile = true;
    options.processors = 15;
    EXPECT_EQ(chooseThreads(1u << 23, options), 8u);
    options.threads = 5;
    EXPECT_EQ(chooseThreads(100, options), 5u);
}

// The plain listing: 128 Ki words a thread at least, and the output bounds
// how many pay: all the processors (up to sixteen) for a device, four for a
// pipe, two for a file.
TEST(ParallelWalk, ThePlainListingTakesTheThreadsItsOutputKeepsUpWith) {
    ParallelOptions options;
    options.processors = 15;
    EXPECT_EQ(chooseListingThreads(100, options), 1u);
    EXPECT_EQ(chooseListingThreads(1u << 17, options), 1u);  // a 256 KiB image
    EXPECT_EQ(chooseListingThreads((1u << 18) - 1, options), 1u);
    EXPECT_EQ(chooseListingThreads(1u << 18, options), 2u);  // 512 KiB
    EXPECT_EQ(chooseListingThreads(1u << 19, options), 4u);  // 1 MiB
    EXPECT_EQ(chooseListingThreads(1u << 23, options), 15u);
    options.processors = 2;
    EXPECT_EQ(chooseListingThreads(1u << 23, options), 2u);
    options.processors = 15;
    options.outputIsPipe = true;
    EXPECT_EQ(chooseListingThreads(1u << 23, options), 4u);
    EXPECT_EQ(chooseListingThreads(1u << 18, options), 2u);
    options.outputIsPipe = false;
    options.outputIsFile = true;
    EXPECT_EQ(chooseListingThreads(1u << 23, options), 2u);
    EXPECT_EQ(chooseListingThreads(1u << 17, options), 1u);
    options.threads = 5;
    EXPECT_EQ(chooseListingThreads(100, options), 5u);
}

// Takes `room` bytes, then fails every write after, as a full disk does.
class FailingSink final : public OutputSink {
public:
    explicit FailingSink(std::size_t room) : OutputSink(4096), room_(room) {}
    bool failed() const override { return failed_; }
    std::string taken;

private:
    void deliver(const char* data, std::size_t size) override {
        if (failed_ || taken.size() + size > room_) {
            failed_ = true;
            return;
        }
        taken.append(data, size);
    }
    std::size_t room_;
    bool failed_ = false;
};

TEST(ParallelWalk, FailedWriteStopsEveryWorker) {
    const std::vector<std::uint8_t> image = randomImage(1 << 20, 6);
    const ListingRange range{0, 0, 0xFFFFFFFFu};
    const std::string whole = list(image, range);
    for (const unsigned threads : {2u, 8u}) {
        FailingSink out(whole.size() / 3);
        ParallelOptions options;
        options.threads = threads;
        options.pieceWords = 1000;
        listRangeInParallel(ImageView{image.data(), static_cast<std::uint32_t>(image.size())}, range, sfrNames, options,
                            out);
        EXPECT_TRUE(out.failed());
        EXPECT_LT(out.taken.size(), whole.size());
        EXPECT_EQ(whole.compare(0, out.taken.size(), out.taken), 0) << "what was written is the listing's start";
    }
}

}  // namespace
// A piece too long for a buffer is formatted by the writing thread straight
// into the output, in its turn: the text is the same and no worker's buffer
// holds it.
TEST(ParallelWalk, ALongPieceIsStreamedInOrder) {
    for (const unsigned threads : {1u, 3u}) {
        StringSink out;
        std::vector<int> wroteDirectly(6, 0);
        formatInOrder(
            6, threads, 64,
            [&](std::size_t piece, OutputSink& text) {
                wroteDirectly[piece] = &text == &out ? 1 : 0;
                text.write(std::string(piece == 2 ? 100000 : 10, static_cast<char>('a' + piece)));
            },
            out, [](std::size_t piece) { return piece == 2; });
        std::string expected;
        for (std::size_t piece = 0; piece < 6; ++piece) {
            expected += std::string(piece == 2 ? 100000 : 10, static_cast<char>('a' + piece));
        }
        EXPECT_TRUE(out.text() == expected) << threads;
        EXPECT_EQ(wroteDirectly[2], 1) << threads;
        if (threads > 1) {
            EXPECT_EQ(wroteDirectly[0] + wroteDirectly[1] + wroteDirectly[3], 0);
        }
    }
}

}  // namespace nervakol::testing

namespace nervakol::testing {
namespace {

// A worker that runs out of memory for its piece (part-way through) leaves
// the piece to the writer: the text is whole and in order, no failure.
TEST(ParallelWalk, APieceWithoutMemoryIsFormattedByTheWriter) {
    StringSink out;
    std::vector<int> byWriter(8, 0);
    formatInOrder(
        8, 3, 64,
        [&](std::size_t piece, OutputSink& text) {
            text.write(std::string(5, static_cast<char>('a' + piece)));
            if (&text == &out) {
                byWriter[piece] = 1;
            } else if (piece % 3 == 1) {
                throw std::bad_alloc();
            }
            text.write(std::string(5, static_cast<char>('A' + piece)));
        },
        out);
    std::string expected;
    for (std::size_t piece = 0; piece < 8; ++piece) {
        expected += std::string(5, static_cast<char>('a' + piece)) + std::string(5, static_cast<char>('A' + piece));
    }
    EXPECT_TRUE(out.text() == expected) << out.text();
    EXPECT_EQ(byWriter, (std::vector<int>{0, 1, 0, 0, 1, 0, 0, 1}));
}

}  // namespace
}  // namespace nervakol::testing

namespace nervakol::testing {
namespace {

// Pieces finished on their workers with the sum of the measures before them
// come out as one thread would make them, for any thread count; after a
// piece that the writer formats itself (too long, or no memory), the rest go
// as they were formatted, in order.
TEST(ParallelWalk, FinishedPiecesKnowWhatCameBefore) {
    constexpr std::size_t pieces = 40;
    const auto textOf = [](std::size_t piece) {
        return std::string(piece % 7 + 1, static_cast<char>('a' + piece % 26));
    };
    for (const std::size_t writerPiece : {pieces, std::size_t{0}, std::size_t{17}}) {
        for (const bool outOfMemory : {false, true}) {
            for (const unsigned threads : {2u, 3u, 8u}) {
                StringSink out;
                const PieceFinishing finishing{
                    [](std::string_view text) { return static_cast<std::uint64_t>(text.size()); },
                    [](PieceSink& text, std::uint64_t before) {
                        text.write("@");
                        text.write(std::to_string(before));
                    },
                    [&](std::string_view text, std::uint64_t after) {
                        out.write(text);
                        out.write("|");
                        out.write(std::to_string(after));
                        out.write(" ");
                    }};
                formatInOrder(
                    pieces, threads, 64,
                    [&](std::size_t piece, OutputSink& text) {
                        if (outOfMemory && piece == writerPiece && &text != &out) {
                            throw std::bad_alloc();
                        }
                        text.write(textOf(piece));
                    },
                    out, [&](std::size_t piece) { return !outOfMemory && piece == writerPiece; }, &finishing);
                std::string expected;
                std::uint64_t sum = 0;
                for (std::size_t piece = 0; piece < pieces; ++piece) {
                    const std::string text = textOf(piece);
                    expected += text;
                    if (piece < writerPiece) {
                        expected.append("@").append(std::to_string(sum)).append("|");
                        expected.append(std::to_string(sum + text.size())).append(" ");
                    }
                    sum += text.size();
                }
                ASSERT_TRUE(out.text() == expected) << threads << " threads, writer's piece " << writerPiece << "\n"
                                                    << out.text();
            }
        }
    }
}

}  // namespace
}  // namespace nervakol::testing
