#include "image/elf_file.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>

#include "common/address_text.h"

namespace nervakol {
namespace {

constexpr std::uint32_t PT_LOAD = 1;
constexpr std::uint32_t SHT_SYMTAB = 2;
constexpr std::uint32_t SHT_NOBITS = 8;
constexpr std::uint32_t SHT_DYNSYM = 11;
constexpr std::uint64_t SHF_ALLOC = 2;
constexpr unsigned STT_NOTYPE = 0;
constexpr unsigned STT_OBJECT = 1;
constexpr unsigned STT_FUNC = 2;
constexpr unsigned STB_LOCAL = 0;
constexpr std::uint16_t SHN_UNDEF = 0;

// Reads the file's numbers in its own byte order, each read checked against
// the file's size: a number past the end is a fault, never a read outside.
class Reader {
public:
    // The file is viewed, not copied, so its bytes must outlive the Reader and every view that
    // bytes() hands out.
    Reader(std::string_view file, bool bigEndian) : file_(file), big_(bigEndian) {}

    // Subtracting instead of adding keeps a huge offset plus size from wrapping round to a small
    // sum. In a file of 100 bytes, offset 90 with size 10 fits, size 11 does not, and offset 100
    // fits only with size 0.
    bool fits(std::uint64_t offset, std::uint64_t size) const {
        return offset <= file_.size() && size <= file_.size() - offset;
    }
    // Builds the value from its most significant byte down, whichever end that is stored at.
    // Little-endian bytes 34 12 with size 2 read offset + 1 first, giving 12h, then offset + 0,
    // giving 1234h. The caller must have established with fits() that the range is in the file,
    // and size is at most 8.
    std::uint64_t number(std::uint64_t offset, unsigned size) const {
        std::uint64_t value = 0;
        for (unsigned k = 0; k < size; ++k) {
            const auto byte = static_cast<unsigned char>(file_[offset + (big_ ? k : size - 1 - k)]);
            value = value << 8 | byte;
        }
        return value;
    }
    std::string_view bytes(std::uint64_t offset, std::uint64_t size) const {
        return file_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    }

private:
    std::string_view file_;
    bool big_;
};

// A section header with its fields widened to 64 bits, so that only readSections has to know the
// two layouts. For a symbol table, `link` is the index of the section that holds its names.
struct Section {
    std::uint32_t type;
    std::uint64_t flags;
    std::uint64_t address;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint32_t link;
    std::uint64_t entrySize;
};

class Parser {
public:
    Parser(std::string_view file, ElfImage& elf, FirmwareError& error) : file_(file), elf_(elf), error_(error) {}

    bool run() {
        if (file_.size() < 16 || !looksLikeElf(file_)) {
            return fail("not an ELF file (no ELF magic)");
        }
        const auto kind = static_cast<unsigned char>(file_[4]);
        const auto order = static_cast<unsigned char>(file_[5]);
        if (kind != 1 && kind != 2) {
            return fail("unknown ELF class " + std::to_string(kind) + " (1 is ELF32, 2 is ELF64)");
        }
        if (order != 1 && order != 2) {
            return fail("unknown ELF data encoding " + std::to_string(order) + " (1 is little-endian, 2 big)");
        }
        wide_ = kind == 2;
        reader_.emplace_back(file_, order == 2);
        const std::uint64_t headerSize = wide_ ? 64 : 52;
        if (!r().fits(0, headerSize)) {
            return fail("the file ends inside the ELF header");
        }
        relocatable_ = r().number(16, 2) == 1;  // ET_REL: symbols count from their sections
        elf_.machine = static_cast<std::uint16_t>(r().number(18, 2));
        const std::uint64_t entry = word(24);
        const std::uint64_t programOffset = word(wide_ ? 32 : 28);
        const std::uint64_t sectionOffset = word(wide_ ? 40 : 32);
        const std::uint64_t programEntrySize = r().number(wide_ ? 54 : 42, 2);
        const std::uint64_t programCount = r().number(wide_ ? 56 : 44, 2);
        const std::uint64_t sectionEntrySize = r().number(wide_ ? 58 : 46, 2);
        const std::uint64_t sectionCount = r().number(wide_ ? 60 : 48, 2);
        if (!readSections(sectionOffset, sectionEntrySize, sectionCount)) {
            return false;
        }
        if (programCount != 0) {
            if (!readSegments(programOffset, programEntrySize, programCount)) {
                return false;
            }
        } else if (!readAllocatedSections()) {
            return false;
        }
        if (!joinPiecesIntoRuns()) {
            return false;
        }
        if (entry > 0xFFFFFFFFu) {
            return fail("the entry point " + hexText(entry) + " lies past FFFFFFFFh");
        }
        if (entry != 0 || !elf_.image.runs.empty()) {
            elf_.image.startAddress = addressText(static_cast<std::uint32_t>(entry));
            elf_.image.startValue = static_cast<std::uint32_t>(entry);
        }
        return readSymbols();
    }

private:
    // Usable only once run has stored the Reader; front() of an empty vector is undefined.
    const Reader& r() const { return reader_.front(); }
    std::uint64_t word(std::uint64_t offset) const { return r().number(offset, wide_ ? 8 : 4); }

