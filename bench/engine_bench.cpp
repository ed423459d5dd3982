// The engine alone: nanoseconds per listing line over a large random image,
// with the output going to a sink that only counts it; from the line
// templates (as the program lists) and by the forms alone; the analysis that
// --labels makes, and the listing with labels, on one thread.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/program_words.h"
#include "engine/listing.h"
#include "engine/output_sink.h"
#include "nervakol/nervakol.h"
#include "nervakol/nervakol.hpp"
#include "views/annotated_listing.h"

namespace {

class CountingSink final : public nervakol::OutputSink {
public:
    CountingSink() : OutputSink(256 * 1024) {}
    std::size_t bytes = 0;
    bool countLines = false;
    std::size_t lines = 0;

private:
    void deliver(const char* data, std::size_t size) override {
        bytes += size;
        for (std::size_t i = 0; countLines && i < size; ++i) {
            lines += data[i] == '\n' ? 1 : 0;
        }
    }
};

const std::vector<std::uint8_t>& randomImage() {
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> bytes(16 << 20);
        std::mt19937_64 random(20261222);
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const std::uint64_t r = random();
            for (int k = 0; k < 8; ++k) {
                bytes[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(r >> (8 * k));
            }
        }
        return bytes;
    }();
    return image;
}

void ListRandomImage(benchmark::State& state) {
    const auto& image = randomImage();
    const nervakol::ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const nervakol::ListingRange range{0x8000, 0, view.wordCount()};
    CountingSink counted;
    counted.countLines = true;
    nervakol::listRange(view, range, counted);
    counted.flush();
    for (auto _ : state) {
        CountingSink out;
        nervakol::listRange(view, range, out);
        out.flush();
        benchmark::DoNotOptimize(out.bytes);
    }
    // Shown in seconds per line: "20n" is 20 ns a line.
    state.counters["per_line"] =
        benchmark::Counter(static_cast<double>(counted.lines),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The line count of the random image's listing, counted once.
std::size_t listedLines() {
    static const std::size_t lines = [] {
        const auto& image = randomImage();
        CountingSink counted;
        counted.countLines = true;
        nervakol::listRange({image.data(), static_cast<std::uint32_t>(image.size())}, {0x8000, 0, 1u << 31}, counted);
        counted.flush();
        return counted.lines;
    }();
    return lines;
}

void perLine(benchmark::State& state) {
    state.counters["per_line"] =
        benchmark::Counter(static_cast<double>(listedLines()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same walk with every line printed by its form (no line templates): what
// the templates save.
void ListRandomImageByForms(benchmark::State& state) {
    const auto& image = randomImage();
    const nervakol::ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    nervakol::WalkBounds bounds{0x8000, view.wordCount()};
    bounds.path = nervakol::LinePath::Forms;
    for (auto _ : state) {
        CountingSink out;
        nervakol::listInstructions(view, bounds, 0, view.wordCount(), out);
        out.flush();
        benchmark::DoNotOptimize(out.bytes);
    }
    perLine(state);
}

// The C++ library's walk, one Instruction per line with its text and parts.
void CppWalk(benchmark::State& state) {
    const auto& image = randomImage();
    for (auto _ : state) {
        std::size_t bytes = 0;
        nervakol::api::walk(image, 0x8000, 0, 1u << 31, [&](const nervakol::api::Instruction& instruction) {
            bytes += instruction.text.size() + instruction.operands.size();
            return true;
        });
        benchmark::DoNotOptimize(bytes);
    }
    perLine(state);
}

// The C library's cursor, one nervakol_line per line.
void CCursor(benchmark::State& state) {
    const auto& image = randomImage();
    nervakol_image* handle = nullptr;
    if (nervakol_image_create(image.data(), image.size(), 0x8000, &handle) != NERVAKOL_OK) {
        state.SkipWithError("no image");
        return;
    }
    for (auto _ : state) {
        nervakol_cursor cursor;
        nervakol_cursor_init(&cursor, handle, 0, 1u << 31);
        nervakol_line line;
        line.size = sizeof line;
        std::size_t kinds = 0;
        while (nervakol_cursor_next(&cursor, &line) == 1) {
            kinds += line.kind;
        }
        benchmark::DoNotOptimize(kinds);
    }
    nervakol_image_destroy(handle);
    perLine(state);
}

// Where lines start, every reference sorted, the labels placed: --labels's
// analysis on one thread.
void AnalyseRandomImage(benchmark::State& state) {
    const auto& image = randomImage();
    const nervakol::ProgramWords program =
        nervakol::programWords(nervakol::ImageView{image.data(), static_cast<std::uint32_t>(image.size())});
    for (auto _ : state) {
        const nervakol::Analysis analysis(program, {0x8000, 0, program.wordCount}, {true, nullptr});
        benchmark::DoNotOptimize(analysis.labels().size());
    }
    perLine(state);
}

// The analysis and the listing with its labels, on one thread.
void ListWithLabels(benchmark::State& state) {
    const auto& image = randomImage();
    const nervakol::ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    for (auto _ : state) {
        CountingSink out;
        nervakol::listAnnotated(view, {0x8000, 0, view.wordCount()}, {true, nullptr}, out);
        out.flush();
        benchmark::DoNotOptimize(out.bytes);
    }
    perLine(state);
}

}  // namespace

BENCHMARK(ListRandomImage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ListRandomImageByForms)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(CppWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(CCursor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(AnalyseRandomImage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ListWithLabels)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
