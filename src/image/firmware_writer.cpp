#include "image/firmware_writer.h"

#include <algorithm>

namespace nervakol {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr std::size_t recordBytes = 16;

// Made afresh for each record, since the sum starts at zero only on construction.
class RecordText {
public:
    explicit RecordText(std::string& out) : out_(out) {}
    void byte(unsigned value) {
        // The mask lets callers pass a shifted address whole: 12345h >> 8 is 123h and is written
        // as 23.
        value &= 0xFFu;
        out_ += hexDigits[value >> 4];
        out_ += hexDigits[value & 0xFu];
        sum_ += value;
    }
    unsigned sum() const { return sum_ & 0xFFu; }

private:
    std::string& out_;
    unsigned sum_ = 0;
};

// The pieces of every region that lie below 2^32, and those past it at 0.
std::vector<PlacedBytes> wrapped(const std::vector<PlacedBytes>& regions) {
    std::vector<PlacedBytes> pieces;
    for (const PlacedBytes& region : regions) {
        const std::uint64_t address = region.address & 0xFFFFFFFFu;
        // A region of 20h bytes at FFFFFFF0h gives 10h bytes there and a second piece of 10h bytes
        // at 0.
        const std::uint64_t below = std::min<std::uint64_t>(region.size, 0x100000000u - address);
        pieces.push_back({address, region.bytes, static_cast<std::size_t>(below)});
        if (below < region.size) {
            pieces.push_back({0, region.bytes + below, static_cast<std::size_t>(region.size - below)});
        }
    }
    return pieces;
}

}  // namespace

std::string intelHexText(const std::vector<PlacedBytes>& regions, const std::optional<StartAddress>& start) {
    std::string out;
    std::uint32_t upper = 0;
    for (const PlacedBytes& piece : wrapped(regions)) {
        std::size_t done = 0;
        while (done < piece.size) {
            const auto address = static_cast<std::uint32_t>(piece.address + done);
            if ((address >> 16) != upper) {
                upper = address >> 16;
                out += ':';
                RecordText record(out);
                record.byte(2);
                record.byte(0);
                record.byte(0);
                record.byte(4);
                record.byte(upper >> 8);
                record.byte(upper);
                record.byte(0x100u - record.sum());
                out += '\n';
            }
            // A record stays inside its 64 KiB segment.
            const std::size_t room = 0x10000u - (address & 0xFFFFu);
            const std::size_t count = std::min({recordBytes, piece.size - done, room});
            out += ':';
            RecordText record(out);
            record.byte(static_cast<unsigned>(count));
            record.byte(address >> 8);
            record.byte(address);
            record.byte(0);
            for (std::size_t k = 0; k < count; ++k) {
                record.byte(piece.bytes[done + k]);
            }
            record.byte(0x100u - record.sum());
            out += '\n';
            done += count;
        }
    }
    if (start) {
        out += ':';
        RecordText record(out);
        record.byte(4);
        record.byte(0);
        record.byte(0);
        record.byte(start->segmented ? 3 : 5);
        for (unsigned k = 4; k-- > 0;) {
            record.byte(start->value >> (8 * k));
        }
        record.byte(0x100u - record.sum());
        out += '\n';
    }
    out += ":00000001FF\n";
    return out;
}