    bool fail(std::string what) {
        error_ = {0, std::move(what)};
        return false;
    }

    // A table of `count` entries of `entrySize` bytes at `offset`, each at
    // least `least` bytes, wholly inside the file.
    bool checkTable(std::string_view what, std::uint64_t offset, std::uint64_t entrySize, std::uint64_t count,
                    std::uint64_t least) {
        // An empty table is accepted before its other fields are looked at, so its offset and
        // entry size may hold anything.
        if (count == 0) {
            return true;
        }
        // Larger entries are fine: the callers step by entrySize and ignore the extra bytes.
        // Refusing small ones also keeps zero out of the division below.
        if (entrySize < least) {
            return fail(std::string(what) + " entries of " + std::to_string(entrySize) + " bytes, less than the " +
                        std::to_string(least) + " they hold");
        }
        // Bounding the count by division first means the product cannot wrap. With a file of 1000
        // bytes and entries of 64, at most 15 pass, and the offset must then leave room for them.
        if (count > file_.size() / entrySize || !r().fits(offset, entrySize * count)) {
            return fail(std::string(what) + " (" + std::to_string(count) + " entries at offset " + hexText(offset) +
                        ") runs past the end of the file");
        }
        return true;
    }

    // Stores every entry, the unused ones too, so that an index into sections_ equals the section
    // number that links and symbols use.
    bool readSections(std::uint64_t offset, std::uint64_t entrySize, std::uint64_t count) {
        if (!checkTable("the section header table", offset, entrySize, count, wide_ ? 64 : 40)) {
            return false;
        }
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t at = offset + k * entrySize;
            Section section{};
            section.type = static_cast<std::uint32_t>(r().number(at + 4, 4));
            section.flags = wide_ ? r().number(at + 8, 8) : r().number(at + 8, 4);
            section.address = wide_ ? r().number(at + 16, 8) : r().number(at + 12, 4);
            section.offset = wide_ ? r().number(at + 24, 8) : r().number(at + 16, 4);
            section.size = wide_ ? r().number(at + 32, 8) : r().number(at + 20, 4);
            section.link = static_cast<std::uint32_t>(wide_ ? r().number(at + 40, 4) : r().number(at + 24, 4));
            section.entrySize = wide_ ? r().number(at + 56, 8) : r().number(at + 36, 4);
            // A NOBITS section has a size but occupies no file bytes, and type 0 marks an unused
            // entry, so neither is held to the file's size. For all others this check is what lets
            // later code take their bytes without asking again.
            if (section.type != SHT_NOBITS && section.type != 0 && !r().fits(section.offset, section.size)) {
                return fail("section " + std::to_string(k) + " (" + std::to_string(section.size) + " bytes at offset " +
                            hexText(section.offset) + ") runs past the end of the file");
            }
            sections_.push_back(section);
        }
        return true;
    }

    // Queues bytes for merging; the caller has already checked their place in the file. Here the
    // target range is checked: 10h bytes at FFFFFFF0h just fit, 11h do not. A piece without bytes
    // is dropped before its address is examined.
    bool addBytes(std::uint64_t address, std::uint64_t offset, std::uint64_t size, std::string_view what) {
        if (size == 0) {
            return true;
        }
        if (address > 0xFFFFFFFFu || size > 0x100000000u - address) {
            return fail(std::string(what) + " at " + hexText(address) + " runs past FFFFFFFFh");
        }
        pieces_.push_back({static_cast<std::uint32_t>(address), r().bytes(offset, size), std::string(what)});
        return true;
    }

