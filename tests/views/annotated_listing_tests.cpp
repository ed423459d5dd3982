// Labels, cross-references and names over small images, and the property that
// deleting what they add gives back the plain listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/large_memory.h"
#include "analysis/program_words.h"
#include "engine/decode.h"
#include "engine/listing.h"
#include "names/names_file.h"
#include "views/annotated_listing.h"

namespace nervakol {
namespace {

std::string annotated(const std::vector<std::uint8_t>& image, const ListingRange& range, bool labels,
                      const Annotations* names = nullptr) {
    StringSink out;
    listAnnotated({image.data(), static_cast<std::uint32_t>(image.size())}, range, {labels, names}, out);
    return out.text();
}

std::string plain(const std::vector<std::uint8_t>& image, const ListingRange& range) {
    StringSink out;
    listRange({image.data(), static_cast<std::uint32_t>(image.size())}, range, out);
    return out.text();
}

// Only the instruction lines: those that start with an address.
std::string instructionLines(const std::string& text) {
    static const std::regex instruction("^[0-9A-F]{7,8}h: ");
    std::string kept;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos + 1);
        if (std::regex_search(line, instruction)) {
            kept += line;
        }
        pos = end + 1;
    }
    return kept;
}

Annotations namesFrom(const std::string& text) {
    Annotations names;
    NamesFileError error;
    EXPECT_TRUE(parseNamesFile(text, names, error)) << error.line << ": " << error.what;
    return names;
}

// A loop around a call: MOV, CALR to 8008h, DBNZ back to 8000h, then the
// routine (ADD, RET) and a branch back into the loop.
const std::vector<std::uint8_t> loop = {0xC9, 0xA5, 0xA0, 0x02, 0xFC, 0xA0, 0x00,
                                        0x00, 0x08, 0x12, 0xF8, 0xFF, 0xB8, 0xFA};

TEST(Labels, EveryTargetGetsALabelLineWithItsReferrers) {
    EXPECT_EQ(annotated(loop, {0x8000, 0, 7}, true),
              "loc_0008000:\t;refs 0008004h\n"
              "0008000h: C9 A5 \tMOV\t R10, 05h\n"
              "loc_0008002:\t;refs 000800Ch\n"
              "0008002h: A0 02 \tCALR\t 0008008h\t;dis = +0004h\n"
              "0008004h: FC A0 00 00 \tDBNZ\t R10, 0008000h\n"
              "sub_0008008:\t;refs 0008002h\n"
              "0008008h: 08 12 \tADD\t R1, R2\n"
              "000800Ah: F8 FF \tRET\n"
              "000800Ch: B8 FA \tBR  \t 0008002h\t;dis = -000Ch\n");
}

TEST(Labels, TargetsWithoutALineAreListedAfterTheListing) {
    // A range that leaves out the routine and starts inside the DBNZ's words:
    // its start word 3 is the DBNZ's extension, listed as an instruction.
    const std::string text = annotated(loop, {0x8000, 0, 4}, true);
    EXPECT_EQ(text,
              "loc_0008000:\t;refs 0008004h\n"
              "0008000h: C9 A5 \tMOV\t R10, 05h\n"
              "0008002h: A0 02 \tCALR\t 0008008h\t;dis = +0004h\n"
              "0008004h: FC A0 00 00 \tDBNZ\t R10, 0008000h\n"
              "; targets with no line of their own in this listing:\n"
              ";   0008008h: outside the listed range; refs 0008002h\n");
    const std::vector<std::uint8_t> odd = {0xEC, 0x31, 0x10, 0x05, 0xE0, 0x80, 0x06, 0x00, 0xB8, 0x80};
    EXPECT_EQ(annotated(odd, {0, 0, 5}, true),
              "0000000h: EC 31 10 05 \tBBC\t +10h(R1).3, 0000009h\t;dis = +0005h\n"
              "0000004h: E0 80 06 00 \tCALL  \t 0000006h\n"
              "0000008h: B8 80 \tBR  \t FFFFFF0Ah\t;dis = -0100h\n"
              "; targets with no line of their own in this listing:\n"
              ";   0000006h: inside an instruction; refs 0000004h\n"
              ";   0000009h: at an odd address; refs 0000000h\n"
              ";   FFFFFF0Ah: before the start of the image; refs 0000008h\n");
}

