// --follow over small images made for it: code told apart from data by the
// control flow, conflicts said once with their referrers, and, over random
// images, a walk that ends, does not depend on the thread count, and lists
// every word exactly once.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/control_flow.h"
#include "names/names_file.h"
#include "views/annotated_listing.h"

namespace nervakol {
namespace {

struct Followed {
    std::string text;
    FlowResult flow;
};

// The listing of the whole image at 8000h, following from `entries`.
Followed followed(const std::vector<std::uint8_t>& image, std::vector<std::uint32_t> entries,
                  const Annotations* names = nullptr, unsigned threads = 1) {
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ProgramWords program = programWords(view);
    std::vector<FlowEntry> said;
    for (const std::uint32_t entry : entries) {
        said.push_back({entry, "test"});
    }
    Followed result;
    result.flow = followControlFlow(program, 0x8000, said, names);
    AnalysisOptions options{true, names};
    options.flow = &result.flow;
    ParallelOptions parallel;
    parallel.threads = threads;
    parallel.pieceWords = 3;
    StringSink out;
    listAnnotated(program, {0x8000, 0, view.wordCount()}, options, parallel, out);
    result.text = out.text();
    return result;
}

TEST(Follow, DataAfterReturnsAndJumpsAndAroundABranch) {
    // BR over a table of two words to a JMP (two words) past two words of
    // data to a RET.
    const std::vector<std::uint8_t> image = {0xB8, 0x02, 0x34, 0x12, 0x78, 0x56, 0xE3, 0x80,
                                             0x0E, 0x00, 0x99, 0x99, 0x99, 0x99, 0xF8, 0xFF};
    const Followed f = followed(image, {0x8000});
    // Each entry's comment is a fact of the analysis, as the labels are.
    EXPECT_EQ(f.text,
              "; entry: test\n"
              "0008000h: B8 02 \tBR  \t 0008006h\t;dis = +0004h\n"
              "0008002h: 34 12 \tDW\t 1234h\n"
              "0008004h: 78 56 \tDW\t 5678h\n"
              "loc_0008006:\t;refs 0008000h\n"
              "0008006h: E3 80 0E 00 \tJMP  \t 000800Eh\n"
              "000800Ah: 99 99 \tDW\t 9999h\n"
              "000800Ch: 99 99 \tDW\t 9999h\n"
              "loc_000800E:\t;refs 0008006h\n"
              "000800Eh: F8 FF \tRET\n"
              "; followed: 3 instructions reached from 1 entry, 4 words are data\n");
}

TEST(Follow, ConflictsAreSaidOnceWithTheirReferrers) {
    // A MOV (two words); a BR into its second word; a CALR to the next word
    // that goes on there; a BR to itself (a cycle); an invalid opcode; then a
    // NOP at the end that runs off the image.
    const std::vector<std::uint8_t> image = {0xD8, 0x05, 0x34, 0x12, 0xB8, 0xFE, 0xA0,
                                             0x00, 0xB8, 0xFF, 0x65, 0x00, 0xFF, 0xFF};
    const Followed f = followed(image, {0x8000, 0x8006, 0x800A, 0x800C});
    ASSERT_EQ(f.flow.conflicts.size(), 3u) << f.text;
    EXPECT_NE(f.text.find("; conflicts found following the code:\n"
                          ";   0008002h: inside an instruction already reached; refs 0008004h\n"),
              std::string::npos)
        << f.text;
    EXPECT_NE(f.text.find(";   000800Ah: an invalid opcode on a path\n"), std::string::npos) << f.text;
    EXPECT_NE(f.text.find(";   000800Eh: off the image\n"), std::string::npos) << f.text;
    // The CALR +0 goes on with the next word, the BR to itself ends.
    EXPECT_NE(f.text.find("0008008h: B8 FF \tBR  \t 0008008h"), std::string::npos) << f.text;
}

// An entry at an odd address is a conflict with no referrer; a two-word
// instruction whose second word is named data is not decoded.
TEST(Follow, EntriesHaveNoReferrersAndDataBoundsInstructions) {
    const std::vector<std::uint8_t> image = {0xD8, 0x05, 0x34, 0x12, 0xF8, 0xFF};
    Annotations names;
    NamesFileError error;
    ASSERT_TRUE(parseNamesFile("data 8002 8003\n", names, error));
    const Followed f = followed(image, {0x8000, 0x8005}, &names);
    ASSERT_EQ(f.flow.conflicts.size(), 2u) << f.text;
    EXPECT_EQ(f.flow.conflicts[0].why, "overlaps an instruction already reached");
    EXPECT_EQ(f.flow.conflicts[1].address, 0x8005u);
    EXPECT_TRUE(f.flow.conflicts[1].referrers.empty());
    EXPECT_EQ(f.flow.instructions, 0u);
}

TEST(Follow, TwoEntriesOneCodeAndDataNamedInsideIt) {
    // Two entries reach the same RET; a names-file data word inside code wins.
    const std::vector<std::uint8_t> image = {0xA0, 0x01, 0xF8, 0xFF, 0xFF, 0xFF, 0xF8, 0xFF};
    Annotations names;
    NamesFileError error;
    ASSERT_TRUE(parseNamesFile("data 8004 8005\n", names, error));
    const Followed f = followed(image, {0x8000, 0x8006}, &names);
    EXPECT_EQ(f.text,
              "; entry: test\n"
              "0008000h: A0 01 \tCALR\t 0008004h\t;dis = +0002h\n"
              "0008002h: F8 FF \tRET\n"
              "sub_0008004:\t;refs 0008000h\n"
              "0008004h: FF FF \tDW\t FFFFh\n"
              "; entry: test\n"
              "0008006h: F8 FF \tRET\n"
              "; conflicts found following the code:\n"
              ";   0008004h: in a names file's data words; refs 0008000h\n"
              "; followed: 3 instructions reached from 2 entries, 1 word is data\n");
}

// A return with a condition goes on with the next instruction, as a
// conditional branch does; a bare RET and RET with "always" end the path.
TEST(Follow, AConditionalReturnGoesOn) {
    // RET.Z, NOP, RET with "always", then a word only data reaches.
    const std::vector<std::uint8_t> image = {0xF8, 0x60, 0xFF, 0xFF, 0xF8, 0x80, 0xFF, 0xFF};
    const Followed f = followed(image, {0x8000});
    EXPECT_EQ(f.flow.instructions, 3u) << f.text;
    EXPECT_EQ(f.flow.dataWordCount, 1u) << f.text;
    EXPECT_NE(f.text.find("0008006h: FF FF \tDW\t FFFFh\n"), std::string::npos) << f.text;
}

// The file's and the names file's entries are trusted before the range's
// start is guessed: where their decodings meet, the trusted one stands and
// the guess is the conflict. An nm line is such an entry, as a code line is.
TEST(Follow, ATrustedEntryWinsOverTheGuessOfTheRangeStart) {
    // At 8000h a MOV whose second word is where the names file says code
    // starts: at 8002h, ADDB R1, R2 and RET.
    const std::vector<std::uint8_t> image = {0xD8, 0x05, 0x00, 0x12, 0xF8, 0xFF};
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ProgramWords program = programWords(view);
    for (const char* names : {"code 8002\n", "00008002 t entry\n"}) {
        Annotations annotations;
        NamesFileError fault;
        ASSERT_TRUE(parseNamesFile(names, annotations, fault));
        std::vector<FlowEntry> entries = {{0x8000, "start of the range"}};
        for (const std::uint32_t address : annotations.code) {
            entries.push_back({address, "a code line", true});
        }
        for (const std::uint32_t address : annotations.codeSymbols) {
            entries.push_back({address, "nm symbol", true});
        }
        const FlowResult flow = followControlFlow(program, 0x8000, entries, &annotations);
        ASSERT_EQ(flow.conflicts.size(), 1u) << names;
        EXPECT_EQ(flow.conflicts[0].address, 0x8000u) << names;
        EXPECT_EQ(flow.conflicts[0].why, "overlaps an instruction already reached") << names;
        EXPECT_EQ(flow.instructions, 2u) << names;
    }
}

// Data ranges are one merged set: a range inside another leaves the outer
// one's words past it data, for the walk as for the listing.
TEST(Follow, ADataRangeInsideAnotherKeepsTheOuterOne) {
    // Three NOPs, then at 8006h a two-word MOV that would swallow the word
    // at 8008h if it were decoded, and a RET at 800Ah. The inner range starts
    // after the outer one, so a lookup of the nearest start finds it alone.
    const std::vector<std::uint8_t> image = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD8, 0x05, 0x34, 0x12, 0xF8, 0xFF};
    Annotations names;
    NamesFileError fault;
    ASSERT_TRUE(parseNamesFile("data 8002 8008\ndata 8004 8004\n", names, fault));
    const Followed f = followed(image, {0x8000, 0x8006, 0x800A}, &names);
    EXPECT_NE(f.text.find("0008008h: 34 12 \tDW\t 1234h\n"), std::string::npos) << f.text;
    EXPECT_NE(f.text.find(";   0008006h: in a names file's data words\n"), std::string::npos) << f.text;
    EXPECT_NE(f.text.find("0008006h: D8 05 \tDW\t 05D8h\n"), std::string::npos) << f.text;
    EXPECT_NE(f.text.find("000800Ah: F8 FF \tRET\n"), std::string::npos) << f.text;
}

// A path that wraps past FFFFFFFFh goes on at 0, as the listing's addresses do.
TEST(Follow, APathWrapsPastTheTopOfTheAddressSpace) {
    // At FFFFFFFCh: NOP, BR +2 (to 0000002h, over a data word at 0), RET.
    const std::vector<std::uint8_t> image = {0xFF, 0xFF, 0xB8, 0x01, 0x99, 0x99, 0xF8, 0xFF};
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ProgramWords program = programWords(view);
    const FlowResult flow = followControlFlow(program, 0xFFFFFFFCu, {{0xFFFFFFFCu, "test"}}, nullptr);
    EXPECT_TRUE(flow.conflicts.empty());
    EXPECT_EQ(flow.instructions, 3u);
    EXPECT_EQ(flow.dataWordCount, 1u);
    EXPECT_EQ(flow.dataWords(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2, 2}}));
}