    bool readSegments(std::uint64_t offset, std::uint64_t entrySize, std::uint64_t count) {
        if (!checkTable("the program header table", offset, entrySize, count, wide_ ? 56 : 32)) {
            return false;
        }
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t at = offset + k * entrySize;
            if (r().number(at, 4) != PT_LOAD) {
                continue;
            }
            const std::uint64_t fileOffset = wide_ ? r().number(at + 8, 8) : r().number(at + 4, 4);
            const std::uint64_t physical = wide_ ? r().number(at + 24, 8) : r().number(at + 12, 4);
            // This is the size in the file, not the size in memory, so a zero-filled tail such as
            // .bss adds no bytes.
            const std::uint64_t fileSize = wide_ ? r().number(at + 32, 8) : r().number(at + 16, 4);
            if (!r().fits(fileOffset, fileSize)) {
                return fail("segment " + std::to_string(k) + " (" + std::to_string(fileSize) + " bytes at offset " +
                            hexText(fileOffset) + ") runs past the end of the file");
            }
            if (!addBytes(physical, fileOffset, fileSize, "segment " + std::to_string(k))) {
                return false;
            }
            // The bytes went to the physical address; the virtual one is remembered so that
            // readSymbols can move symbols from where they run to where they are loaded.
            const std::uint64_t virtualAddress = wide_ ? r().number(at + 16, 8) : r().number(at + 8, 4);
            segments_.push_back({virtualAddress, physical, fileSize});
        }
        return true;
    }

    bool readAllocatedSections() {
        for (std::size_t k = 0; k < sections_.size(); ++k) {
            const Section& section = sections_[k];
            // The allocation flag leaves out what is not loaded, such as debug data and the symbol
            // and string tables. Addresses are used as they stand, so sections at the same address
            // count as overlapping.
            if ((section.flags & SHF_ALLOC) != 0 && section.type != SHT_NOBITS && section.type != 0 &&
                !addBytes(section.address, section.offset, section.size, "section " + std::to_string(k))) {
                return false;
            }
        }
        return true;
    }

