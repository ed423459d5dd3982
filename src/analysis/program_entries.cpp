/*
 * Gathers addresses for a control-flow walk to start from and turns what the walk finds back into
 * names. givenEntries and vectorTargets produce trusted entries; followProgram appends the given
 * ones to the caller's, runs the walk, then has nameFoundTargets record the targets. On the same
 * Annotations, vectorTargets has to run before nameFoundTargets: the latter appends jump tables to
 * the vectors, and the former would make a function of every target in them.
 */
#include "analysis/program_entries.h"

#include <string>
#include <string_view>
#include <utility>

#include "common/address_text.h"
#include "names/identifier.h"

namespace nervakol {

std::optional<std::uint16_t> wordAt(const ProgramWords& program, std::uint32_t base, std::uint32_t address) {
    // Unsigned, so an address below the base becomes a large offset and is left to the region
    // lookup.
    const std::uint32_t offset = address - base;
    if ((offset & 1u) != 0) {
        return std::nullopt;
    }
    const RegionWords* region = program.regionOf(offset >> 1);
    if (region == nullptr) {
        return std::nullopt;
    }
    const std::size_t local = (offset >> 1) - region->firstWord;
    // Low byte first: the bytes 34h 12h give 1234h.
    return static_cast<std::uint16_t>(region->image.bytes[2 * local] | region->image.bytes[2 * local + 1] << 8);
}

namespace {

// The name of `target`: the one it has, or one made for it.
const std::string& nameOf(Annotations& names, std::uint32_t target, bool call) {
    if (const std::string* name = names.labelAt(target)) {
        return *name;
    }
    // The first use settles the prefix: a target first jumped to and later called keeps its loc_
    // name, though the caller still adds it to the functions.
    std::string generated = (call ? "sub_" : "loc_") + addressText(target);
    generated.pop_back();  // the h
    return names.labels.emplace(target, std::move(generated)).first->second;
}

}  // namespace

void nameFoundTargets(const FlowResult& flow, const ProgramWords& program, std::uint32_t base, Annotations& names) {
    for (const CodePointer& pointer : flow.pointers) {
        nameOf(names, pointer.target, pointer.call);
        if (pointer.loadedAt) {
            names.pointerLoads.insert(*pointer.loadedAt);
        }
        if (pointer.call) {
            names.functions.insert(pointer.target);
        }
    }
    for (const JumpTable& table : flow.tables) {
        names.vectors.push_back({table.address, table.entries});
        for (std::uint32_t k = 0; k < table.entries; ++k) {
            const std::uint32_t address = table.address + 2 * k;
            const std::optional<std::uint16_t> word = wordAt(program, base, address);
            if (!word) {
                // k still counts the skipped word, so later case numbers match their place in the
                // table.
                continue;
            }
            // With base 8000h, a word 0240h as entry 3 of a table at 8100h gives the target 8240h,
            // and the comment "case 3" goes to the word at 8106h.
            const std::uint32_t target = base + *word;
            const std::string& name = nameOf(names, target, table.call);
            if (table.call) {
                names.functions.insert(target);
            }
            names.comments.emplace(address, "case " + std::to_string(k) + ": " + name);
        }
    }
}

FlowResult followProgram(const ProgramWords& program, std::uint32_t base, const LoadedProgram& loaded,
                         std::uint32_t shift, const Annotations& names, std::vector<FlowEntry> entries,
                         Annotations& named) {
    for (FlowEntry& entry : givenEntries(loaded, shift, names)) {
        entries.push_back(std::move(entry));
    }
    FlowResult flow = followControlFlow(program, base, std::move(entries), &names);
    // Naming starts only once the entries are gathered and the walk is over, so names and named
    // may be the same object.
    nameFoundTargets(flow, program, base, named);
    return flow;
}

std::vector<FlowEntry> vectorTargets(const ProgramWords& program, std::uint32_t base, Annotations& names) {
    std::vector<FlowEntry> entries;
    // The body adds labels, functions and comments but leaves the vectors alone, which keeps this
    // iteration valid.
    for (const VectorTable& table : names.vectors) {
        for (std::uint32_t k = 0; k < table.count; ++k) {
            const std::uint32_t address = table.address + 2 * k;
            const std::optional<std::uint16_t> word = wordAt(program, base, address);
            if (!word) {
                continue;  // outside the image: nothing to point to
            }
            const std::uint32_t target = base + *word;  // a 16-bit absolute target
            const std::string* name = names.labelAt(target);
            // Two vectors with one target share a name: the second finds the label made for the
            // first, yet each adds an entry of its own.
            if (name == nullptr) {
                std::string generated = "sub_" + addressText(target);
                generated.pop_back();  // the h
                name = &names.labels.emplace(target, std::move(generated)).first->second;
            }
            names.functions.insert(target);
            names.comments.emplace(address, "vector: " + *name);
            entries.push_back({target, "vector at " + addressText(address), true});
        }
    }
    return entries;
}

std::vector<FlowEntry> givenEntries(const LoadedProgram& loaded, std::uint32_t shift, const Annotations& names) {
    std::vector<FlowEntry> entries;
    for (ProgramEntry& entry : loaded.entries(shift, [](std::string_view name, std::uint32_t address) {
             return identifierFault(name, address).empty();
         })) {
        entries.push_back({entry.address, std::move(entry.why), true});
    }
    for (const std::uint32_t address : names.code) {
        entries.push_back({address, "a code line of the names file", true});
    }
    for (const std::uint32_t address : names.codeSymbols) {
        const std::string* name = names.labelAt(address);
        // A code symbol without a label still gives an entry, with nothing after "nm symbol ".
        entries.push_back({address, "nm symbol " + (name != nullptr ? *name : std::string()), true});
    }
    return entries;
}

}  // namespace nervakol