// Entries are taken in the order of their offsets from the base: across the
// wrap, FFFFFFFEh comes before 0000000h, so the MOV there is decoded first
// and the entry inside it is the conflict (in raw order it would be the MOV).
TEST(Follow, EntriesTakeTheOrderOfTheirOffsets) {
    std::vector<std::uint8_t> image(14, 0xFF);
    image.insert(image.end(), {0xD8, 0x05, 0x34, 0x12, 0xF8, 0xFF});  // at FFFFFFFEh: MOV (two words); RET
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ProgramWords program = programWords(view);
    const FlowResult flow = followControlFlow(program, 0xFFFFFFF0u, {{0, "later"}, {0xFFFFFFFEu, "earlier"}}, nullptr);
    ASSERT_EQ(flow.conflicts.size(), 1u);
    EXPECT_EQ(flow.conflicts[0].address, 0u);
    EXPECT_EQ(flow.conflicts[0].why, "inside an instruction already reached");
    EXPECT_EQ(flow.entries.front().address, 0xFFFFFFFEu);
}

TEST(Follow, RandomImagesEndTheSameOnAnyThreadCountAndListEveryWordOnce) {
    std::mt19937 random(1234);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::uint8_t> image(100 + random() % 3000);
        for (std::uint8_t& b : image) {
            b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xA0 + random() % 32 : random());
        }
        const std::vector<std::uint32_t> entries = {0x8000, 0x8000 + 2 * static_cast<std::uint32_t>(random() % 40)};
        const Followed once = followed(image, entries);
        const Followed pieces = followed(image, entries, nullptr, 4);
        ASSERT_TRUE(once.text == pieces.text) << round;
        // Every word is listed once: the words of the lines add up (a
        // cut-off line shows the odd last byte too, which is no word).
        std::size_t words = 0;
        std::size_t at = 0;
        while (at < once.text.size()) {
            const std::size_t end = once.text.find('\n', at);
            const std::string line = once.text.substr(at, end - at);
            if (line.size() > 10 && line[7] == 'h' && line[8] == ':') {
                const std::size_t tab = line.find('\t');
                words += (tab - 9) / 3 / 2;
            }
            at = end + 1;
        }
        EXPECT_EQ(words, image.size() / 2) << round;
    }
}

}  // namespace
}  // namespace nervakol