    // The pieces as runs: pieces that overlap must agree byte for byte. Those
    // that map the file to memory at one distance (a segment repeated, views
    // of one stretch) agree by themselves: they are merged first and never
    // compared, so a file of thousands of such headers costs what its bytes
    // do. The rest is compared with memcmp, up to a bound in proportion to
    // the file: past it the file is refused, never listed slowly.
    bool joinPiecesIntoRuns() {
        const auto offsetOf = [&](const Piece& piece) {
            return static_cast<std::uint64_t>(piece.bytes.data() - file_.data());
        };
        const auto distanceOf = [&](const Piece& piece) { return piece.address - offsetOf(piece); };
        for (std::size_t k = 0; k < pieces_.size(); ++k) {
            pieces_[k].order = k;
        }
        std::sort(pieces_.begin(), pieces_.end(), [&](const Piece& a, const Piece& b) {
            return distanceOf(a) != distanceOf(b) ? distanceOf(a) < distanceOf(b)
                   : a.address != b.address       ? a.address < b.address
                                                  : a.order < b.order;
        });
        std::vector<Piece> merged;
        for (const Piece& piece : pieces_) {
            if (!merged.empty() && distanceOf(merged.back()) == distanceOf(piece) &&
                piece.address <= std::uint64_t{merged.back().address} + merged.back().bytes.size()) {
                Piece& into = merged.back();
                const std::uint64_t end = std::max<std::uint64_t>(std::uint64_t{into.address} + into.bytes.size(),
                                                                  std::uint64_t{piece.address} + piece.bytes.size());
                into.bytes = file_.substr(offsetOf(into), end - into.address);
                into.order = std::min(into.order, piece.order);
                continue;
            }
            merged.push_back(piece);
        }
        std::sort(merged.begin(), merged.end(), [](const Piece& a, const Piece& b) {
            return a.address != b.address ? a.address < b.address : a.order < b.order;
        });
        const std::uint64_t compareBound = (std::uint64_t{1} << 30) + 64 * std::uint64_t{file_.size()};
        std::uint64_t compared = 0;
        std::vector<Run>& runs = elf_.image.runs;
        for (const Piece& piece : merged) {
            const std::uint64_t end = runs.empty() ? 0 : std::uint64_t{runs.back().address} + runs.back().bytes.size();
            if (runs.empty() || piece.address > end) {
                runs.push_back({piece.address, std::vector<std::uint8_t>(piece.bytes.begin(), piece.bytes.end())});
                continue;
            }
            Run& run = runs.back();
            const std::uint64_t at = piece.address - run.address;
            const std::size_t overlap =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece.bytes.size(), end - piece.address));
            compared += overlap;
            if (compared > compareBound) {
                return fail("the segments and sections overlap by more than " + std::to_string(compareBound >> 20) +
                            " MiB in all, far more than a file of this size holds");
            }
            if (std::memcmp(run.bytes.data() + at, piece.bytes.data(), overlap) != 0) {
                std::size_t i = 0;
                while (run.bytes[at + i] == static_cast<std::uint8_t>(piece.bytes[i])) {
                    ++i;
                }
                return fail(piece.what + " gives " + addressText(static_cast<std::uint32_t>(run.address + at + i)) +
                            " another byte than an earlier segment or section");
            }
            run.bytes.insert(run.bytes.end(), piece.bytes.begin() + static_cast<std::ptrdiff_t>(overlap),
                             piece.bytes.end());
        }
        return true;
    }

    // Finds the first run that starts after the address; only the one before it can hold the
    // address. With runs of 100h bytes at 0 and at 800h, 120h leads to the run at 0 and is outside
    // it.
    bool inRun(std::uint64_t address) const {
        const auto& runs = elf_.image.runs;
        const auto after = std::upper_bound(runs.begin(), runs.end(), address,
                                            [](std::uint64_t a, const Run& run) { return a < run.address; });
        if (after == runs.begin()) {
            return false;
        }
        const Run& run = *(after - 1);
        return address - run.address < run.bytes.size();
    }

    bool readSymbols() {
        const Section* table = nullptr;
        for (const std::uint32_t wanted : {SHT_SYMTAB, SHT_DYNSYM}) {
            for (const Section& section : sections_) {
                if (section.type == wanted) {
                    table = &section;
                    break;
                }
            }
            if (table != nullptr) {
                break;
            }
        }
        if (table == nullptr) {
            return true;
        }
        const std::uint64_t entrySize = wide_ ? 24 : 16;
        if (table->entrySize < entrySize || table->link >= sections_.size()) {
            return fail(table->link >= sections_.size() ? "the symbol table's string table does not exist"
                                                        : "the symbol table's entries are too small");
        }
        const Section& strings = sections_[table->link];
        if (strings.type == SHT_NOBITS || strings.type == 0 || !r().fits(strings.offset, strings.size)) {
            return fail("the symbol table's string table holds no bytes of the file");
        }
        const std::uint64_t count = table->size / table->entrySize;
        // Where each name ends: found for all names in one pass over the
        // string table, so that names sharing their bytes (a symbol table of
        // thousands pointing into one long name) cost the table once.
        const std::string_view stringTable = r().bytes(strings.offset, strings.size);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> nameEnds;  // (start, end or npos)
        for (std::uint64_t k = 1; k < count; ++k) {
            const std::uint64_t nameIndex = r().number(table->offset + k * table->entrySize, 4);
            if (nameIndex < strings.size) {
                nameEnds.emplace_back(nameIndex, 0);
            }
        }
        std::sort(nameEnds.begin(), nameEnds.end());
        nameEnds.erase(std::unique(nameEnds.begin(), nameEnds.end()), nameEnds.end());
        std::uint64_t nul = 0;
        for (auto& [start, end] : nameEnds) {
            if (nul < start) {
                nul = start;
            }
            if (nul != std::string_view::npos && nul < stringTable.size() && stringTable[nul] != '\0') {
                nul = stringTable.find('\0', nul);
            }
            end = nul >= stringTable.size() ? std::string_view::npos : nul;
        }
        std::vector<Found> found;
        for (std::uint64_t k = 1; k < count; ++k) {
            const std::uint64_t at = table->offset + k * table->entrySize;
            const std::uint64_t nameIndex = r().number(at, 4);
            const unsigned info = static_cast<unsigned>(r().number(at + (wide_ ? 4 : 12), 1));
            const auto sectionIndex = static_cast<std::uint16_t>(r().number(at + (wide_ ? 6 : 14), 2));
            std::uint64_t value = wide_ ? r().number(at + 8, 8) : r().number(at + 4, 4);
            const std::uint64_t size = wide_ ? r().number(at + 16, 8) : r().number(at + 8, 4);
            const unsigned type = info & 0xFu;
            const unsigned binding = info >> 4;
            if (sectionIndex == SHN_UNDEF || (type != STT_NOTYPE && type != STT_FUNC && type != STT_OBJECT)) {
                continue;  // undefined, or a section or file symbol
            }
            if (nameIndex >= strings.size) {
                return fail("symbol " + std::to_string(k) + "'s name lies past its string table");
            }
            const auto ends =
                std::lower_bound(nameEnds.begin(), nameEnds.end(), std::pair{nameIndex, std::uint64_t{0}});
            const std::string_view rest = stringTable.substr(nameIndex);
            const std::uint64_t end =
                ends->second == std::string_view::npos ? std::string_view::npos : ends->second - nameIndex;
            if (end == std::string_view::npos) {
                return fail("symbol " + std::to_string(k) + "'s name does not end inside its string table");
            }
            const std::string_view name = rest.substr(0, end);
            if (name.empty() || (binding == STB_LOCAL && name.starts_with(".L"))) {
                continue;  // assembler-internal
            }
            // Where the symbol's bytes lie in program memory: in an object
            // file its section's address plus its value; in a linked file its
            // address moved from where it runs to where its segment is loaded.
            if (relocatable_) {
                if (sectionIndex >= sections_.size()) {
                    continue;  // absolute or common
                }
                value += sections_[sectionIndex].address;
            }
            if (type == STT_OBJECT && size == 0) {
                continue;
            }
            found.push_back({value, size, name, type, binding});
        }
        if (!relocatable_) {
            placeInSegments(found);
        }
        for (const Found& symbol : found) {
            if (symbol.value > 0xFFFFFFFFu || !inRun(symbol.value)) {
                continue;
            }
            elf_.symbols.push_back({static_cast<std::uint32_t>(symbol.value),
                                    static_cast<std::uint32_t>(std::min<std::uint64_t>(symbol.size, 0xFFFFFFFFu)),
                                    symbol.name, symbol.type == STT_OBJECT, symbol.binding != STB_LOCAL,
                                    symbol.type == STT_FUNC});
        }
        return true;
    }

    struct Found {
        std::uint64_t value;  // where it runs; then where it lies
        std::uint64_t size;
        std::string_view name;
        unsigned type;
        unsigned binding;
    };

    // Moves each symbol of a linked file from where it runs to where its
    // segment is loaded: the first segment in the table whose file bytes hold
    // it. One sweep in address order with the segments that hold the address
    // at hand, first in the table on top, so that the cost grows with the
    // number of symbols and segments, not with their product.
    void placeInSegments(std::vector<Found>& found) const {
        std::vector<std::size_t> bySymbol(found.size());
        std::vector<std::size_t> bySegment(segments_.size());
        for (std::size_t k = 0; k < bySymbol.size(); ++k) {
            bySymbol[k] = k;
        }
        for (std::size_t k = 0; k < bySegment.size(); ++k) {
            bySegment[k] = k;
        }
        std::sort(bySymbol.begin(), bySymbol.end(),
                  [&](std::size_t a, std::size_t b) { return found[a].value < found[b].value; });
        std::sort(bySegment.begin(), bySegment.end(), [&](std::size_t a, std::size_t b) {
            return segments_[a].virtualAddress < segments_[b].virtualAddress;
        });
        std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> holding;  // by table order
        std::size_t next = 0;
        for (const std::size_t k : bySymbol) {
            const std::uint64_t value = found[k].value;
            while (next < bySegment.size() && segments_[bySegment[next]].virtualAddress <= value) {
                holding.push(bySegment[next++]);
            }
            // A segment that ends at or before this symbol ends before every later one.
            while (!holding.empty() &&
                   value - segments_[holding.top()].virtualAddress >= segments_[holding.top()].fileSize) {
                holding.pop();
            }
            if (!holding.empty()) {
                const Segment& segment = segments_[holding.top()];
                found[k].value = segment.physical + (value - segment.virtualAddress);
            }
        }
    }

    struct Piece {
        std::uint32_t address;
        std::string_view bytes;
        std::string what;
        std::size_t order = 0;  // in the file's tables
    };
    struct Segment {
        std::uint64_t virtualAddress;
        std::uint64_t physical;
        std::uint64_t fileSize;
    };

    std::string_view file_;
    ElfImage& elf_;
    FirmwareError& error_;
    bool wide_ = false;
    bool relocatable_ = false;
    std::vector<Segment> segments_;
    // Holds nothing until run knows the byte order and one Reader afterwards, since a Reader
    // cannot be made without it.
    std::vector<Reader> reader_;
    std::vector<Section> sections_;
    std::vector<Piece> pieces_;
};

}  // namespace

// Anything left from an earlier call is cleared first. After a false return `elf` may be partly
// filled, so its contents count only on true.
bool parseElf(std::string_view file, ElfImage& elf, FirmwareError& error) {
    elf = ElfImage{};
    return Parser(file, elf, error).run();
}

}  // namespace nervakol
