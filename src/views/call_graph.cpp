#include "views/call_graph.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/address_offset.h"
#include "common/address_text.h"
#include "common/markup_text.h"
#include "engine/line_format.h"

namespace nervakol {
namespace {

enum class NodeKind { Routine, Start, Unresolved };
struct Node {
    NodeKind kind;
    std::uint32_t address;  // a routine's
    // Orders by kind, then by address, as the map of edges needs. Edges from routines therefore
    // print before those from the start node.
    auto operator<=>(const Node&) const = default;
};

// Sorts `addresses` by their offsets from `base`: a radix sort, three
// passes of 11 bits, as there is one address for nearly every call.
void sortByOffset(std::vector<std::uint32_t>& addresses, std::uint32_t base) {
    if (addresses.size() < 4096) {
        std::sort(addresses.begin(), addresses.end(), ByOffsetFrom{base});
        return;
    }
    std::vector<std::uint32_t> offsets(addresses.size());
    std::vector<std::uint32_t> spare(addresses.size());
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        offsets[k] = addresses[k] - base;
    }
    for (unsigned shift = 0; shift < 33; shift += 11) {
        std::vector<std::size_t> counts(2049, 0);
        for (const std::uint32_t offset : offsets) {
            ++counts[(offset >> shift & 2047u) + 1];
        }
        for (std::size_t k = 1; k < counts.size(); ++k) {
            counts[k] += counts[k - 1];
        }
        for (const std::uint32_t offset : offsets) {
            spare[counts[offset >> shift & 2047u]++] = offset;
        }
        offsets.swap(spare);
    }
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        addresses[k] = offsets[k] + base;
    }
}

}  // namespace