std::string sRecordText(const std::vector<PlacedBytes>& regions, const std::optional<StartAddress>& start) {
    const std::vector<PlacedBytes> pieces = wrapped(regions);
    std::uint64_t highest = start ? std::uint64_t{start->value} + 1 : 0;
    for (const PlacedBytes& piece : pieces) {
        highest = std::max<std::uint64_t>(highest, piece.address + piece.size);
    }
    const unsigned width = highest <= 0x10000u ? 2 : highest <= 0x1000000u ? 3 : 4;
    const char dataType = static_cast<char>('0' + width - 1);  // S1, S2, S3
    const char endType = static_cast<char>('0' + 11 - width);  // S9, S8, S7
    std::string out = "S0030000FC\n";
    std::size_t records = 0;
    const auto put = [&](char type, std::uint32_t address, const std::uint8_t* bytes, std::size_t count,
                         unsigned addressBytes) {
        out += 'S';
        out += type;
        RecordText record(out);
        record.byte(static_cast<unsigned>(addressBytes + count + 1));
        for (unsigned k = addressBytes; k-- > 0;) {
            record.byte(address >> (8 * k));
        }
        for (std::size_t k = 0; k < count; ++k) {
            record.byte(bytes[k]);
        }
        record.byte(~record.sum());
        out += '\n';
    };
    for (const PlacedBytes& piece : pieces) {
        for (std::size_t done = 0; done < piece.size; done += recordBytes) {
            const std::size_t count = std::min(recordBytes, piece.size - done);
            put(dataType, static_cast<std::uint32_t>(piece.address + done), piece.bytes + done, count, width);
            ++records;
        }
    }
    if (records <= 0xFFFFu) {
        put('5', static_cast<std::uint32_t>(records), nullptr, 0, 2);
    } else if (records <= 0xFFFFFFu) {
        put('6', static_cast<std::uint32_t>(records), nullptr, 0, 3);
    }
    put(endType, start ? start->value : 0, nullptr, 0, width);
    return out;
}

std::size_t wrappedRegionCount(const std::vector<PlacedBytes>& regions) { return wrapped(regions).size(); }

namespace {

// Little-endian fields of an ELF32 file.
class ElfBytes {
public:
    void half(std::uint32_t value) { bytes(value, 2); }
    void word(std::uint32_t value) { bytes(value, 4); }
    void byte(std::uint32_t value) { out.push_back(static_cast<char>(value & 0xFFu)); }
    void alignTo(std::size_t boundary) { out.resize((out.size() + boundary - 1) / boundary * boundary, '\0'); }
    std::string out;

private:
    void bytes(std::uint32_t value, int count) {
        for (int k = 0; k < count; ++k) {
            byte(value >> (8 * k));
        }
    }
};

// Appends `name` and its NUL to a string table, and gives its offset.
std::uint32_t addName(std::string& table, std::string_view name) {
    const auto at = static_cast<std::uint32_t>(table.size());
    table.append(name);
    table.push_back('\0');
    return at;
}

}  // namespace

