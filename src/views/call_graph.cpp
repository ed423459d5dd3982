#include "views/call_graph.h"

#include <algorithm>
#include <map>
#include <string>

#include "engine/decode.h"
#include "engine/line_format.h"
#include "views/markup_text.h"

namespace nervakol {
namespace {

bool inData(const Annotations* names, std::uint32_t address) {
    if (names == nullptr) {
        return false;
    }
    return std::any_of(names->data.begin(), names->data.end(),
                       [&](const DataWords& words) { return address >= words.first && address <= words.last; });
}

std::string addressText(std::uint32_t address) {
    StringSink text;
    formatTo<"%07Xh">(text, address);
    return text.text();
}

enum class NodeKind { Routine, Start, Unresolved };
struct Node {
    NodeKind kind;
    std::uint32_t address;  // a routine's
    auto operator<=>(const Node&) const = default;
};

}  // namespace

void CallGraph::add(const ImageView& image, const ListingRange& range) {
    const std::uint32_t wordCount = image.wordCount();
    const std::uint32_t end = std::min(range.endWord, wordCount);
    if (range.startWord >= end) {
        return;
    }
    listed_.push_back({range.baseAddress + 2 * range.startWord, range.baseAddress + 2 * (end - 1)});
    forEachTransfer(
        image, range.baseAddress, wordCount, range.startWord, end, [](std::uint32_t) {},
        [&](std::uint32_t index, const InstructionFacts& facts) {
            const std::uint32_t address = range.baseAddress + 2 * index;
            if (facts.kind == InstructionKind::Call && !inData(names_, address)) {
                calls_.push_back({address, facts.hasTarget, facts.target});
            }
        });
}

void CallGraph::print(OutputSink& out) const {
    // Routine entries: the call targets and the named addresses in the range.
    std::vector<std::uint32_t> entries;
    for (const Call& call : calls_) {
        if (call.resolved) {
            entries.push_back(call.target);
        }
    }
    if (names_ != nullptr) {
        for (const auto& label : names_->labels) {
            const std::uint32_t address = label.first;
            const bool listed = std::any_of(listed_.begin(), listed_.end(), [&](const Span& span) {
                return address >= span.first && address <= span.last;
            });
            if (listed) {
                entries.push_back(address);
            }
        }
    }
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());

    std::map<std::pair<Node, Node>, std::uint32_t> edges;
    for (const Call& call : calls_) {
        const auto holder = std::upper_bound(entries.begin(), entries.end(), call.address);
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
    if (fromStart && !listed_.empty()) {
        text += "\tstart [label=";
        std::string label = "start of the range, ";
        label += addressText(listed_.front().first);
        appendDotString(text, label);
        text += ", shape=plaintext];\n";
    }
    for (const std::uint32_t address : entries) {
        const std::string* name = names_ != nullptr ? names_->labelAt(address) : nullptr;
        text += '\t';
        text += nodeId({NodeKind::Routine, address});
        text += " [label=";
        appendDotString(text, name != nullptr ? *name : addressText(address));
        text += "];\n";
    }
    const bool unresolved = std::any_of(calls_.begin(), calls_.end(), [](const Call& call) { return !call.resolved; });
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