TEST(Labels, ReferrersAreCappedWithACountOfTheRest) {
    // n branches to word 0, a NOP: eight referrers shown, then the count of
    // the rest, on the label line and, with word 0 left out of the range, on
    // the target's line after the listing.
    const std::string eight = "0000002h, 0000004h, 0000006h, 0000008h, 000000Ah, 000000Ch, 000000Eh, 0000010h";
    for (const auto& [n, rest] : {std::pair<int, std::string>{8, ""}, std::pair<int, std::string>{9, " and 1 more"},
                                  std::pair<int, std::string>{10, " and 2 more"}}) {
        std::vector<std::uint8_t> image = {0xFF, 0xFF};
        for (int i = 0; i < n; ++i) {
            image.insert(image.end(), {0xB6, static_cast<std::uint8_t>(0x100 - (i + 2))});  // word i + 1 to 0
        }
        const auto words = static_cast<std::uint32_t>(n + 1);
        const std::string text = annotated(image, {0, 0, words}, true);
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), "loc_0000000:\t;refs " + eight + rest + "\n") << n;
        const std::string outside = annotated(image, {0, 1, words}, true);
        const std::string last = outside.substr(outside.rfind('\n', outside.size() - 2) + 1);
        EXPECT_EQ(last, ";   0000000h: outside the listed range; refs " + eight + rest + "\n") << n;
    }
}

TEST(Labels, ACallTargetThatIsAlsoJumpedToIsARoutine) {
    // NOP; CALR and BR, both back to word 0.
    const std::vector<std::uint8_t> both = {0xFF, 0xFF, 0xAF, 0xFE, 0xB8, 0xFD};
    const std::string text = annotated(both, {0, 0, 3}, true);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "sub_0000000:\t;refs 0000002h, 0000004h\n");
}

