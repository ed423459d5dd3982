// The call graph of small images: who holds each call, repeated and recursive
// calls, calls through a register, names, and ranges that cut routines.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "image/memory_map.h"
#include "views/call_graph.h"

namespace nervakol {
namespace {

// At base 8000h:
//   8000 CALR 8008h         from the range's start
//   8002 CALL.NG (R3)       not resolved
//   8004 NOP, 8006 NOP
//   8008 CALR 8010h         routine 8008h calls 8010h twice
//   800A CALR 8010h
//   800C RET, 800E NOP
//   8010 CALR 8010h         recursive
//   8012 RET
const std::vector<std::uint8_t> calls = {0xA0, 0x03, 0xE1, 0x53, 0xFF, 0xFF, 0xFF, 0xFF, 0xA0, 0x03,
                                         0xA0, 0x02, 0xF8, 0xFF, 0xFF, 0xFF, 0xAF, 0xFF, 0xF8, 0xFF};

// The graph of `range` over `program`, with the names of `names` (or none).
std::string graphOf(const ProgramWords& program, const ListingRange& range, const Annotations* names) {
    AnalysisOptions options;
    options.names = names;
    options.calls = true;
    StringSink out;
    printCallGraph(Analysis(program, range, options), out);
    return out.text();
}

std::string graphOf(const std::vector<std::uint8_t>& image, const ListingRange& range,
                    const Annotations* names = nullptr) {
    return graphOf(programWords(ImageView{image.data(), static_cast<std::uint32_t>(image.size())}), range, names);
}

const std::string top = "digraph calls {\n\tnode [shape=box, fontname=\"monospace\"];\n";
const std::string unresolvedNode =
    "\tunresolved [label=\"through a register or segment: not resolved\", shape=ellipse, style=dashed];\n";

TEST(CallGraph, RoutinesRepeatsRecursionAndUnresolvedCalls) {
    struct Case {
        const char* what;
        ListingRange range;
        std::string expected;
    };
    const std::vector<Case> table = {
        {"the whole image",
         {0x8000, 0, 10},
         top +
             "\tstart [label=\"start of the range, 0008000h\", shape=plaintext];\n"
             "\t\"0008008h\" [label=\"0008008h\"];\n"
             "\t\"0008010h\" [label=\"0008010h\"];\n" +
             unresolvedNode +
             "\t\"0008008h\" -> \"0008010h\" [label=\"2\"];\n"
             "\t\"0008010h\" -> \"0008010h\";\n"
             "\tstart -> \"0008008h\";\n"
             "\tstart -> unresolved;\n"
             "}\n"},
        {"a range that starts inside routine 8008h: its calls belong to the start",
         {0x8000, 5, 10},
         top + "\tstart [label=\"start of the range, 000800Ah\", shape=plaintext];\n"
               "\t\"0008010h\" [label=\"0008010h\"];\n"
               "\t\"0008010h\" -> \"0008010h\";\n"
               "\tstart -> \"0008010h\";\n"
               "}\n"},
        {"no calls at all", {0x8000, 2, 4}, top + "}\n"},
    };
    for (const Case& c : table) {
        EXPECT_EQ(graphOf(calls, c.range), c.expected) << c.what;
    }
}

TEST(CallGraph, NamedRoutinesHoldTheirCallsAndNamesAreEscaped) {
    Annotations names;
    names.labels[0x8004] = "pad\"\\x";   // a named routine that holds no call still has its node
    names.labels[0x8010] = "fill\xFF";   // not UTF-8
    names.labels[0x9000] = "elsewhere";  // outside the range: no node
    const std::string expected = top +
                                 "\tstart [label=\"start of the range, 0008000h\", shape=plaintext];\n"
                                 "\t\"0008004h\" [label=\"pad\\\"\\\\x\"];\n"
                                 "\t\"0008008h\" [label=\"0008008h\"];\n"
                                 "\t\"0008010h\" [label=\"fill\xEF\xBF\xBD\"];\n" +
                                 unresolvedNode +
                                 "\t\"0008008h\" -> \"0008010h\" [label=\"2\"];\n"
                                 "\t\"0008010h\" -> \"0008010h\";\n"
                                 "\tstart -> \"0008008h\";\n"
                                 "\tstart -> unresolved;\n"
                                 "}\n";
    EXPECT_EQ(graphOf(calls, {0x8000, 0, 10}, &names), expected);

    // A named routine before a call takes it from the start node.
    names.labels.erase(0x8004);
    names.labels[0x8000] = "reset";
    const std::string graph = graphOf(calls, {0x8000, 0, 10}, &names);
    EXPECT_NE(graph.find("\t\"0008000h\" -> \"0008008h\";\n"), std::string::npos) << graph;
    EXPECT_EQ(graph.find("start"), std::string::npos) << graph;
}

// A named address that only branches refer to is a local label (a loop's
// head): the calls after it stay with the routine that holds it, unless it
// names a function.
TEST(CallGraph, LocalLabelsHoldNoCalls) {
    // 8000 main: CALR 8008h; 8002 loop: CALR 8008h; 8004 BR 8002h; 8006 RET;
    // 8008 RET.
    const std::vector<std::uint8_t> image = {0xA0, 0x03, 0xA0, 0x02, 0xB8, 0xFE, 0xF8, 0xFF, 0xF8, 0xFF};
    Annotations names;
    names.labels[0x8000] = "main";
    names.labels[0x8002] = "loop";
    const std::string graph = graphOf(image, {0x8000, 0, 5}, &names);
    EXPECT_NE(graph.find("\t\"0008000h\" -> \"0008008h\" [label=\"2\"];\n"), std::string::npos) << graph;
    EXPECT_EQ(graph.find("loop"), std::string::npos) << graph;
    names.functions.insert(0x8002);
    const std::string withFunction = graphOf(image, {0x8000, 0, 5}, &names);
    EXPECT_NE(withFunction.find("\t\"0008002h\" -> \"0008008h\";\n"), std::string::npos) << withFunction;
}

// Routines and calls are ordered by their offsets from the base, so a range
// that runs through FFFFFFFFh to 0 credits each call to the routine before it.
TEST(CallGraph, CallsAcrossTheWrapGoToTheRoutineBeforeThem) {
    // FFFFFFF8 CALR 0000000h; FFFFFFFA RET; 2 NOPs; 0000 CALR 0000006h;
    // 0002 RET; 0004 NOP; 0006 RET.
    const std::vector<std::uint8_t> image = {0xA0, 0x03, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xA0, 0x02, 0xF8, 0xFF, 0xFF, 0xFF, 0xF8, 0xFF};
    const std::string graph = graphOf(image, {0xFFFFFFF8u, 0, 8});
    EXPECT_NE(graph.find("\tstart -> \"0000000h\";\n"), std::string::npos) << graph;
    EXPECT_NE(graph.find("\t\"0000000h\" -> \"0000006h\";\n"), std::string::npos) << graph;
    EXPECT_EQ(graph.find("\"0000006h\" -> \"0000000h\""), std::string::npos) << graph;
}

// Thousands of routines across the wrap (the sorts of a large graph): the
// routines stand in the order of their offsets, and each call goes from its
// routine to the next.
TEST(CallGraph, ManyRoutinesAcrossTheWrapKeepTheirOrder) {
    constexpr std::uint32_t routines = 6000;
    constexpr std::uint32_t base = 0u - 4 * (routines / 2);
    std::vector<std::uint8_t> image;
    for (std::uint32_t k = 0; k < routines; ++k) {
        image.insert(image.end(), {0xA0, 0x01, 0xF8, 0xFF});  // CALR the next routine; RET
    }
    const std::string graph = graphOf(image, {base, 0, 2 * routines});
    std::vector<std::uint32_t> nodes;
    for (std::size_t at = 0; (at = graph.find("\n\t\"", at)) != std::string::npos; ++at) {
        const std::size_t h = graph.find('h', at + 3);
        if (graph.compare(h, 10, "h\" [label=") == 0) {
            nodes.push_back(static_cast<std::uint32_t>(std::stoul(graph.substr(at + 3, h - at - 3), nullptr, 16)));
        }
    }
    ASSERT_EQ(nodes.size(), routines);
    for (std::uint32_t k = 0; k < routines; ++k) {
        ASSERT_EQ(nodes[k], base + 4 * (k + 1)) << k;
    }
    std::set<std::string> lines;
    for (std::size_t at = 0, end; (end = graph.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.insert(graph.substr(at, end - at));
    }
    char edge[64];
    for (std::uint32_t k = 1; k < routines; ++k) {
        std::snprintf(edge, sizeof edge, "\t\"%07Xh\" -> \"%07Xh\";", base + 4 * k, base + 4 * (k + 1));
        ASSERT_EQ(lines.count(edge), 1u) << edge;
    }
    std::snprintf(edge, sizeof edge, "\tstart -> \"%07Xh\";", base + 4);
    EXPECT_EQ(lines.count(edge), 1u);
}

// The runs of a firmware file make one graph, as the same bytes in one run do.
TEST(CallGraph, RunsMakeOneGraph) {
    FirmwareImage whole;
    whole.runs = {{0x8000, calls}};
    FirmwareImage cut;
    // Runs do not touch: the NOP at 8006h loses its high byte.
    cut.runs = {{0x8000, {calls.begin(), calls.begin() + 7}}, {0x8008, {calls.begin() + 8, calls.end()}}};
    const auto graph = [](const FirmwareImage& image) {
        return graphOf(programWords(firmwareMemoryMap(image)), {0x8000, 0, 10}, nullptr);
    };
    EXPECT_EQ(graph(cut), graph(whole));
    EXPECT_EQ(graph(whole), graphOf(calls, {0x8000, 0, 10}));
}

// A names file's data words are not decoded, so the calls after them are
// those the listing shows.
TEST(CallGraph, CallsAfterDataWordsAreThoseOfTheListing) {
    // A data word E0h 80h (which would read as a two-word CALL), then CALR 8008h.
    const std::vector<std::uint8_t> image = {0xE0, 0x80, 0xA0, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0xFF};
    Annotations names;
    names.data.push_back({0x8000, 0x8001});
    const std::string graph = graphOf(image, {0x8000, 0, 5}, &names);
    EXPECT_NE(graph.find("\tstart -> \"0008008h\";\n"), std::string::npos) << graph;
}

}  // namespace
}  // namespace nervakol
