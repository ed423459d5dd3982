// The ELF reader over files the tests write: what a segment and a section
// give, symbols as names, and every fault the file's numbers can claim, each
// said without a read outside the file.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "image/elf_file.h"
#include "image/elf_writer.h"

namespace nervakol {
namespace {

std::string hex(std::size_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%zXh", value);
    return text;
}

std::string_view textOf(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

const std::vector<std::uint8_t> code = {0xA0, 0x02, 0xFF, 0xFF, 0xF8, 0xFF, 0xE0, 0x80, 0x34, 0x12};

TEST(ElfFile, SegmentsAtTheirPhysicalAddressAndSymbolsAsNames) {
    const std::vector<ElfSymbolRow> symbols = {
        {"local_reset", 0x20000000, 0, 2, 0, 1},  // a local and a global at one address
        {"reset", 0x20000000, 0, 2, 1, 1},
        {"helper", 0x20000004, 0, 0, 0, 1},
        {".Lskip", 0x20000002, 0, 0, 0, 1},
        {"table", 0x20000006, 4, 1, 1, 1},
        {"empty", 0x20000006, 0, 1, 1, 1},   // an object without a size
        {"text", 0x20000000, 0, 3, 0, 1},    // a section symbol
        {"undefined", 0, 0, 2, 1, 0},        // undefined
        {"in_ram", 0x30000000, 0, 2, 1, 1},  // outside every segment
    };
    ElfImage elf;
    FirmwareError error;
    const std::vector<std::uint8_t> file = makeElf(code, 0x8000, 0x20000000, symbols);  // the names point into it
    ASSERT_TRUE(parseElf(textOf(file), elf, error)) << error.what;
    ASSERT_EQ(elf.image.runs.size(), 1u);
    EXPECT_EQ(elf.image.runs[0].address, 0x8000u);
    EXPECT_EQ(elf.image.runs[0].bytes, code);
    EXPECT_EQ(elf.machine, 0x1234);
    EXPECT_EQ(elf.image.startAddress, "20000000h");
    std::vector<std::string> names;
    for (const ElfSymbol& symbol : elf.symbols) {
        names.push_back(std::string(symbol.name) + "@" + std::to_string(symbol.address));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"local_reset@32768", "reset@32768", "helper@32772", "table@32774"}));
    EXPECT_TRUE(elf.symbols[3].object);
    EXPECT_EQ(elf.symbols[3].size, 4u);
    EXPECT_FALSE(elf.symbols[0].global);
    EXPECT_TRUE(elf.symbols[1].global);
}

// Segments that repeat or overlap one another are one run, read once; where
// they overlap with other bytes, the file is refused. A symbol takes the first
// segment in the table whose bytes hold it.
TEST(ElfFile, OverlappingSegmentsAreOneRunOrAFault) {
    const std::vector<ElfSymbolRow> symbols = {{"tail", 0x20000008, 0, 2, 1, 1}, {"shifted", 0x30000002, 0, 2, 1, 1}};
    const struct {
        const char* what;
        std::vector<ExtraSegment> extra;
        std::string fault;
        std::vector<std::string> names;
    } table[] = {
        {"the same segment three times",
         {{0, 10, 0x8000, 0x20000000}, {0, 10, 0x8000, 0x20000000}},
         "",
         {"tail@32776"}},
        {"a view of its second half at the same distance", {{4, 6, 0x8004, 0x20000004}}, "", {"tail@32776"}},
        // The same bytes at another distance: they must agree, and here they
        // do not (A0 02 at 8002h against FF FF).
        {"its first word again at 8002h", {{0, 2, 0x8002, 0x30000000}}, "segment 1 gives 0008002h another byte", {}},
        // The second half again at 8004h, from another place in the file that
        // holds the same bytes: only the code's own bytes serve here, so the
        // segment maps FF FF from offset 2 over 8004h's F8 FF.
        {"another stretch over 8004h", {{2, 2, 0x8004, 0x30000000}}, "segment 1 gives 0008004h another byte", {}},
        // Two segments hold the symbol where it runs: the first in the table places it.
        {"a later segment at the symbol's address", {{8, 2, 0x9000, 0x20000008}}, "", {"tail@32776"}},
        // A segment that ends exactly at 2^32, with a symbol at its last word.
        {"a segment ending at 2^32", {{0, 4, 0xFFFFFFFCu, 0x30000000}}, "", {"tail@32776", "shifted@4294967294"}},
    };
    for (const auto& row : table) {
        ElfImage elf;
        FirmwareError error;
        const std::vector<std::uint8_t> file = makeElf(code, 0x8000, 0x20000000, symbols, nullptr, row.extra);
        const bool read = parseElf(textOf(file), elf, error);
        if (!row.fault.empty()) {
            EXPECT_FALSE(read) << row.what;
            EXPECT_EQ(error.what.substr(0, row.fault.size()), row.fault) << row.what;
            continue;
        }
        ASSERT_TRUE(read) << row.what << ": " << error.what;
        EXPECT_EQ(elf.image.runs[0].address, 0x8000u) << row.what;
        EXPECT_EQ(elf.image.runs[0].bytes, code) << row.what;
        std::vector<std::string> names;
        for (const ElfSymbol& symbol : elf.symbols) {
            names.push_back(std::string(symbol.name) + "@" + std::to_string(symbol.address));
        }
        EXPECT_EQ(names, row.names) << row.what;
    }
}

// Whatever a field claims, the reader says what is wrong, never reads
// outside the file and never crashes.
TEST(ElfFile, EveryFaultIsSaid) {
    Layout at{};
    const std::vector<std::uint8_t> good = makeElf(code, 0x8000, 0x8000, {{"reset", 0x8000, 0, 2, 1, 1}}, &at);
    ElfImage elf;
    FirmwareError error;
    ASSERT_TRUE(parseElf(textOf(good), elf, error)) << error.what;
    // Cut at every length: a fault or, past the last table, a file still read.
    for (std::size_t length = 0; length < good.size(); ++length) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
        if (!parseElf(textOf(cut), elf, error)) {
            EXPECT_FALSE(error.what.empty()) << length;
        }
    }
    const auto faultOf = [&](const std::function<void(ElfWriter&)>& change) {
        ElfWriter w;
        w.bytes = good;
        change(w);
        ElfImage image;
        FirmwareError fault;
        return parseElf(textOf(w.bytes), image, fault) ? std::string("read") : fault.what;
    };
    // A segment that holds no file bytes (memory only) gives no run.
    {
        ElfWriter w;
        w.bytes = good;
        w.put(at.programHeader + 16, 0, 4);
        ElfImage empty;
        ASSERT_TRUE(parseElf(textOf(w.bytes), empty, error)) << error.what;
        EXPECT_TRUE(empty.image.runs.empty());
    }
    EXPECT_EQ(faultOf([](ElfWriter& w) { w.bytes[0] = 0; }), "not an ELF file (no ELF magic)");
    EXPECT_EQ(faultOf([](ElfWriter& w) { w.bytes[4] = 3; }), "unknown ELF class 3 (1 is ELF32, 2 is ELF64)");
    EXPECT_EQ(faultOf([](ElfWriter& w) { w.bytes.resize(40); }), "the file ends inside the ELF header");
    EXPECT_EQ(faultOf([](ElfWriter& w) { w.put(32, 0xFFFFFF00u, 4); }),
              "the section header table (4 entries at offset FFFFFF00h) runs past the end of the file");
    // A count that, times its entry size, passes the file.
    EXPECT_EQ(faultOf([](ElfWriter& w) { w.put(48, 0xFFFF, 2); }),
              "the section header table (65535 entries at offset " + hex(at.sectionTable) +
                  ") runs past the end of the file");
    EXPECT_EQ(faultOf([](ElfWriter& w) { w.put(46, 8, 2); }),
              "the section header table entries of 8 bytes, less than the 40 they hold");
    EXPECT_EQ(faultOf([&](ElfWriter& w) { w.put(at.programHeader + 4, 0x7FFFFFF0u, 4); }),
              "segment 0 (10 bytes at offset 7FFFFFF0h) runs past the end of the file");
    EXPECT_EQ(faultOf([&](ElfWriter& w) { w.put(at.programHeader + 12, 0xFFFFFFFAu, 4); }),
              "segment 0 at FFFFFFFAh runs past FFFFFFFFh");
    EXPECT_EQ(faultOf([&](ElfWriter& w) { w.put(at.symbols + 16, 0x7FFFFFFFu, 4); }),
              "symbol 1's name lies past its string table");
    EXPECT_EQ(faultOf([&](ElfWriter& w) { w.put(at.sectionTable + 2 * 40 + 24, 9, 4); }),
              "the symbol table's string table does not exist");
    EXPECT_EQ(faultOf([&](ElfWriter& w) { w.put(at.sectionTable + 3 * 40 + 20, 0x10000, 4); }),
              "section 3 (65536 bytes at offset " + hex(at.strings) + ") runs past the end of the file");
    EXPECT_EQ(faultOf([&](ElfWriter& w) { w.put(at.sectionTable + 2 * 40 + 36, 4, 4); }),
              "the symbol table's entries are too small");
    // A name whose string never ends inside its table.
    EXPECT_EQ(faultOf([&](ElfWriter& w) { w.bytes[at.strings + 6] = 'x'; }),
              "symbol 1's name does not end inside its string table");
}

}  // namespace
}  // namespace nervakol