TEST(Names, NamesCommentsDataAndRegisters) {
    const Annotations names = namesFrom(
        "label 8000 start\n"
        "label 8002 caller\n"
        "label 8008 routine\n"
        "comment 8008 adds R2 to R1\n"
        "comment 8009 (an odd address joins the line that holds it)\n"
        "register F1 COUNT\n");
    // Names alone label the named addresses only, and name the referrers.
    EXPECT_EQ(annotated(loop, {0x8000, 0, 7}, false, &names),
              "start:\t;refs 0008004h\n"
              "0008000h: C9 A5 \tMOV\t R10, 05h\n"
              "caller:\t;refs 000800Ch\n"
              "0008002h: A0 02 \tCALR\t 0008008h\t;dis = +0004h\n"
              "0008004h: FC A0 00 00 \tDBNZ\t R10, 0008000h\n"
              "; adds R2 to R1\n"
              "; (an odd address joins the line that holds it)\n"
              "routine:\t;refs caller\n"
              "0008008h: 08 12 \tADD\t R1, R2\n"
              "000800Ah: F8 FF \tRET\n"
              "000800Ch: B8 FA \tBR  \t 0008002h\t;dis = -000Ch\n");
    const Annotations withData = namesFrom("label 8004 counting\nlabel 8006 table\ndata 8006 8007\n");
    // The DBNZ's second word is data: it is cut off by it and has no target
    // any more; data words take labels like instructions do.
    EXPECT_EQ(annotated(loop, {0x8000, 0, 7}, true, &withData),
              "0008000h: C9 A5 \tMOV\t R10, 05h\n"
              "loc_0008002:\t;refs 000800Ch\n"
              "0008002h: A0 02 \tCALR\t 0008008h\t;dis = +0004h\n"
              "counting:\n"
              "0008004h: FC A0 \tDBNZ\t;cut off by data\n"
              "table:\n"
              "0008006h: 00 00 \tDW\t 0000h\n"
              "sub_0008008:\t;refs 0008002h\n"
              "0008008h: 08 12 \tADD\t R1, R2\n"
              "000800Ah: F8 FF \tRET\n"
              "000800Ch: B8 FA \tBR  \t 0008002h\t;dis = -000Ch\n");
    // A target at the first word of data right after a target in the code
    // before it (placed together: an image of 16 KiB, NOPs after the data):
    // the data line takes its label.
    const Annotations dataAfterCode = namesFrom("data 8008 800B\n");
    std::vector<std::uint8_t> dataAfterBranches(16 * 1024, 0xFF);
    const std::vector<std::uint8_t> head = {0xB8, 0x00, 0xB8, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x78, 0x56};
    std::copy(head.begin(), head.end(), dataAfterBranches.begin());
    EXPECT_EQ(annotated(dataAfterBranches, {0x8000, 0, 8 * 1024}, true, &dataAfterCode).substr(0, 265),
              "0008000h: B8 00 \tBR  \t 0008002h\t;dis = +0000h\n"
              "loc_0008002:\t;refs 0008000h\n"
              "0008002h: B8 02 \tBR  \t 0008008h\t;dis = +0004h\n"
              "0008004h: FF FF \tNOP\n"
              "0008006h: FF FF \tNOP\n"
              "loc_0008008:\t;refs 0008002h\n"
              "0008008h: 34 12 \tDW\t 1234h\n"
              "000800Ah: 78 56 \tDW\t 5678h\n"
              "000800Ch: FF FF \tNOP\n");
    const Annotations registers = namesFrom("register F1 COUNT\nregister EF FLAGS\n");
    const std::vector<std::uint8_t> sfr = {0x73, 0xEF, 0xDB, 0x00, 0xF1, 0xEF};
    EXPECT_EQ(annotated(sfr, {0, 0, 3}, false, &registers),
              "0000000h: 73 EF \tPUSH\t FLAGS\n"
              "0000002h: DB 00 F1 EF \tMOV\t FLAGS, COUNT\n");
}

// A data range that starts below the base takes the words from the base on;
// a comment at the second word of a two-word instruction stands before it.
TEST(Names, DataBelowTheBaseAndCommentsInsideAnInstruction) {
    // One address is one data word, wherever it lies.
    const Annotations one = namesFrom("data 8002 8002\n");
    EXPECT_EQ(annotated(loop, {0x8000, 0, 2}, false, &one),
              "0008000h: C9 A5 \tMOV\t R10, 05h\n"
              "0008002h: A0 02 \tDW\t 02A0h\n");
    // Data just past the range still bounds the code before it.
    const Annotations after = namesFrom("data 8006 8007\n");
    EXPECT_EQ(annotated(loop, {0x8000, 0, 3}, false, &after),
              "0008000h: C9 A5 \tMOV\t R10, 05h\n"
              "0008002h: A0 02 \tCALR\t 0008008h\t;dis = +0004h\n"
              "0008004h: FC A0 \tDBNZ\t;cut off by data\n");
    const Annotations names = namesFrom("data 7FF0 8001\ncomment 8006 inside the DBNZ\n");
    EXPECT_EQ(annotated(loop, {0x8000, 0, 5}, false, &names),
              "0008000h: C9 A5 \tDW\t A5C9h\n"
              "0008002h: A0 02 \tCALR\t 0008008h\t;dis = +0004h\n"
              "; inside the DBNZ\n"
              "0008004h: FC A0 00 00 \tDBNZ\t R10, 0008000h\n"
              "0008008h: 08 12 \tADD\t R1, R2\n");
}

