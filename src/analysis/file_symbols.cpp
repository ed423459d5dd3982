/*
 * Works in two passes: the first lists objects' words as data and picks one symbol per address,
 * the second turns the picks into labels, sizes and functions. The names already present are
 * collected in between, so a symbol cannot take one of them for another address.
 */
#include "analysis/file_symbols.h"

#include <map>
#include <set>

#include "names/identifier.h"

namespace nervakol {

bool addFileSymbols(const std::vector<ElfSymbol>& symbols, std::uint32_t shift, Annotations& names,
                    std::vector<PassedOverSymbol>& passedOver) {
    bool added = false;
    std::map<std::uint32_t, const ElfSymbol*> chosen;  // by listed address
    for (const ElfSymbol& symbol : symbols) {
        const std::uint32_t address = symbol.address + shift;
        if (symbol.object) {
            // Data words, named as a function is (a table, a string).
            const std::uint64_t last = std::uint64_t{address} + symbol.size - 1;
            // Done before the name is checked, so an object passed over for its name is still
            // data. The 64-bit end is cut at the top: FFFFFFF0h with size 20h ends at FFFFFFFFh.
            names.data.push_back({address, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, 0xFFFFFFFFu))});
            added = true;
        }
        if (std::string fault = identifierFault(symbol.name, address); !fault.empty()) {
            passedOver.push_back({address, std::move(fault)});
            continue;
        }
        const auto [at, fresh] = chosen.emplace(address, &symbol);
        if (!fresh && symbol.global && !at->second->global) {
            at->second = &symbol;
        }
    }
    std::set<std::string_view> taken;
    for (const auto& [address, name] : names.labels) {
        taken.insert(name);
    }
    for (const auto& [address, symbol] : chosen) {
        // The address is tested first, so a symbol that loses to an existing label does not use up
        // its name. Addresses ascend here, so a shared name goes to the lowest one without a
        // label.
        if (names.labels.count(address) == 0 && taken.insert(symbol->name).second) {
            names.labels.emplace(address, std::string(symbol->name));
            if (symbol->size != 0) {
                names.sizes.emplace(address, symbol->size);
            }
            if (!symbol->object && (symbol->function || symbol->global)) {
                names.functions.insert(address);
            }
            added = true;
        }
    }
    return added;
}

}  // namespace nervakol
