// The --asm listing assembled back: the same bytes for every kind of image,
// with and without names, and source that still works after an edit.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/program_words.h"
#include "assembly/assembler.h"
#include "assembly/assembly_helpers.h"
#include "image/memory_map.h"
#include "names/names_file.h"
#include "views/asm_listing.h"

namespace nervakol {
namespace {

std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

std::string asmOf(const ProgramWords& program, const ListingRange& range, const Annotations* names = nullptr,
                  unsigned threads = 1, const AsmListingHooks& hooks = {}) {
    StringSink out;
    AnalysisOptions options;
    options.names = names;
    ParallelOptions parallel;
    parallel.threads = threads;
    listAsm(program, range, options, parallel, out, hooks);
    return out.text();
}

std::string asmOf(const std::vector<std::uint8_t>& bytes, std::uint32_t base, const Annotations* names = nullptr) {
    const ImageView image{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    return asmOf(programWords(image), {base, 0, image.wordCount()}, names);
}

// The bytes of a source that assembles into one region at `address`.
std::vector<std::uint8_t> bytesAt(const std::string& source, std::uint64_t address) {
    const AssemblyResult result = assembled(source);
    EXPECT_EQ(errorsOf(result), "");
    if (result.regions.empty()) {
        return {};
    }
    EXPECT_EQ(result.regions.size(), 1u);
    EXPECT_EQ(result.regions.front().address, address);
    return result.regions.front().bytes;
}

std::vector<std::uint8_t> everyOpcodeImage() {
    std::ifstream file(NERVAKOL_EVERY_OPCODE_HEX);
    std::vector<std::uint8_t> bytes;
    std::string line;
    while (std::getline(file, line)) {
        line = line.substr(0, line.find(';'));
        std::istringstream words(line);
        std::string pair;
        while (words >> pair) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
        }
    }
    return bytes;
}

TEST(AsmListing, ImagesOfEveryKindAssembleBackByteForByte) {
    std::ifstream sampleFile(NERVAKOL_SAMPLE_IMAGE, std::ios::binary);
    const std::vector<std::uint8_t> sample{std::istreambuf_iterator<char>(sampleFile), {}};
    const std::vector<std::uint8_t> everyOpcode = everyOpcodeImage();
    ASSERT_GT(everyOpcode.size(), 1000u);
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint32_t base;
    };
    // Every first word twice, so that each line whose check its first word's
    // verdict stands for meets other targets the second time.
    std::vector<std::uint8_t> everyWordTwice;
    for (int copy = 0; copy < 2; ++copy) {
        for (unsigned word = 0; word < 0x10000; ++word) {
            everyWordTwice.push_back(static_cast<std::uint8_t>(word));
            everyWordTwice.push_back(static_cast<std::uint8_t>(word >> 8));
        }
    }
    const std::vector<Case> cases = {
        {sample, 0x8000},
        {everyOpcode, 0x8000},
        {everyWordTwice, 0x8000},
        {everyWordTwice, 0xFFFE0000u},
        {randomBytes(20000, 1), 0},
        {randomBytes(20001, 2), 1},  // odd length at an odd base
        {randomBytes(4097, 3), 0x8000},
        {randomBytes(30000, 4), 0xFFFF8000u},
        {randomBytes(64, 5), 0xFFFFFFF0u},         // wraps past FFFFFFFFh
        {{0xFF, 0xFF, 0xE0, 0x80}, 0x8000},        // a cut-off CALL at the end
        {{0xFF, 0xFF, 0xE0, 0x80, 0x12}, 0x8000},  // cut off, with a lone byte
        {{0x12}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        const std::string source = asmOf(c.bytes, c.base);
        EXPECT_EQ(bytesAt(source, c.base), c.bytes) << "base " << c.base << ", " << c.bytes.size() << " bytes";
    }
}

TEST(AsmListing, TheTextIsTheSameOnAnyNumberOfThreads) {
    const std::vector<std::uint8_t> bytes = randomBytes(200000, 6);
    const ImageView image{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    const ProgramWords program = programWords(image);
    const std::string one = asmOf(program, {0x8000, 0, image.wordCount()}, nullptr, 1);
    EXPECT_EQ(asmOf(program, {0x8000, 0, image.wordCount()}, nullptr, 7), one);
}

TEST(AsmListing, FirmwareRunsWithGapsAndLoneBytesKeepTheirPlaces) {
    FirmwareImage firmware;
    firmware.runs = {{0x8000, randomBytes(301, 7)},
                     {0x8201, randomBytes(77, 8)},  // begins at an odd address
                     {0x9000, randomBytes(1000, 9)},
                     {0x9400, {0xE0}}};
    const MemoryMap map = firmwareMemoryMap(firmware);
    const ProgramWords program = programWords(map);
    const AssemblyResult result = assembled(asmOf(program, {0x8000, 0, program.wordCount}));
    ASSERT_EQ(errorsOf(result), "");
    ASSERT_EQ(result.regions.size(), firmware.runs.size());
    for (std::size_t k = 0; k < firmware.runs.size(); ++k) {
        EXPECT_EQ(result.regions[k].address, firmware.runs[k].address);
        EXPECT_EQ(result.regions[k].bytes, firmware.runs[k].bytes);
    }
    // A range that starts in the gap after the first run leaves its lone last byte out.
    const AssemblyResult fromGap = assembled(asmOf(program, {0x8000, 0xA8, program.wordCount}));
    ASSERT_EQ(errorsOf(fromGap), "");
    EXPECT_EQ(fromGap.regions.front().address, 0x8201u);
    // A range that starts inside the second run.
    const AssemblyResult part = assembled(asmOf(program, {0x8000, 0x110, program.wordCount}));
    ASSERT_EQ(errorsOf(part), "");
    EXPECT_EQ(part.regions.front().address, 0x8220u);
}

TEST(AsmListing, AmbiguousNamesAreSpelledApart) {
    Annotations names;
    NamesFileError error;
    ASSERT_TRUE(
        parseNamesFile("register 10 PSW\n"  // a second PSW
                       "register 30 A,B\n"  // no name the assembler reads
                       "register 40 Fancy\n"
                       "register 41 P0\n"  // the name of 80h
                       "label 8030 PSW\n"
                       "label 8040 main\n"
                       "label 8070 Fancy\n"
                       "comment 8010 a comment\n"
                       "data 8202 8205\n",
                       names, error))
        << error.what;
    // Every location as an operand, and branches to the named lines.
    std::vector<std::uint8_t> bytes;
    for (unsigned location = 0; location < 256; ++location) {
        bytes.insert(bytes.end(), {0x73, static_cast<std::uint8_t>(location)});  // PUSH location
    }
    for (unsigned k = 0; k < 8; ++k) {
        bytes.insert(bytes.end(), {0xB8, static_cast<std::uint8_t>(0x100 - 0x40 - k)});  // BR backwards
    }
    const std::string source = asmOf(bytes, 0x8000, &names);
    EXPECT_EQ(bytesAt(source, 0x8000), bytes) << source;
    EXPECT_NE(source.find("\tREG\t Fancy, 40h\n"), std::string::npos);
    EXPECT_NE(source.find("\tPUSH\t Fancy\n"), std::string::npos);
    EXPECT_NE(source.find("\tPUSH\t SFR:EFh\n"), std::string::npos);  // PSW is 10h here
    EXPECT_NE(source.find("\tPUSH\t SFR:86h\n"), std::string::npos);  // not rsv
    EXPECT_NE(source.find("\tPUSH\t SFR:80h\n"), std::string::npos);  // P0 is 41h here
    EXPECT_NE(source.find("\tPUSH\t P0\n"), std::string::npos);
    EXPECT_NE(source.find("main:\n"), std::string::npos);
    EXPECT_NE(source.find("; a comment\n"), std::string::npos);
    EXPECT_NE(source.find("\tDW\t "), std::string::npos);
}

TEST(AsmListing, TargetsInsideLinesAreWrittenFromTheLineThatHoldsThem) {
    // A BR to the second word of a CALL, one to an odd address (a bit test
    // counts bytes), and a target outside the listing.
    const std::vector<std::uint8_t> bytes = {0xE0, 0x80, 0x00, 0x00,   // 8000: CALL 8000h
                                             0xB8, 0xFE,               // 8004: BR 8002h (inside the CALL)
                                             0xEC, 0x10, 0x00, 0xF9,   // 8006: BBC +00h(R0).1, 8003h
                                             0xE3, 0x80, 0x00, 0x10};  // 800A: JMP 9000h (outside)
    const std::string source = asmOf(bytes, 0x8000);
    EXPECT_NE(source.find("\tBR  \t sub_0008000+2\t"), std::string::npos) << source;
    EXPECT_NE(source.find("(R0).1, sub_0008000+3\t"), std::string::npos) << source;
    EXPECT_NE(source.find("\tJMP  \t 0009000h\n"), std::string::npos) << source;
    EXPECT_EQ(bytesAt(source, 0x8000), bytes);
}

// A line's check is made once for its first word where nothing else can
// change it (one-word lines, two-word lines whose extension word only
// fills a number or a target): the source is the one that checking every
// line gives. Every first word, followed by extension words of every kind
// of value (a hook that leaves the line as it is turns the reuse off).
TEST(AsmListing, ChecksMadeOnceForAFirstWordGiveWhatCheckingEveryLineGives) {
    AsmListingHooks everyLine;
    everyLine.alterLine = [](std::string&) {};
    // Every first word with each of these after it, in one image: the first
    // line of a word must not decide for the others.
    std::vector<std::uint8_t> bytes;
    for (const unsigned extension : {0x0000u, 0xFFFFu, 0x8001u, 0x00FFu, 0x7F80u, 0xF3F3u, 0x86F5u, 0xF012u, 0xEFE0u}) {
        for (unsigned word = 0; word < 0x10000; ++word) {
            bytes.insert(bytes.end(),
                         {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                          static_cast<std::uint8_t>(extension), static_cast<std::uint8_t>(extension >> 8)});
        }
    }
    const ImageView image{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    const ProgramWords program = programWords(image);
    const std::string reused = asmOf(program, {0x8000, 0, image.wordCount()});
    const std::string checked = asmOf(program, {0x8000, 0, image.wordCount()}, nullptr, 1, everyLine);
    // The first line that differs, to say which.
    std::size_t line = 0;
    while (line < std::min(reused.size(), checked.size()) && reused[line] == checked[line]) {
        ++line;
    }
    line = reused.rfind('\n', line) + 1;
    EXPECT_EQ(reused.substr(line, reused.find('\n', line) - line),
              checked.substr(line, checked.find('\n', line) - line));
    EXPECT_TRUE(reused == checked);
}

TEST(AsmListing, ALineThatWouldNotGiveBackItsBytesBecomesDataWords) {
    const std::vector<std::uint8_t> bytes = randomBytes(4000, 10);
    // A printer that starts to print ADD for SUB, as a changed chart could.
    AsmListingHooks hooks;
    hooks.alterLine = [](std::string& line) {
        if (const std::size_t at = line.find("\tSUB\t"); at != std::string::npos) {
            line.replace(at, 5, "\tADD\t");
        }
    };
    const ImageView image{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
    const std::string source = asmOf(programWords(image), {0, 0, image.wordCount()}, nullptr, 1, hooks);
    EXPECT_EQ(source.find("\tSUB\t"), std::string::npos);
    EXPECT_NE(source.find("; SUB\t"), std::string::npos);  // each one a DW with its text as a comment
    EXPECT_EQ(bytesAt(source, 0), bytes);
}

// The source of a random image with its lines in order, and where a label
// line stands, to edit it as a user would.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

TEST(AsmListing, AfterAnEditEveryLabelledBranchStillReachesItsLabel) {
    // Short branches only (BR, CALR, bit tests): one NOP inserted in the
    // middle moves the labels behind it, and each branch follows them.
    std::vector<std::uint8_t> bytes;
    std::mt19937 random(11);
    for (int k = 0; k < 400; ++k) {
        const unsigned kind = random() % 3;
        if (kind == 0) {
            bytes.insert(bytes.end(),
                         {static_cast<std::uint8_t>(0xB0 | (random() % 16)),
                          static_cast<std::uint8_t>(random() % 40 < 20 ? random() % 40 : 0x100 - random() % 40)});
        } else if (kind == 1) {
            bytes.insert(bytes.end(), {0xA0, static_cast<std::uint8_t>(random() % 60)});
        } else {
            bytes.insert(bytes.end(), {0xFF, 0xFF});
        }
    }
    const std::string source = asmOf(bytes, 0x8000);
    std::vector<std::string> lines = linesOf(source);
    const std::size_t middle = lines.size() / 2;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(middle), "\tNOP");
    const AssemblyResult result = assembled(joined(lines));
    ASSERT_EQ(errorsOf(result), "");
    const std::vector<std::uint8_t>& edited = result.regions.front().bytes;
    ASSERT_EQ(edited.size(), bytes.size() + 2);

    // Each label's new address, and each branch's target in the new bytes.
    std::map<std::string, std::uint32_t> labels;
    std::uint32_t address = 0x8000;
    std::vector<std::pair<std::uint32_t, std::string>> branches;  // address, label
    for (const std::string& line : linesOf(joined(lines))) {
        const bool labelLine = line.rfind("loc_", 0) == 0 || line.rfind("sub_", 0) == 0;
        if (labelLine) {
            labels[line.substr(0, line.find(':'))] = address;
            continue;
        }
        if (line.empty() || line[0] == ';' || line.find("ORG") != std::string::npos ||
            line.find("BASE") != std::string::npos) {
            continue;
        }
        std::size_t at = line.find(" loc_");
        at = at == std::string::npos ? line.find(" sub_") : at;
        if (at != std::string::npos) {
            branches.emplace_back(address, line.substr(at + 1, line.find('\t', at) - at - 1));
        }
        address += 2;
    }
    ASSERT_GT(branches.size(), 50u);
    for (const auto& [at, label] : branches) {
        const std::uint8_t opcode = edited[at - 0x8000];
        const std::uint8_t operand = edited[at - 0x8000 + 1];
        std::uint32_t target = 0;
        if ((opcode & 0xF0) == 0xB0) {
            target = at + 2 + static_cast<std::uint32_t>(2 * static_cast<std::int8_t>(operand));
        } else {
            const std::uint32_t words = (opcode & 0x7u) << 8 | operand;
            target = at + 2 + ((opcode & 8u) != 0 ? 2 * words - 0x1000 : 2 * words);
        }
        ASSERT_TRUE(labels.count(label)) << label;
        EXPECT_EQ(target, labels[label]) << "the branch at " << std::hex << at << " to " << label;
    }
}

TEST(AsmListing, ALargeInsertionReportsExactlyTheBranchesItPutsOutOfReach) {
    // BR reaches -100h to +FEh: a branch over the block that spans 100h bytes
    // no longer fits; the others do.
    std::string source =
        "\tBASE\t 8000h\n"
        "\tORG\t 8000h\n"
        "near:\tNOP\n"
        "\tBR\t near\n"
        "\tBR\t far\n"
        "\tBR\t close\n";
    source += "close:\tNOP\n";
    for (int k = 0; k < 0x60; ++k) {
        source += "\tNOP\n";  // 0C0h bytes inserted
    }
    source += "far:\tNOP\n";
    source += "\tBR\t near\n";
    const AssemblyResult result = assembled(source);
    EXPECT_EQ(errorsOf(result), "");
    // Twice as many: both long branches out of reach, with their lines.
    std::string longer = source;
    const std::size_t at = longer.find("far:");
    std::string block;
    for (int k = 0; k < 0x60; ++k) {
        block += "\tNOP\n";
    }
    longer.insert(at, block);
    EXPECT_EQ(errorsOf(assembled(longer)),
              "5: target 000818Ah is +0184h bytes away, out of the reach of BR (-0100h to +00FEh)\n"
              "201: target 0008000h is -018Eh bytes away, out of the reach of BR (-0100h to +00FEh)\n");
}

}  // namespace
}  // namespace nervakol