// The analysis counts the lines the listing has: instructions and data words.
TEST(Labels, TheAnalysisCountsTheLines) {
    // MOV, CALR, DBNZ (two words), ADD, RET, BR: six lines.
    const ProgramWords program = programWords(ImageView{loop.data(), static_cast<std::uint32_t>(loop.size())});
    EXPECT_EQ(Analysis(program, {0x8000, 0, 7}, {true, nullptr}).lineCount(), 6u);
    const Annotations data = namesFrom("data 8004 8007\n");
    EXPECT_EQ(Analysis(program, {0x8000, 0, 7}, {false, &data}).lineCount(), 7u);
    EXPECT_EQ(Analysis(program, {0x8000, 3, 7}, {true, nullptr}).lineCount(), 4u);
}

// A names file that names no register lists with the built-in table itself
// (which the line templates serve); one that names one, with its own.
TEST(Labels, RegisterNamesAreTheBuiltInTableUnlessRenamed) {
    const ProgramWords program = programWords(ImageView{loop.data(), static_cast<std::uint32_t>(loop.size())});
    const Annotations labelsOnly = namesFrom("label 8008 f\ncomment 8004 here\n");
    const Annotations renamed = namesFrom("label 8008 f\nregister A5 TIMER\n");
    EXPECT_EQ(&Analysis(program, {0x8000, 0, 7}, {true, nullptr}).registerNames(), &sfrNames);
    EXPECT_EQ(&Analysis(program, {0x8000, 0, 7}, {true, &labelsOnly}).registerNames(), &sfrNames);
    const Analysis named(program, {0x8000, 0, 7}, {true, &renamed});
    EXPECT_EQ(&named.registerNames(), &renamed.registerNames);
    EXPECT_EQ(named.registerNames()[0xA5].view(), "TIMER");
}

// 128 KiB of CALR +0 (to the next word) and CALR -2 (to itself), so that
// every odd word is a routine with two referrers: the text is known line by
// line, on one thread and on several.
TEST(Labels, ALongRangeListsExactlyAsModelled) {
    constexpr std::uint32_t words = 1u << 16;
    std::vector<std::uint8_t> image(2 * words);
    std::string expected;
    const std::uint32_t base = 0xFFFF8000u;  // the addresses wrap past 2^32 on the way
    char line[96];
    for (std::uint32_t i = 0; i < words; ++i) {
        const std::uint32_t address = base + 2 * i;
        if (i % 2 == 0) {
            image[2 * i] = 0xA0;
            image[2 * i + 1] = 0x00;
            std::snprintf(line, sizeof line, "%07Xh: A0 00 \tCALR\t %07Xh\t;dis = +0000h\n", address, address + 2);
        } else {
            image[2 * i] = 0xAF;
            image[2 * i + 1] = 0xFF;
            std::snprintf(line, sizeof line,
                          "sub_%07X:\t;refs %07Xh, %07Xh\n%07Xh: AF FF \tCALR\t %07Xh\t;dis = -0002h\n", address,
                          address - 2, address, address, address);
        }
        expected += line;
    }
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    for (const unsigned threads : {1u, 4u}) {
        ParallelOptions parallel;
        parallel.threads = threads;
        parallel.pieceWords = 1000;
        StringSink out;
        listAnnotated(view, {base, 0, words}, {true, nullptr}, parallel, out);
        ASSERT_TRUE(out.text() == expected) << threads << " threads";
    }
}

