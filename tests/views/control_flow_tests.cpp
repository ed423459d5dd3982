// --follow over small images made for it: code told apart from data by the
// control flow, conflicts said once with their referrers, and, over random
// images, a walk that ends, does not depend on the thread count, and lists
// every word exactly once.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/control_flow.h"
#include "analysis/program_entries.h"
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

// The listing as --follow gives it: what the walk found behind jumps
// through registers named, as the command line names it.
std::string followedAndNamed(const std::vector<std::uint8_t>& image, const char* namesFile = "") {
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ProgramWords program = programWords(view);
    Annotations names;
    NamesFileError error;
    EXPECT_TRUE(parseNamesFile(namesFile, names, error)) << error.what;
    const FlowResult flow = followControlFlow(program, 0x8000, {{0x8000, "test"}}, &names);
    nameFoundTargets(flow, program, 0x8000, names);
    AnalysisOptions options{true, &names};
    options.flow = &flow;
    StringSink out;
    listAnnotated(program, {0x8000, 0, view.wordCount()}, options, {}, out);
    return out.text();
}

TEST(Follow, JumpsThroughRegistersAndCallsThatNeverReturn) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        const char* listing;
        const char* names = "";
    };
    const Case cases[] = {
        {"an immediate code pointer: MOV R3, 0010h then CALL (R3)",
         {0xD8, 0xF3, 0x10, 0x00, 0xE1, 0x83, 0xF8, 0xFF, 0x99, 0x99,
          0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x08, 0x12, 0xF8, 0xFF},
         "; entry: test\n"
         "0008000h: D8 F3 10 00 \tMOV\t R3, 0010h\n"
         "; code pointer: 0008010h\n"
         "0008004h: E1 83 \tCALL  \t (R3)\n"
         "0008006h: F8 FF \tRET\n"
         "0008008h: 99 99 \tDW\t 9999h\n"
         "000800Ah: 99 99 \tDW\t 9999h\n"
         "000800Ch: 99 99 \tDW\t 9999h\n"
         "000800Eh: 99 99 \tDW\t 9999h\n"
         "sub_0008010:\n"
         "0008010h: 08 12 \tADD\t R1, R2\n"
         "0008012h: F8 FF \tRET\n"
         "; followed: 5 instructions reached from 1 entry, 4 words are data\n"},
        {"a pointer the path writes over before the jump is not known",
         {0xD8, 0xF3, 0x10, 0x00, 0xC9, 0x31, 0xE4, 0x83, 0x99, 0x99},
         "; entry: test\n"
         "0008000h: D8 F3 10 00 \tMOV\t R3, 0010h\n"
         "0008004h: C9 31 \tMOV\t R3, 01h\n"
         "0008006h: E4 83 \tJMP  \t (R3)\t; target not known\n"
         "0008008h: 99 99 \tDW\t 9999h\n"
         "; followed: 3 instructions reached from 1 entry, 1 word is data\n"},
        {"a jump table bounded by CMP R1, 03h and BR.A, the index doubled",
         {0x1F, 0x13, 0xBB, 0x05, 0x08, 0x11, 0xCE, 0x31,
          0x1C, 0x00, 0xE4, 0x83, 0x99, 0x99, 0xF8, 0xFF,  // 800Eh: the default
          0x00, 0x12, 0xF8, 0xFF, 0x08, 0x34, 0xF8, 0xFF,  // 8010h, 8014h: two cases
          0x00, 0x56, 0xF8, 0xFF,                          // 8018h: two cases share it
          0x10, 0x00, 0x14, 0x00, 0x18, 0x00, 0x18, 0x00,  // 801Ch: the table
          0x99, 0x99},
         "; entry: test\n"
         "0008000h: 1F 13 \tCMP\t R1, 03h\n"
         "0008002h: BB 05 \tBR.A\t 000800Eh\t;dis = +000Ah\n"
         "0008004h: 08 11 \tADD\t R1, R1\n"
         "0008006h: CE 31 1C 00 \tMOV\t R3, +001Ch(R1)\n"
         "; jump table: 4 entries at 000801Ch, bound from CMP at 0008000h\n"
         "000800Ah: E4 83 \tJMP  \t (R3)\n"
         "000800Ch: 99 99 \tDW\t 9999h\n"
         "loc_000800E:\t;refs 0008002h\n"
         "000800Eh: F8 FF \tRET\n"
         "loc_0008010:\n"
         "0008010h: 00 12 \tADDB\t R1, R2\n"
         "0008012h: F8 FF \tRET\n"
         "loc_0008014:\n"
         "0008014h: 08 34 \tADD\t R3, R4\n"
         "0008016h: F8 FF \tRET\n"
         "loc_0008018:\n"
         "0008018h: 00 56 \tADDB\t R5, R6\n"
         "000801Ah: F8 FF \tRET\n"
         "; case 0: loc_0008010\n"
         "000801Ch: 10 00 \tDW\t 0010h\n"
         "; case 1: loc_0008014\n"
         "000801Eh: 14 00 \tDW\t 0014h\n"
         "; case 2: loc_0008018\n"
         "0008020h: 18 00 \tDW\t 0018h\n"
         "; case 3: loc_0008018\n"
         "0008022h: 18 00 \tDW\t 0018h\n"
         "0008024h: 99 99 \tDW\t 9999h\n"
         "; followed: 12 instructions reached from 1 entry, 6 words are data\n"},
        {"BR.AE after CMP R1, 02h leaves two cases",
         {0x1F, 0x12, 0xBF, 0x04, 0x08, 0x11, 0xCE, 0x31, 0x10, 0x00, 0xE4,
          0x83, 0xF8, 0xFF, 0xF8, 0xFF, 0x0C, 0x00, 0x0E, 0x00, 0x99, 0x99},
         "; entry: test\n"
         "0008000h: 1F 12 \tCMP\t R1, 02h\n"
         "0008002h: BF 04 \tBR.AE\t 000800Ch\t;dis = +0008h\n"
         "0008004h: 08 11 \tADD\t R1, R1\n"
         "0008006h: CE 31 10 00 \tMOV\t R3, +0010h(R1)\n"
         "; jump table: 2 entries at 0008010h, bound from CMP at 0008000h\n"
         "000800Ah: E4 83 \tJMP  \t (R3)\n"
         "loc_000800C:\t;refs 0008002h\n"
         "000800Ch: F8 FF \tRET\n"
         "loc_000800E:\n"
         "000800Eh: F8 FF \tRET\n"
         "; case 0: loc_000800C\n"
         "0008010h: 0C 00 \tDW\t 000Ch\n"
         "; case 1: loc_000800E\n"
         "0008012h: 0E 00 \tDW\t 000Eh\n"
         "0008014h: 99 99 \tDW\t 9999h\n"
         "; followed: 7 instructions reached from 1 entry, 3 words are data\n"},
        {"a bound on an index that is not doubled does not bound a table of words",
         {0x1F, 0x13, 0xBB, 0x04, 0xCE, 0x31, 0x0E, 0x00, 0xE4, 0x83, 0x99, 0x99, 0xF8, 0xFF, 0x0C, 0x00},
         "; entry: test\n"
         "0008000h: 1F 13 \tCMP\t R1, 03h\n"
         "0008002h: BB 04 \tBR.A\t 000800Ch\t;dis = +0008h\n"
         "0008004h: CE 31 0E 00 \tMOV\t R3, +000Eh(R1)\n"
         "0008008h: E4 83 \tJMP  \t (R3)\t; target not known\n"
         "000800Ah: 99 99 \tDW\t 9999h\n"
         "loc_000800C:\t;refs 0008002h\n"
         "000800Ch: F8 FF \tRET\n"
         "000800Eh: 0C 00 \tDW\t 000Ch\n"
         "; conflicts found following the code:\n"
         ";   0008008h: a jump through a register loaded from a table without a bound\n"
         "; followed: 5 instructions reached from 1 entry, 2 words are data\n"},
        {"a table without a bound is not guessed",
         {0xCE, 0x31, 0x08, 0x00, 0xE4, 0x83, 0x99, 0x99, 0x0C, 0x00, 0xF8, 0xFF},
         "; entry: test\n"
         "0008000h: CE 31 08 00 \tMOV\t R3, +0008h(R1)\n"
         "0008004h: E4 83 \tJMP  \t (R3)\t; target not known\n"
         "0008006h: 99 99 \tDW\t 9999h\n"
         "0008008h: 0C 00 \tDW\t 000Ch\n"
         "000800Ah: F8 FF \tDW\t FFF8h\n"
         "; conflicts found following the code:\n"
         ";   0008004h: a jump through a register loaded from a table without a bound\n"
         "; followed: 2 instructions reached from 1 entry, 3 words are data\n"},
        {"calls to routines that never return: a loop, and a routine that calls it",
         {0xA0, 0x02, 0x99, 0x99, 0x99, 0x99, 0xA0, 0x01, 0x99, 0x99, 0xB8, 0xFF},
         "; entry: test\n"
         "; no return from 0008006h: each of its paths ends in a loop\n"
         "0008000h: A0 02 \tCALR\t 0008006h\t;dis = +0004h\n"
         "0008002h: 99 99 \tDW\t 9999h\n"
         "0008004h: 99 99 \tDW\t 9999h\n"
         "; no return from 000800Ah: each of its paths ends in a loop\n"
         "sub_0008006:\t;refs 0008000h\n"
         "0008006h: A0 01 \tCALR\t 000800Ah\t;dis = +0002h\n"
         "0008008h: 99 99 \tDW\t 9999h\n"
         "sub_000800A:\t;refs 0008006h, 000800Ah\n"
         "000800Ah: B8 FF \tBR  \t 000800Ah\t;dis = -0002h\n"
         "; followed: 3 instructions reached from 1 entry, 3 words are data\n"},
        {"SCALL to a segment the names file places",
         {0xE2, 0x01, 0x34, 0x12, 0xF8, 0xFF, 0x99, 0x99, 0x08, 0x12, 0xF8, 0xFF, 0xE5, 0x02, 0x00, 0x00},
         "; entry: test\n"
         "; segment 01h at 0006DD4h: 0008008h\n"
         "0008000h: E2 01 34 12 \tSCALL\t 01h:1234h\n"
         "0008004h: F8 FF \tRET\n"
         "0008006h: 99 99 \tDW\t 9999h\n"
         "sub_0008008:\n"
         "0008008h: 08 12 \tADD\t R1, R2\n"
         "000800Ah: F8 FF \tRET\n"
         "000800Ch: E5 02 \tDW\t 02E5h\n"
         "000800Eh: 00 00 \tDW\t 0000h\n"
         "; followed: 4 instructions reached from 1 entry, 3 words are data\n",
         "segment 01 6DD4\nsegment 0x02 0\n"},
        {"a conditional call may not call: the path goes on",
         {0xE0, 0x60, 0x06, 0x00, 0xF8, 0xFF, 0xB8, 0xFF},
         "; entry: test\n"
         "0008000h: E0 60 06 00 \tCALL.Z\t 0008006h\n"
         "0008004h: F8 FF \tRET\n"
         "sub_0008006:\t;refs 0008000h, 0008006h\n"
         "0008006h: B8 FF \tBR  \t 0008006h\t;dis = -0002h\n"
         "; followed: 3 instructions reached from 1 entry, 0 words are data\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(followedAndNamed(c.image, c.names), c.listing) << c.what;
    }
}

