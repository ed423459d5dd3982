// The call graph of small images: who holds each call, repeated and recursive
// calls, calls through a register, names, and ranges that cut routines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

std::string graphOf(const std::vector<std::uint8_t>& image, const ListingRange& range,
                    const Annotations* names = nullptr) {
    CallGraph graph(names);
    graph.add({image.data(), static_cast<std::uint32_t>(image.size())}, range);
    StringSink out;
    graph.print(out);
    return out.text();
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

TEST(CallGraph, SeveralRangesMakeOneGraph) {
    CallGraph graph;
    const ImageView image{calls.data(), static_cast<std::uint32_t>(calls.size())};
    graph.add(image, {0x8000, 0, 4});
    graph.add(image, {0x8000, 4, 10});
    StringSink out;
    graph.print(out);
    EXPECT_EQ(out.text(), graphOf(calls, {0x8000, 0, 10}));
}

}  // namespace
}  // namespace nervakol