// Every target and its referrers, in order, against a plain sort of what the
// decoded instructions say, over random images that make the analysis sort
// buckets in several passes: a large one (its own words' buckets), and a
// small one whose absolute targets lie far past its end (the bucket of all
// targets past the image, whose targets differ in 17 bits).
TEST(Analysis, TargetsAndReferrersInOrderOnAnyThreadCount) {
    std::mt19937 random(1222);
    for (const auto& [size, imageBase] : {std::pair<std::size_t, std::uint32_t>{512 * 1024 + 6, 0x40000},
                                          std::pair<std::size_t, std::uint32_t>{8 * 1024 + 1, 0}}) {
        const std::uint32_t base = imageBase;  // a lambda below takes it
        std::vector<std::uint8_t> image(size);
        for (std::uint8_t& byte : image) {
            byte = static_cast<std::uint8_t>(random());
        }
        const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;  // (offset of the target, referrer)
        for (std::uint32_t index = 0; index < view.wordCount();) {
            const Instruction instruction = decodeInstruction(view, base, index);
            if (instruction.facts.hasTarget) {
                expected.emplace_back(instruction.facts.target - base, instruction.address);
            }
            index += instruction.words;
        }
        std::sort(expected.begin(), expected.end());
        const ProgramWords program = programWords(view);
        for (const unsigned threads : {1u, 3u}) {
            const Analysis analysis(program, {base, 0, view.wordCount()}, {true, nullptr}, ParallelOptions{threads});
            std::vector<const Target*> targets;
            for (const Target& label : analysis.labels()) {
                targets.push_back(&label);
            }
            for (const Target& target : analysis.unplaced()) {
                targets.push_back(&target);
            }
            std::sort(targets.begin(), targets.end(),
                      [&](const Target* a, const Target* b) { return a->address - base < b->address - base; });
            std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
            for (const Target* target : targets) {
                for (std::uint32_t k = 0; k < target->referenceCount; ++k) {
                    found.emplace_back(target->address - base, analysis.referrerAddress(target->firstReference + k));
                }
            }
            ASSERT_EQ(found.size(), expected.size()) << size << " bytes, " << threads << " threads";
            for (std::size_t k = 0; k < found.size(); ++k) {
                ASSERT_EQ(found[k], expected[k]) << size << " bytes, reference " << k << ", " << threads << " threads";
            }
        }
    }
}

// Memory for the large arrays that counts what it hands out and takes back.
struct CountedMemory {
    static inline std::size_t given = 0;
    static inline std::size_t taken = 0;
    static inline bool empty = false;
    static void* allocate(std::size_t bytes) {
        if (empty) {
            return nullptr;
        }
        given += bytes;
        return std::calloc(bytes, 1);
    }
    static void release(void* memory, std::size_t bytes) {
        taken += bytes;
        std::free(memory);
    }
};

