#include "views/call_graph.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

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
    auto operator<=>(const Node&) const = default;
};

}  // namespace

void printCallGraph(const Analysis& analysis, OutputSink& out) {
    const std::vector<CallSite>& calls = analysis.calls();
    const Annotations* names = analysis.names();
    // Named addresses that only branches refer to: local labels (the head of
    // a loop), which hold no calls of their own.
    std::unordered_set<std::uint32_t> branchedToOnly;
    for (const TargetList* targets : {&analysis.labels(), &analysis.unplaced()}) {
        for (const Target& target : *targets) {
            if (target.referenceCount != 0 && !target.call) {
                branchedToOnly.insert(target.address);
            }
        }
    }
    // Routine entries: the call targets, the function symbols, and the other
    // named addresses in the range. A name only branched to belongs to the
    // routine before it; only one ahead of every routine starts one itself.
    const ByOffsetFrom byOffset{analysis.baseAddress()};
    std::vector<std::uint32_t> entries;
    for (const CallSite& call : calls) {
        if (call.resolved) {
            entries.push_back(call.target);
        }
    }
    std::optional<std::uint32_t> firstLocal;
    if (names != nullptr) {
        for (const auto& label : names->labels) {
            if (!analysis.isListed(label.first)) {
                continue;
            }
            if (names->functions.count(label.first) != 0 || branchedToOnly.count(label.first) == 0) {
                entries.push_back(label.first);
            } else if (!firstLocal || byOffset(label.first, *firstLocal)) {
                firstLocal = label.first;
            }
        }
    }
    // In the order of their offsets from the base: a range may run through
    // FFFFFFFFh to 0.
    std::sort(entries.begin(), entries.end(), byOffset);
    if (firstLocal && (entries.empty() || byOffset(*firstLocal, entries.front()))) {
        entries.insert(entries.begin(), *firstLocal);
    }
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());

    std::map<std::pair<Node, Node>, std::uint32_t> edges;
    for (const CallSite& call : calls) {
        const auto holder = std::upper_bound(entries.begin(), entries.end(), call.address, byOffset);
        const Node from = holder == entries.begin() ? Node{NodeKind::Start, 0} : Node{NodeKind::Routine, *(holder - 1)};
        const Node to = call.resolved ? Node{NodeKind::Routine, call.target} : Node{NodeKind::Unresolved, 0};
        ++edges[{from, to}];
    }

    const auto nodeId = [](const Node& node) {
        std::string id;
        if (node.kind == NodeKind::Start) {
            id = "start";
        } else if (node.kind == NodeKind::Unresolved) {
            id = "unresolved";
        } else {
            appendDotString(id, addressText(node.address));
        }
        return id;
    };
    std::string text = "digraph calls {\n\tnode [shape=box, fontname=\"monospace\"];\n";
    const bool fromStart = std::any_of(edges.begin(), edges.end(),
                                       [](const auto& edge) { return edge.first.first.kind == NodeKind::Start; });
    if (fromStart && !analysis.spans().empty()) {
        text += "\tstart [label=";
        std::string label = "start of the range, ";
        label += addressText(analysis.baseAddress() + 2 * analysis.spans().front().begin);
        appendDotString(text, label);
        text += ", shape=plaintext];\n";
    }
    for (const std::uint32_t address : entries) {
        const std::string* name = names != nullptr ? names->labelAt(address) : nullptr;
        text += '\t';
        text += nodeId({NodeKind::Routine, address});
        text += " [label=";
        appendDotString(text, name != nullptr ? *name : addressText(address));
        text += "];\n";
    }
    const bool unresolved =
        std::any_of(calls.begin(), calls.end(), [](const CallSite& call) { return !call.resolved; });
    if (unresolved) {
        text += "\tunresolved [label=\"through a register or segment: not resolved\", shape=ellipse, style=dashed];\n";
    }
    for (const auto& [edge, count] : edges) {
        text += '\t';
        text += nodeId(edge.first);
        text += " -> ";
        text += nodeId(edge.second);
        if (count > 1) {
            text += " [label=\"";
            text += std::to_string(count);
            text += "\"]";
        }
        text += ";\n";
    }
    text += "}\n";
    out.write(text);
}

}  // namespace nervakol