std::string elfExecutable(const std::vector<PlacedBytes>& regions, std::optional<std::uint32_t> start,
                          const std::vector<ElfSymbolEntry>& symbols) {
    std::vector<PlacedBytes> pieces = wrapped(regions);
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const PlacedBytes& a, const PlacedBytes& b) { return a.address < b.address; });
    constexpr std::uint32_t headerSize = 52, segmentSize = 32, sectionSize = 40, symbolSize = 16;
    const auto count = static_cast<std::uint32_t>(pieces.size());

    // Sections: 0 (none), a .text per region, then .symtab, .strtab and .shstrtab.
    std::string sectionNames(1, '\0');
    std::vector<std::uint32_t> textNames;
    for (std::uint32_t k = 0; k < count; ++k) {
        textNames.push_back(addName(sectionNames, k == 0 ? std::string(".text") : ".text." + std::to_string(k + 1)));
    }
    const std::uint32_t symtabName = addName(sectionNames, ".symtab");
    const std::uint32_t strtabName = addName(sectionNames, ".strtab");
    const std::uint32_t shstrtabName = addName(sectionNames, ".shstrtab");
    const std::uint32_t symtabIndex = count + 1;

    ElfBytes file;
    file.out.reserve(headerSize + count * segmentSize);
    file.out.append(
        "\x7F"
        "ELF\x01\x01\x01",
        7);
    file.out.resize(16, '\0');
    file.half(2);  // ET_EXEC
    file.half(0);  // EM_NONE
    file.word(1);
    file.word(start.value_or(0));
    file.word(headerSize);
    const std::size_t sectionsAtField = file.out.size();
    file.word(0);  // e_shoff, below
    file.word(0);
    file.half(headerSize);
    file.half(segmentSize);
    file.half(count);
    file.half(sectionSize);
    file.half(count + 4);
    file.half(count + 3);

    // The program headers, then each region's bytes.
    std::uint32_t offset = headerSize + count * segmentSize;
    for (const PlacedBytes& piece : pieces) {
        file.word(1);  // PT_LOAD
        file.word(offset);
        file.word(static_cast<std::uint32_t>(piece.address));
        file.word(static_cast<std::uint32_t>(piece.address));
        file.word(static_cast<std::uint32_t>(piece.size));
        file.word(static_cast<std::uint32_t>(piece.size));
        file.word(5);  // PF_R | PF_X
        file.word(1);
        offset += static_cast<std::uint32_t>(piece.size);
    }
    std::vector<std::uint32_t> regionOffsets;
    for (const PlacedBytes& piece : pieces) {
        regionOffsets.push_back(static_cast<std::uint32_t>(file.out.size()));
        file.out.append(reinterpret_cast<const char*>(piece.bytes), piece.size);
    }

    // The symbols, each in the section of the region that holds it (an
    // address just past a region, or in none, is absolute).
    file.alignTo(4);
    const auto symtabAt = static_cast<std::uint32_t>(file.out.size());
    std::string names(1, '\0');
    file.out.append(symbolSize, '\0');
    for (const ElfSymbolEntry& symbol : symbols) {
        const auto holder = std::upper_bound(pieces.begin(), pieces.end(), symbol.address,
                                             [](std::uint32_t a, const PlacedBytes& p) { return a < p.address; });
        std::uint32_t section = 0xFFF1;  // SHN_ABS
        if (holder != pieces.begin() && symbol.address - std::prev(holder)->address < std::prev(holder)->size) {
            section = static_cast<std::uint32_t>(holder - pieces.begin());
        }
        const unsigned type = symbol.kind == ElfSymbolEntry::Kind::Function ? 2
                              : symbol.kind == ElfSymbolEntry::Kind::Object ? 1
                                                                            : 0;
        file.word(addName(names, symbol.name));
        file.word(symbol.address);
        file.word(symbol.size);
        file.byte(1u << 4 | type);  // STB_GLOBAL
        file.byte(0);
        file.half(section);
    }
    const auto symtabSize = static_cast<std::uint32_t>(file.out.size()) - symtabAt;
    const auto strtabAt = static_cast<std::uint32_t>(file.out.size());
    file.out.append(names);
    const auto shstrtabAt = static_cast<std::uint32_t>(file.out.size());
    file.out.append(sectionNames);

    file.alignTo(4);
    const auto sectionsAt = static_cast<std::uint32_t>(file.out.size());
    for (int k = 0; k < 4; ++k) {
        file.out[sectionsAtField + static_cast<std::size_t>(k)] = static_cast<char>(sectionsAt >> (8 * k));
    }
    const auto section = [&](std::uint32_t name, std::uint32_t type, std::uint32_t flags, std::uint32_t address,
                             std::uint32_t at, std::uint32_t size, std::uint32_t link, std::uint32_t info,
                             std::uint32_t align, std::uint32_t entrySize) {
        for (const std::uint32_t field : {name, type, flags, address, at, size, link, info, align, entrySize}) {
            file.word(field);
        }
    };
    section(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (std::uint32_t k = 0; k < count; ++k) {
        section(textNames[k], 1, 6, static_cast<std::uint32_t>(pieces[k].address), regionOffsets[k],
                static_cast<std::uint32_t>(pieces[k].size), 0, 0, 1, 0);  // SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR
    }
    section(symtabName, 2, 0, 0, symtabAt, symtabSize, symtabIndex + 1, 1, 4, symbolSize);
    section(strtabName, 3, 0, 0, strtabAt, static_cast<std::uint32_t>(names.size()), 0, 0, 1, 0);
    section(shstrtabName, 3, 0, 0, shstrtabAt, static_cast<std::uint32_t>(sectionNames.size()), 0, 0, 1, 0);
    return file.out;
}

}  // namespace nervakol