// A target that lies just past a run, where the file holds no data, has no
// line, though the target before it in the same run has one.
TEST(Labels, ATargetJustPastARunHasNoLine) {
    // BR 8002h, BR 8008h; a gap; NOPs from 0C000h (16 KiB on, so that both
    // targets are placed together).
    const std::vector<std::uint8_t> first = {0xB8, 0x00, 0xB8, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<std::uint8_t> second(64, 0xFF);
    MemoryMap map;
    map.regions = {{0, first.data(), 8}, {0x4000, second.data(), 64}};
    const ProgramWords program = programWords(map);
    StringSink out;
    listAnnotated(program, {0x8000, 0, program.wordCount}, {true, nullptr}, ParallelOptions{1}, out);
    const std::string text = out.text();
    EXPECT_NE(text.find("loc_0008002:\t;refs 0008000h\n"), std::string::npos) << text;
    EXPECT_NE(text.find(";   0008008h: where the file holds no data; refs 0008002h\n"), std::string::npos) << text;
}

// The analysis's large arrays come from the memory the program sets, all of
// it given back, with the same result as from the heap; memory that cannot be
// had is std::bad_alloc.
TEST(Analysis, LargeArraysComeFromTheMemorySet) {
    std::vector<std::uint8_t> image(4 << 20);
    std::mt19937 random(40);
    for (std::uint8_t& byte : image) {
        byte = static_cast<std::uint8_t>(random());
    }
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ProgramWords program = programWords(view);
    const ListingRange range{0x8000, 0, view.wordCount()};
    const Analysis fromHeap(program, range, {true, nullptr}, ParallelOptions{2});
    setLargeMemory({CountedMemory::allocate, CountedMemory::release});
    // At the bound: exactly largeMemoryFrom bytes come from the set and go
    // back to it, a byte less comes from the heap and goes back there.
    releaseLarge(allocateLarge(largeMemoryFrom), largeMemoryFrom);
    releaseLarge(allocateLarge(largeMemoryFrom - 1), largeMemoryFrom - 1);
    EXPECT_EQ(CountedMemory::given, largeMemoryFrom);
    EXPECT_EQ(CountedMemory::taken, largeMemoryFrom);
    {
        const Analysis fromSet(program, range, {true, nullptr}, ParallelOptions{2});
        EXPECT_GT(CountedMemory::given, std::size_t{4} << 20);
        ASSERT_EQ(fromSet.labels().size(), fromHeap.labels().size());
        ASSERT_EQ(fromSet.unplaced().size(), fromHeap.unplaced().size());
        EXPECT_EQ(fromSet.referrerAddress(1000), fromHeap.referrerAddress(1000));
    }
    EXPECT_EQ(CountedMemory::taken, CountedMemory::given);
    CountedMemory::empty = true;
    EXPECT_THROW(Analysis(program, range, {true, nullptr}, ParallelOptions{2}), std::bad_alloc);
    setLargeMemory({nullptr, nullptr});
}

std::string symbolic(const std::vector<std::uint8_t>& image, const ListingRange& range, bool labels,
                     const Annotations* names) {
    StringSink out;
    AnalysisOptions options{labels, names};
    options.symbolic = true;
    listAnnotated({image.data(), static_cast<std::uint32_t>(image.size())}, range, options, out);
    return out.text();
}

// --symbolic: a target prints the nearest name at or before it, "+N" past it,
// nothing when no name stands before it; removing " <...>" gives the listing
// without --symbolic.
TEST(Symbolic, TargetsPrintTheNameAtOrBeforeThem) {
    const Annotations names = namesFrom("label 8002 caller\nlabel 8008 add_them\n");
    EXPECT_EQ(symbolic(loop, {0x8000, 0, 7}, false, &names),
              "0008000h: C9 A5 \tMOV\t R10, 05h\n"
              "caller:\t;refs 000800Ch\n"
              "0008002h: A0 02 \tCALR\t 0008008h <add_them>\t;dis = +0004h\n"
              "0008004h: FC A0 00 00 \tDBNZ\t R10, 0008000h\n"
              "add_them:\t;refs caller\n"
              "0008008h: 08 12 \tADD\t R1, R2\n"
              "000800Ah: F8 FF \tRET\n"
              "000800Ch: B8 FA \tBR  \t 0008002h <caller>\t;dis = -000Ch\n");
    // With --labels the generated names count too, and a target past a name
    // is "+N" from it.
    const Annotations one = namesFrom("label 8000 start\n");
    const std::string labelled = symbolic(loop, {0x8000, 0, 7}, true, &one);
    EXPECT_NE(labelled.find("\tDBNZ\t R10, 0008000h <start>\n"), std::string::npos) << labelled;
    EXPECT_NE(labelled.find("\tCALR\t 0008008h <sub_0008008>\t"), std::string::npos) << labelled;
    const std::string past = symbolic(loop, {0x8000, 0, 7}, false, &one);
    EXPECT_NE(past.find("\tCALR\t 0008008h <start+8h>\t"), std::string::npos) << past;
    // A target before every name prints as without --symbolic.
    const Annotations late = namesFrom("label 8004 late\n");
    EXPECT_NE(symbolic(loop, {0x8000, 0, 7}, false, &late).find("\tDBNZ\t R10, 0008000h\n"), std::string::npos);
}

TEST(Symbolic, RemovingTheNamesGivesTheListingWithoutThem) {
    std::mt19937 random(4711);
    const std::regex name(" <[^>]*>");
    for (int round = 0; round < 30; ++round) {
        std::vector<std::uint8_t> image(200 + random() % 2000);
        for (std::uint8_t& b : image) {
            b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xA0 + random() % 32 : random());
        }
        Annotations names;
        for (int k = 0; k < 10; ++k) {
            std::string label(1, 'n');
            label += std::to_string(k);  // not "n" + ...: GCC 12 warns falsely on that
            names.labels.emplace(0x8000 + 2 * static_cast<std::uint32_t>(random() % (image.size() / 2)), label);
        }
        const ListingRange range{0x8000, 0, static_cast<std::uint32_t>(image.size() / 2)};
        const bool labels = round % 2 == 0;
        const std::string with = symbolic(image, range, labels, &names);
        ASSERT_EQ(std::regex_replace(with, name, ""), annotated(image, range, labels, &names)) << round;
    }
}