void printCallGraph(const Analysis& analysis, OutputSink& out) {
    const std::vector<CallSite>& calls = analysis.calls();
    const Annotations* names = analysis.names();
    // Routine entries: the call targets, the function symbols, and the other
    // named addresses in the range. A name only branched to (a local label,
    // the head of a loop) belongs to the routine before it; only one ahead
    // of every routine starts one itself.
    const ByOffsetFrom byOffset{analysis.baseAddress()};
    std::vector<std::uint32_t> entries;
    for (const CallSite& call : calls) {
        if (call.resolved) {
            entries.push_back(call.target);
        }
    }
    std::optional<std::uint32_t> firstLocal;
    if (names != nullptr && !names->labels.empty()) {
        std::vector<std::uint32_t> branchedToOnly;
        for (const TargetList* targets : {&analysis.labels(), &analysis.unplaced()}) {
            for (const Target& target : *targets) {
                if (target.referenceCount != 0 && !target.call) {
                    branchedToOnly.push_back(target.address);
                }
            }
        }
        std::sort(branchedToOnly.begin(), branchedToOnly.end());
        for (const auto& label : names->labels) {
            if (!analysis.isListed(label.first)) {
                continue;
            }
            if (names->functions.count(label.first) != 0 ||
                !std::binary_search(branchedToOnly.begin(), branchedToOnly.end(), label.first)) {
                entries.push_back(label.first);
            } else if (!firstLocal || byOffset(label.first, *firstLocal)) {
                firstLocal = label.first;
            }
        }
    }
    // In the order of their offsets from the base: a range may run through
    // FFFFFFFFh to 0.
    sortByOffset(entries, analysis.baseAddress());
    if (firstLocal && (entries.empty() || byOffset(*firstLocal, entries.front()))) {
        entries.insert(entries.begin(), *firstLocal);
    }
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());

    // The edges as (caller, callee) keys, each a node's kind above its
    // address, sorted and counted: routines by address, then the start, then
    // the calls not resolved.
    const auto key = [](NodeKind kind, std::uint32_t address) {
        return std::uint64_t{static_cast<std::uint32_t>(kind)} << 32 | address;
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
    edges.reserve(calls.size());
    // The calls come in the order of their offsets, so the routine that
    // holds each is found by walking the entries alongside (searched for
    // where a call comes out of order).
    std::size_t after = 0;  // the first entry past the call
    std::uint32_t previous = 0;
    for (const CallSite& call : calls) {
        if (byOffset(call.address, previous)) {
            after = static_cast<std::size_t>(std::upper_bound(entries.begin(), entries.end(), call.address, byOffset) -
                                             entries.begin());
        }
        while (after < entries.size() && !byOffset(call.address, entries[after])) {
            ++after;
        }
        previous = call.address;
        const std::uint64_t from = after == 0 ? key(NodeKind::Start, 0) : key(NodeKind::Routine, entries[after - 1]);
        edges.emplace_back(from, call.resolved ? key(NodeKind::Routine, call.target) : key(NodeKind::Unresolved, 0));
    }
    // The calls come in address order: those of one caller lie together,
    // and only each caller's callees need sorting. The calls before the
    // first routine (from the start) come first but sort after the
    // routines; a range that wraps past FFFFFFFFh sorts them all.
    for (std::size_t k = 0; k < edges.size();) {
        std::size_t next = k + 1;
        while (next < edges.size() && edges[next].first == edges[k].first) {
            ++next;
        }
        std::sort(edges.begin() + static_cast<std::ptrdiff_t>(k), edges.begin() + static_cast<std::ptrdiff_t>(next));
        k = next;
    }
    if (!edges.empty() && edges.front().first == key(NodeKind::Start, 0)) {
        const auto firstRoutine = std::find_if(edges.begin(), edges.end(),
                                               [&](const auto& edge) { return edge.first != key(NodeKind::Start, 0); });
        std::rotate(edges.begin(), firstRoutine, edges.end());
    }
    if (!std::is_sorted(edges.begin(), edges.end())) {
        std::sort(edges.begin(), edges.end());
    }

    const auto writeNode = [&](std::uint64_t node) {
        const auto kind = static_cast<NodeKind>(node >> 32);
        if (kind == NodeKind::Start) {
            out.write("start");
        } else if (kind == NodeKind::Unresolved) {
            out.write("unresolved");
        } else {
            formatTo<"\"%07Xh\"">(out, static_cast<std::uint32_t>(node));  // a quoted address needs no escape
        }
    };
    out.write("digraph calls {\n\tnode [shape=box, fontname=\"monospace\"];\n");
    const bool fromStart = std::any_of(edges.begin(), edges.end(),
                                       [&](const auto& edge) { return edge.first == key(NodeKind::Start, 0); });
    if (fromStart && !analysis.spans().empty()) {
        std::string text = "\tstart [label=";
        std::string label = "start of the range, ";
        label += addressText(analysis.baseAddress() + 2 * analysis.spans().front().begin);
        appendDotString(text, label);
        text += ", shape=plaintext];\n";
        out.write(text);
    }
    std::string label;
    for (const std::uint32_t address : entries) {
        const std::string* name = names != nullptr ? names->labelAt(address) : nullptr;
        out.write("\t");
        writeNode(key(NodeKind::Routine, address));
        out.write(" [label=");
        if (name != nullptr) {
            label.clear();
            appendDotString(label, *name);
            out.write(label);
        } else {
            writeNode(key(NodeKind::Routine, address));
        }
        out.write("];\n");
    }
    const bool unresolved =
        std::any_of(calls.begin(), calls.end(), [](const CallSite& call) { return !call.resolved; });
    if (unresolved) {
        out.write(
            "\tunresolved [label=\"through a register or segment: not resolved\", shape=ellipse, style=dashed];\n");
    }
    for (std::size_t k = 0; k < edges.size();) {
        std::size_t next = k + 1;
        while (next < edges.size() && edges[next] == edges[k]) {
            ++next;
        }
        out.write("\t");
        writeNode(edges[k].first);
        out.write(" -> ");
        writeNode(edges[k].second);
        if (next - k > 1) {
            formatTo<" [label=\"%lu\"]">(out, static_cast<std::uint32_t>(next - k));
        }
        out.write(";\n");
        k = next;
    }
    out.write("}\n");
}

}  // namespace nervakol
