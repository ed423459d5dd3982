#pragma once

// ELF files the tests write: a small ELF32 little-endian file with one
// segment and a symbol table, for the reader's tests and the command line's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nervakol {

// A small ELF32 little-endian file: the header, one PT_LOAD segment of `code`
// loaded at `physical` (running at `virtualAddress`), and a section table of
// a null section, .text, .symtab and .strtab with the given symbols.
struct ElfSymbolRow {
    std::string name;
    std::uint32_t value;
    std::uint32_t size;
    unsigned type;     // 0 NOTYPE, 1 OBJECT, 2 FUNC, 3 SECTION, 4 FILE
    unsigned binding;  // 0 LOCAL, 1 GLOBAL
    std::uint16_t section;
};

class ElfWriter {
public:
    std::vector<std::uint8_t> bytes;

    void put(std::size_t at, std::uint64_t value, unsigned size) {
        if (bytes.size() < at + size) {
            bytes.resize(at + size);
        }
        for (unsigned k = 0; k < size; ++k) {
            bytes[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
        }
    }
    std::size_t append(const std::vector<std::uint8_t>& data) {
        const std::size_t at = bytes.size();
        bytes.insert(bytes.end(), data.begin(), data.end());
        return at;
    }
};

// One more PT_LOAD segment: `size` bytes of the code from `codeOffset`.
struct ExtraSegment {
    std::uint32_t codeOffset;
    std::uint32_t size;
    std::uint32_t physical;
    std::uint32_t virtualAddress;
};

// Offsets of the fields the fault tests change.
struct Layout {
    std::size_t programHeader;
    std::size_t sectionTable;
    std::size_t symbols;
    std::size_t strings;
};

inline std::vector<std::uint8_t> makeElf(const std::vector<std::uint8_t>& code, std::uint32_t physical,
                                         std::uint32_t virtualAddress, const std::vector<ElfSymbolRow>& symbols,
                                         Layout* layout = nullptr, const std::vector<ExtraSegment>& extra = {}) {
    ElfWriter w;
    w.bytes.assign(52, 0);
    w.bytes[0] = 0x7F;
    w.bytes[1] = 'E';
    w.bytes[2] = 'L';
    w.bytes[3] = 'F';
    w.bytes[4] = 1;  // ELF32
    w.bytes[5] = 1;  // little-endian
    w.bytes[6] = 1;
    w.put(16, 2, 2);                 // ET_EXEC
    w.put(18, 0x1234, 2);            // a machine number nobody has
    w.put(20, 1, 4);                 // version
    w.put(24, virtualAddress, 4);    // entry
    w.put(28, 52, 4);                // program headers right after the header
    w.put(40, 52, 2);                // header size
    w.put(42, 32, 2);                // program header size
    w.put(44, 1 + extra.size(), 2);  // the code's program header, then the extra ones
    w.put(46, 40, 2);                // section header size
    const std::size_t programHeader = 52;
    w.bytes.resize(programHeader + 32 * (1 + extra.size()));
    const std::size_t codeAt = w.append(code);
    w.put(programHeader, 1, 4);  // PT_LOAD
    w.put(programHeader + 4, codeAt, 4);
    w.put(programHeader + 8, virtualAddress, 4);
    w.put(programHeader + 12, physical, 4);
    w.put(programHeader + 16, code.size(), 4);
    w.put(programHeader + 20, code.size(), 4);
    for (std::size_t k = 0; k < extra.size(); ++k) {
        const std::size_t at = programHeader + 32 * (k + 1);
        w.put(at, 1, 4);
        w.put(at + 4, codeAt + extra[k].codeOffset, 4);
        w.put(at + 8, extra[k].virtualAddress, 4);
        w.put(at + 12, extra[k].physical, 4);
        w.put(at + 16, extra[k].size, 4);
        w.put(at + 20, extra[k].size, 4);
    }
    std::vector<std::uint8_t> strings = {0};
    std::vector<std::uint8_t> table(16, 0);
    for (const ElfSymbolRow& symbol : symbols) {
        const std::size_t name = strings.size();
        strings.insert(strings.end(), symbol.name.begin(), symbol.name.end());
        strings.push_back(0);
        std::vector<std::uint8_t> entry(16, 0);
        for (unsigned k = 0; k < 4; ++k) {
            entry[k] = static_cast<std::uint8_t>(name >> (8 * k));
            entry[4 + k] = static_cast<std::uint8_t>(symbol.value >> (8 * k));
            entry[8 + k] = static_cast<std::uint8_t>(symbol.size >> (8 * k));
        }
        entry[12] = static_cast<std::uint8_t>(symbol.binding << 4 | symbol.type);
        entry[14] = static_cast<std::uint8_t>(symbol.section);
        entry[15] = static_cast<std::uint8_t>(symbol.section >> 8);
        table.insert(table.end(), entry.begin(), entry.end());
    }
    const std::size_t symbolsAt = w.append(table);
    const std::size_t stringsAt = w.append(strings);
    const std::size_t sectionTable = w.bytes.size();
    w.bytes.resize(sectionTable + 4 * 40);
    const auto section = [&](unsigned k, std::uint32_t type, std::uint32_t flags, std::uint32_t address,
                             std::size_t offset, std::size_t size, std::uint32_t link, std::uint32_t entrySize) {
        const std::size_t at = sectionTable + 40 * k;
        w.put(at + 4, type, 4);
        w.put(at + 8, flags, 4);
        w.put(at + 12, address, 4);
        w.put(at + 16, offset, 4);
        w.put(at + 20, size, 4);
        w.put(at + 24, link, 4);
        w.put(at + 36, entrySize, 4);
    };
    section(1, 1, 6, virtualAddress, codeAt, code.size(), 0, 0);  // .text: PROGBITS, ALLOC + EXEC
    section(2, 2, 0, 0, symbolsAt, table.size(), 3, 16);          // .symtab
    section(3, 3, 0, 0, stringsAt, strings.size(), 0, 0);         // .strtab
    w.put(32, sectionTable, 4);
    w.put(48, 4, 2);
    if (layout != nullptr) {
        *layout = {programHeader, sectionTable, symbolsAt, stringsAt};
    }
    return w.bytes;
}

}  // namespace nervakol