// Instruction lines never change: removing what the labels and names add
// gives back the plain listing, over random images, bases and ranges.
TEST(Labels, DeletingTheAddedLinesGivesThePlainListing) {
    std::mt19937 random(20261222);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> image(random() % 3000);
        for (std::uint8_t& b : image) {
            // Mostly branches and calls, so that there are many targets.
            b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xA0 + random() % 32 : random());
        }
        const std::uint32_t words = static_cast<std::uint32_t>(image.size() / 2);
        const std::uint32_t base = round % 3 == 0 ? 0xFFFFFF00u : static_cast<std::uint32_t>(random());
        const std::uint32_t start = words == 0 ? 0 : static_cast<std::uint32_t>(random() % words);
        const std::uint32_t end = start + static_cast<std::uint32_t>(random() % (words + 4));
        const ListingRange range{base, start, end};
        Annotations names;
        for (int k = 0; k < 5; ++k) {
            const std::uint32_t at = base + 2 * static_cast<std::uint32_t>(random() % (words + 1));
            names.labels.emplace(at, "name" + std::to_string(k));
            names.comments.emplace(at + static_cast<std::uint32_t>(random() % 2), "note");
        }
        const std::string expected = plain(image, range);
        ASSERT_EQ(instructionLines(annotated(image, range, true)), expected) << "round " << round;
        ASSERT_EQ(instructionLines(annotated(image, range, round % 2 == 0, &names)), expected) << "round " << round;
    }
}

// Listed on several threads, in pieces of any size, the annotated listing is
// the same text: labels, comments and data words at the pieces' edges
// included.
TEST(Labels, EveryThreadCountAndPieceSizeGivesTheSameText) {
    std::mt19937 random(17);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::uint8_t> image(2000 + random() % 6000);
        for (std::uint8_t& b : image) {
            b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xA0 + random() % 32 : random());
        }
        const std::uint32_t words = static_cast<std::uint32_t>(image.size() / 2);
        const std::uint32_t base = 0x8000;
        const ListingRange range{base, static_cast<std::uint32_t>(random() % 8),
                                 words - static_cast<std::uint32_t>(random() % 8)};
        Annotations names;
        for (int k = 0; k < 20; ++k) {
            const std::uint32_t at = base + 2 * static_cast<std::uint32_t>(random() % words);
            names.labels.emplace(at, "name" + std::to_string(k));
            names.comments.emplace(at + 2 * static_cast<std::uint32_t>(random() % 2), "note");
        }
        const std::uint32_t first = base + 2 * static_cast<std::uint32_t>(random() % words);
        names.data.push_back({first, first + 2 * static_cast<std::uint32_t>(random() % 40)});
        const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
        for (const AnalysisOptions& options :
             {AnalysisOptions{true, nullptr}, AnalysisOptions{round % 2 == 0, &names}}) {
            const std::string expected = annotated(image, range, options.labels, options.names);
            for (const unsigned threads : {2u, 3u, 8u}) {
                for (const std::uint32_t piece : {2u, 7u, 300u}) {
                    ParallelOptions parallel;
                    parallel.threads = threads;
                    parallel.pieceWords = piece;
                    StringSink out;
                    listAnnotated(view, range, options, parallel, out);
                    ASSERT_TRUE(out.text() == expected)
                        << "round " << round << ", " << threads << " threads, pieces of " << piece << " words";
                }
            }
        }
    }
}

}  // namespace
}  // namespace nervakol