// The table's load walked first from a trusted entry that knows no bound;
// the bounded path reaches it later and still resolves the table.
TEST(Follow, APathThatKnowsTheBoundResolvesATableWalkedBefore) {
    const std::vector<std::uint8_t> image = {0x1F, 0x11, 0xBB, 0x05, 0x08, 0x11, 0xCE, 0x31, 0x12, 0x00, 0xE4,
                                             0x83, 0xF8, 0xFF, 0xF8, 0xFF, 0xF8, 0xFF, 0x0C, 0x00, 0x0E, 0x00};
    const ImageView view{image.data(), static_cast<std::uint32_t>(image.size())};
    const ProgramWords program = programWords(view);
    const FlowResult flow =
        followControlFlow(program, 0x8000, {{0x8006, "the load", true}, {0x8000, "the compare"}}, nullptr);
    ASSERT_EQ(flow.tables.size(), 1u);
    EXPECT_EQ(flow.tables.front().address, 0x8012u);
    EXPECT_EQ(flow.tables.front().entries, 2u);
    EXPECT_TRUE(flow.resolvedJump(0x800A));
    EXPECT_TRUE(flow.conflicts.empty());
}

TEST(Follow, RandomImagesEndTheSameOnAnyThreadCountAndListEveryWordOnce) {
    std::mt19937 random(1234);
    std::size_t recovered = 0;  // pointers, tables and calls that do not return: the rounds reach them
    for (int round = 0; round < 40; ++round) {
        // Random words with calls and branches among them, and the shapes
        // the walk recovers: code pointers, bounded jump tables, loops.
        std::vector<std::uint8_t> image;
        const std::size_t size = 100 + random() % 3000;
        const auto offset = [&] { return static_cast<std::uint8_t>(random() % size); };
        while (image.size() < size) {
            const unsigned pick = random() % 16;
            std::vector<std::uint8_t> piece;
            if (pick < 4) {
                piece = {static_cast<std::uint8_t>(0xA0 + random() % 32), static_cast<std::uint8_t>(random())};
            } else if (pick == 4) {
                piece = {0xD8, 0xF3, offset(), 0x00, static_cast<std::uint8_t>(random() % 2 ? 0xE1 : 0xE4), 0x83};
            } else if (pick == 5) {
                piece = {0x1F, 0x13, 0xBB, 0x05, 0x08, 0x11, 0xCE, 0x31, offset(), 0x00, 0xE4, 0x83};
            } else if (pick == 6) {
                piece = {0xB8, 0xFF};
            } else {
                piece = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
            }
            image.insert(image.end(), piece.begin(), piece.end());
        }
        image.resize(size);
        const std::vector<std::uint32_t> entries = {0x8000, 0x8000 + 2 * static_cast<std::uint32_t>(random() % 40)};
        const Followed once = followed(image, entries);
        const Followed pieces = followed(image, entries, nullptr, 4);
        ASSERT_TRUE(once.text == pieces.text) << round;
        recovered += once.flow.remarks.size();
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
    EXPECT_GT(recovered, 0u);
}

}  // namespace
}  // namespace nervakol
